// `pictamber-cli convert` with videos and animated GIFs among its sources: frames and delays read
// back by giflib, pixels against ffmpeg's own decoding of the same clip, bad values and files.

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/RunCli.h"
#include "video/ClipFiles.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::RunCli;

// Deleter for the Gif handle, so a file opened by DGifOpenFileName is closed with DGifCloseFile
// whenever the pointer is reset or goes out of scope; the close error code is ignored.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

// The screens a viewer shows, frame after frame, as RGB rows (frames drawn over what stays).
std::vector<std::vector<uint8_t>> ComposedScreens(GifFileType* gif) {
    // The screen has the logical screen size at three bytes per pixel and starts white. It is
    // never cleared between frames, so each frame overwrites only its own rectangle and
    // transparent pixels keep what earlier frames left.
    std::vector<uint8_t> screen(static_cast<size_t>(gif->SWidth) * gif->SHeight * 3, 255);
    std::vector<std::vector<uint8_t>> screens;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        // The preset means a frame without a graphics control block treats every index as opaque.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < image.ImageDesc.Height; ++y)
            for (int x = 0; x < image.ImageDesc.Width; ++x) {
                // RasterBits holds one index byte per pixel, row by row, within the frame's own
                // rectangle.
                const int index = image.RasterBits[y * image.ImageDesc.Width + x];
                if (index == control.TransparentColor) continue;
                const GifColorType& c = map->Colors[index];
                // Frame coordinates are shifted by the frame's Left and Top into screen
                // coordinates, so a frame at Left 2, Top 1 writes its pixel (0,0) at byte (SWidth
                // + 2) * 3.
                uint8_t* at = &screen[((static_cast<size_t>(y) + image.ImageDesc.Top) * gif->SWidth + x +
                                       image.ImageDesc.Left) * 3];
                at[0] = c.Red;
                at[1] = c.Green;
                at[2] = c.Blue;
            }
        // Pushes a snapshot of the screen as it stands after this frame.
        screens.push_back(screen);
    }
    return screens;
}

// Reads a as RGB rows at b's width, sums the squared differences over all three channels, and
// turns the mean into decibels against a peak of 255. Identical pictures give a mean of 0 and
// return 99 instead of taking the log of infinity.
double Psnr(const std::vector<uint8_t>& a, const QImage& b) {
    double error = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QRgb pixel = b.pixel(x, y);
            const uint8_t* at = &a[(static_cast<size_t>(y) * b.width() + x) * 3];
            // ours is a byte and theirs an int, so the difference is computed in int and negative
            // differences square correctly.
            for (const auto& [ours, theirs] : {std::pair{at[0], qRed(pixel)}, {at[1], qGreen(pixel)}, {at[2], qBlue(pixel)}})
                error += (ours - theirs) * (ours - theirs);
        }
    const double mean = error / (3.0 * b.width() * b.height());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

class VideoCli : public test_support::TempFolderTest {
protected:
    std::string Out() const { return File("out.gif"); }
    // Parses the whole file. A file that fails to open gives null, and a failed slurp resets the
    // handle to null as well, so callers only need to test for null.
    Gif Read() const {
        int error = 0;
        Gif gif(DGifOpenFileName(Out().c_str(), &error));
        if (gif && DGifSlurp(gif.get()) != GIF_OK) gif.reset();
        return gif;
    }
    // One delay per frame, in hundredths of a second as GIF stores them. A missing or unreadable
    // output gives an empty vector, which then fails the comparison.
    std::vector<int> Delays() const {
        const Gif gif = Read();
        std::vector<int> delays;
        for (int i = 0; gif && i < gif->ImageCount; ++i) {
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif.get(), i, &control);
            delays.push_back(control.DelayTime);
        }
        return delays;
    }
};

// Cycles the pattern until count values exist, e.g. Repeat({3, 3, 4}, 5) gives {3, 3, 4, 3, 3}.
std::vector<int> Repeat(std::vector<int> pattern, size_t count) {
    std::vector<int> out;
    while (out.size() < count) out.push_back(pattern[out.size() % pattern.size()]);
    return out;
}

// A picture, a clip and an animated GIF, in that order: the clip's frames at its rate, the GIF's
// frames with --all-frames and only its first without.
TEST_F(VideoCli, AMixedListGivesEveryFrameWithItsDelay) {
    ASSERT_TRUE(test_files::MakeClip(File("clip.mp4"), 64, 48, 30, 1));
    ASSERT_TRUE(test_files::MakeClip(File("still.png"), 64, 48, 1, 1, "png"));
    // Three frames of 10 hundredths each: 0.3 seconds at 10 frames a second.
    Outcome run = RunCli({"convert", "-o", File("anim.gif"), "--fps", "10", "--end", "0.3", File("clip.mp4")});
    ASSERT_EQ(run.Status, 0) << run.Err;

    // A ",N" suffix sets that source's delay in milliseconds, so 700 becomes the 70 hundredths
    // expected first.
    run = RunCli({"convert", "-o", Out(), File("still.png") + ",700", File("clip.mp4"), File("anim.gif")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::vector<int> expected = {70};
    // Every three clip frames take exactly 10 hundredths, so the 30 frames add up to 100
    // hundredths without rounding drift.
    for (int delay : Repeat({3, 3, 4}, 30)) expected.push_back(delay);
    expected.push_back(100);  // the GIF's first frame, at the default delay
    EXPECT_EQ(Delays(), expected);

    // Here the clip's ",50" makes each of its 30 frames take 5 hundredths, and the GIF's three
    // frames keep their own 10.
    run = RunCli({"convert", "-o", Out(), "--all-frames", File("anim.gif"), File("clip.mp4") + ",50"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    expected = {10, 10, 10};
    for (int i = 0; i < 30; ++i) expected.push_back(5);
    EXPECT_EQ(Delays(), expected);
}

// What the GIF shows, frame by frame, is the clip as ffmpeg itself decodes it, in chosen colours.
TEST_F(VideoCli, FramesMatchTheClipAsFfmpegDecodesIt) {
    // FFV1 is lossless, so the frames ffmpeg decodes from this file are the reference with no
    // codec loss of their own.
    ASSERT_TRUE(test_files::MakeClip(File("clip.mkv"), 96, 64, 10, 1, "ffv1"));
    const std::string frames = File("frame-%02d.png");
    // ffmpeg's image sequence numbering starts at 1, which is why the loop below asks for i + 1.
    // The paths are single-quoted for the shell.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i '" + File("clip.mkv") + "' '" + frames + "'").c_str()), 0);
    const Outcome run = RunCli({"convert", "-o", Out(), "--colors", "frame", File("clip.mkv")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const Gif gif = Read();
    ASSERT_TRUE(gif);
    const std::vector<std::vector<uint8_t>> screens = ComposedScreens(gif.get());
    ASSERT_EQ(screens.size(), 10u);
    for (size_t i = 0; i < screens.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%02zu.png", i + 1);
        const QImage theirs(QString::fromStdString(File(name)));
        ASSERT_FALSE(theirs.isNull()) << name;
        // A uniform error of 5 per channel gives 10 * log10(65025 / 25) ≈ 34.2 dB and passes,
        // while an error of 6 gives about 32.6 dB and fails.
        EXPECT_GT(Psnr(screens[i], theirs), 33) << name;
    }
}

TEST_F(VideoCli, BadValuesAndFilesAreNamed) {
    ASSERT_TRUE(test_files::MakeClip(File("clip.mp4"), 32, 24, 25, 1));
    // A file with a video extension but plain text inside.
    std::ofstream(File("text.mp4")) << "not a video\n";
    // A source that has audio and no picture stream.
    ASSERT_TRUE(test_files::MakeSound(File("sound.wav"), 0.3));
    // Usage errors must exit with status 2 and name the bad option and its value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
        {{"--fps", "0"}, "--fps must be a number from 0.1 to 100, not '0'"},
        {{"--fps", "-3"}, "--fps must be a number from 0.1 to 100, not '-3'"},
        {{"--fps", "ten"}, "--fps must be a number from 0.1 to 100, not 'ten'"},
        {{"--start", "1.2.3"}, "--start must be a number from 0 to 1e+09, not '1.2.3'"},
        {{"--start", "-1"}, "--start must be a number from 0 to 1e+09, not '-1'"},
        {{"--start", "0.8", "--end", "0.5"}, "--end must come after --start"},
    };
    for (const auto& [options, message] : usage) {
        std::vector<std::string> args = {"convert", "-o", Out()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(File("clip.mp4"));
        const Outcome run = RunCli(args);
        EXPECT_EQ(run.Status, 2) << message;
        // Only the first line of stderr is compared; with no newline, npos keeps the whole text.
        EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), "pictamber-cli convert: " + message);
    }
    // Runtime failures must exit with status 1 and print exactly their message followed by the
    // source path.
    const std::vector<std::pair<std::vector<std::string>, std::string>> failures = {
        {{"--start", "3", File("clip.mp4")}, "视频在指定的时间段内没有画面!" + File("clip.mp4")},
        {{File("sound.wav")}, "视频中没有画面!" + File("sound.wav")},
        {{File("text.mp4")}, "图像信息获取失败!" + File("text.mp4")},
    };
    for (const auto& [options, message] : failures) {
        std::vector<std::string> args = {"convert", "-o", Out()};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome run = RunCli(args);
        EXPECT_EQ(run.Status, 1) << message;
        EXPECT_EQ(run.Err, message + "\n");
        // A failed conversion must leave no output file behind.
        EXPECT_FALSE(fs::exists(Out()));
    }
}

}  // namespace
