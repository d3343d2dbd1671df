// Splitting into frames as a viewer shows them, checked against a composition of giflib's decoded
// frames by the rules of its own: white screen, transparent pixels keep what is under them,
// disposal 2 clears the frame's rectangle to white, disposal 3 restores the screen from before
// the frame, frames clipped to the screen.

#include <gtest/gtest.h>

// Ahead of Qt, whose "emit" macro would otherwise rewrite the builder's code.
#include "gif/GifBuilder.h"
#include "gif/GiflibOracle.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/runs/SplitRun.h"
#include "platform/Bitmap.h"
#include "toolkit/PictureFiles.h"

namespace {

using test_files::TempDir;
using test_files::WriteBytes;
using test_support::Bytes;
using test_support::FramePlan;
using test_support::GifBuilder;

// The screen as red, green, blue bytes, rows top first.
struct Screen {
    int Width = 0;
    int Height = 0;
    // Width * Height * 3 bytes, three per pixel.
    std::vector<uint8_t> Rgb;
};

// Every frame giflib decodes, composed.
std::vector<Screen> ComposeWithGiflib(const Bytes& bytes) {
    const auto gif = giflib_oracle::Slurp(bytes);
    // On a giflib failure the result is empty, which then fails the callers' frame-count checks.
    EXPECT_TRUE(gif) << "giflib error " << gif.error;
    std::vector<Screen> screens;
    if (!gif) return screens;
    // The screen starts white, not in the GIF's background colour.
    Screen screen{gif->SWidth, gif->SHeight, std::vector<uint8_t>(static_cast<size_t>(gif->SWidth) * gif->SHeight * 3, 255)};
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // These values stand for a frame that has no control extension: no disposal and no
        // transparent index.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif.gif.get(), i, &control);
        // A local colour table takes the place of the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& at = image.ImageDesc;
        // Kept for disposal 3, which restores the screen as it was before this frame.
        const Screen before = screen;
        for (int y = 0; y < at.Height; ++y)
            for (int x = 0; x < at.Width; ++x) {
                const int sx = at.Left + x, sy = at.Top + y;
                // Frame pixels right of or below the screen are dropped.
                if (sx >= screen.Width || sy >= screen.Height) continue;
                const int index = image.RasterBits[static_cast<size_t>(y) * at.Width + x];
                if (index == control.TransparentColor) continue;
                uint8_t* out = &screen.Rgb[(static_cast<size_t>(sy) * screen.Width + sx) * 3];
                // An index past the end of the table paints black.
                if (index < map->ColorCount) {
                    out[0] = map->Colors[index].Red;
                    out[1] = map->Colors[index].Green;
                    out[2] = map->Colors[index].Blue;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
            }
        // The screen is recorded after painting but before disposal, because disposal only affects
        // what the next frame is drawn over.
        screens.push_back(screen);
        // Disposal is clipped to the screen. Modes other than 2 and 3 leave the screen as painted.
        for (int y = at.Top; y < std::min(at.Top + at.Height, screen.Height); ++y)
            for (int x = at.Left; x < std::min(at.Left + at.Width, screen.Width); ++x) {
                const size_t p = (static_cast<size_t>(y) * screen.Width + x) * 3;
                for (int c = 0; c < 3; ++c) {
                    if (control.DisposalMode == DISPOSE_BACKGROUND) screen.Rgb[p + c] = 255;
                    if (control.DisposalMode == DISPOSE_PREVIOUS) screen.Rgb[p + c] = before.Rgb[p + c];
                }
            }
    }
    return screens;
}

// Disposal goes in bits 2 to 4 and transparency in bit 0: ControlFlags(2, true) is 0b1001, which
// is 9.
uint8_t ControlFlags(int disposal, bool transparent) { return static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0)); }

Bytes RandomPixels(std::mt19937& random, int count, int colours) {
    Bytes pixels(static_cast<size_t>(count));
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % colours);
    return pixels;
}

// 16 x 12 screen, 8 colours; frames of every disposal, with and without transparency, smaller
// than the screen, reaching past it, with a local table, and a first frame that leaves the
// screen's corner unpainted.
Bytes Animation(uint32_t seed, bool firstRestoresPrevious) {
    // Seeded, so each seed builds the same animation on every run.
    std::mt19937 random(seed);
    const Bytes table{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255, 0, 255, 255, 128, 128, 128};
    GifBuilder gif;
    gif.Screen(16, 12).GlobalTable(table);
    // 14 x 10 on a 16 x 12 screen leaves two columns and two rows unpainted. With
    // firstRestoresPrevious, disposal 3 instead of 1 removes this frame again before the second
    // one.
    gif.Control(ControlFlags(firstRestoresPrevious ? 3 : 1, false), 10, 0).Frame(FramePlan(14, 10, RandomPixels(random, 140, 8)));
    gif.Control(ControlFlags(2, true), 10, 3).Frame(FramePlan(5, 4, RandomPixels(random, 20, 8)).At(2, 1));
    gif.Control(ControlFlags(3, true), 10, 0).Frame(FramePlan(6, 6, RandomPixels(random, 36, 8)).At(8, 3));
    // At (12, 9), a 7 x 5 frame reaches three columns and two rows past the screen.
    gif.Control(ControlFlags(0, false), 10, 0).Frame(FramePlan(7, 5, RandomPixels(random, 35, 8)).At(12, 9));
    // The local table has four colours, so the pixels are drawn from four indices.
    gif.Control(ControlFlags(3, false), 10, 0).Frame(FramePlan(4, 4, RandomPixels(random, 16, 4)).At(0, 0).Local({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    gif.Control(ControlFlags(2, true), 10, 5).Frame(FramePlan(16, 12, RandomPixels(random, 192, 8)));
    gif.Control(ControlFlags(1, true), 10, 2).Frame(FramePlan(10, 3, RandomPixels(random, 30, 8)).At(3, 8));
    // Without a control extension this frame uses the defaults. At (15, 11), only its top-left
    // pixel lies on the screen.
    gif.Frame(FramePlan(3, 3, RandomPixels(random, 9, 8)).At(15, 11));
    return gif.Build();
}

class ComposedSplit : public testing::Test {
protected:
    // Writes the GIF into the temporary folder and creates an output folder named by the tag. The
    // folder ends in "/", and frames are expected as folder + tag + "_" + number.
    SplitOptions Split(const Bytes& gif, const std::string& tag, SplitFormat format = SplitFormat::Bmp) {
        const std::string path = m_Dir.File(tag + ".gif");
        WriteBytes(path, gif);
        std::filesystem::create_directory(m_Dir.File(tag));
        SplitOptions options;
        options.GifPath = path;
        options.Folder = m_Dir.File(tag) + "/";
        options.Format = format;
        options.Composed = true;
        options.DecimalSeparator = ".";
        return options;
    }

    TempDir m_Dir;
};

// An ASSERT here ends only this helper, so the first mismatching pixel stops the check of that one
// picture.
void ExpectPictureIs(const std::string& path, const Screen& expected) {
    TBitmap picture;
    picture.LoadFromFile(path);
    ASSERT_EQ(picture.Width(), expected.Width) << path;
    ASSERT_EQ(picture.Height(), expected.Height) << path;
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x) {
            const uint8_t* rgb = &expected.Rgb[(static_cast<size_t>(y) * expected.Width + x) * 3];
            ASSERT_EQ(picture.PixelColor(x, y), MakeColor(rgb[0], rgb[1], rgb[2])) << path << " at " << x << "," << y;
        }
}

TEST_F(ComposedSplit, EqualsGiflibFramesComposedByHand) {
    // Three seeds times two first-frame disposals give six animations, each with its own tag, such
    // as "s2r".
    for (const uint32_t seed : {1u, 2u, 3u})
        for (const bool restoreFirst : {false, true}) {
            const Bytes gif = Animation(seed, restoreFirst);
            const std::string tag = "s" + std::to_string(seed) + (restoreFirst ? "r" : "k");
            const SplitOptions options = Split(gif, tag);
            const SplitResult result = SplitGif(options, {});
            const std::vector<Screen> expected = ComposeWithGiflib(gif);
            ASSERT_EQ(result.FrameCount, static_cast<int>(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i)
                ExpectPictureIs(options.Folder + tag + "_" + std::to_string(i + 1) + ".bmp", expected[i]);
            EXPECT_TRUE(std::filesystem::exists(options.Folder + "log.txt"));
        }
}

TEST_F(ComposedSplit, ManyFramesThroughTheEncodingThreadsAsWell) {
    // Twelve frames: names padded to two digits, and the workers write what one thread writes.
    std::mt19937 random(7);
    GifBuilder builder;
    builder.Screen(9, 7).GlobalTable({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    // i % 4 cycles through disposals 0 to 3, transparency is on for frames 0, 3, 6 and 9, and
    // positions vary with i.
    for (int i = 0; i < 12; ++i)
        builder.Control(ControlFlags(i % 4, i % 3 == 0), 5, 1)
            .Frame(FramePlan(4, 3, RandomPixels(random, 12, 4)).At(i % 7, i % 5));
    const Bytes gif = builder.Build();
    SplitOptions options = Split(gif, "many");
    options.EncodeThreads = 2;
    SplitGif(options, {});
    const std::vector<Screen> expected = ComposeWithGiflib(gif);
    ASSERT_EQ(expected.size(), 12u);
    for (size_t i = 0; i < expected.size(); ++i)
        ExpectPictureIs(options.Folder + "many_" + FrameNumberText(static_cast<int>(i + 1), 12) + ".bmp", expected[i]);
}

TEST_F(ComposedSplit, WhiteKeyMakesClearedAndUnpaintedAreasTransparent) {
    // A 6 x 4 screen; a red 2 x 2 frame at (0, 0) that is cleared, then a green one at (3, 1).
    const Bytes gif = GifBuilder()
                          .Screen(6, 4)
                          .GlobalTable({255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 0})
                          .Control(ControlFlags(2, false), 10, 0)
                          .Frame(FramePlan(2, 2, Bytes(4, 0)))
                          .Frame(FramePlan(2, 2, Bytes(4, 1)).At(3, 1))
                          .Build();
    SplitOptions options = Split(gif, "png", SplitFormat::Png);
    options.WhiteTransparent = true;
    SplitGif(options, {});
    // Converted to ARGB32 so that pixel() carries alpha.
    const QImage first = QImage(QString::fromStdString(options.Folder + "png_1.png")).convertToFormat(QImage::Format_ARGB32);
    const QImage second = QImage(QString::fromStdString(options.Folder + "png_2.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(first.size(), QSize(6, 4));
    EXPECT_EQ(first.pixel(1, 1), qRgb(255, 0, 0));
    // Neither frame covers (5, 3), so it keeps the white screen, which the white key turns
    // transparent.
    EXPECT_EQ(qAlpha(first.pixel(5, 3)), 0);   // never painted
    // The first frame's disposal 2 whitens its 2 x 2 rectangle before the second frame is drawn.
    EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);  // cleared
    EXPECT_EQ(second.pixel(4, 2), qRgb(0, 255, 0));
}

TEST_F(ComposedSplit, DamagedGifComposesTheFramesRead) {
    const Bytes whole = Animation(5, false);
    const std::vector<Screen> expected = ComposeWithGiflib(whole);
    // Cut inside the last frame's data: the frames before it are whole, and still composed alike.
    const Bytes cut(whole.begin(), whole.end() - 6);
    const SplitOptions options = Split(cut, "cut");
    const SplitResult result = SplitGif(options, {});
    // The frame that was cut may or may not be counted, but every frame before it must be.
    ASSERT_GE(result.FrameCount, static_cast<int>(expected.size()) - 1);
    for (size_t i = 0; i + 1 < expected.size(); ++i)
        ExpectPictureIs(options.Folder + "cut_" + std::to_string(i + 1) + ".bmp", expected[i]);
}

// The frames span x 0 to 3 and y 0 to 2, so the saved picture is 4 x 3.
TEST_F(ComposedSplit, DeclaredScreenBeyondTheFramesIsCutToThem) {
    // A screen of 65535 x 65535 pixels would be 12 GB as a picture; only the frames' area is kept.
    const Bytes gif = GifBuilder()
                          .Screen(65535, 65535)
                          .GlobalTable({255, 0, 0, 0, 255, 0})
                          .Frame(FramePlan(3, 2, Bytes(6, 0)))
                          .Frame(FramePlan(2, 2, Bytes(4, 1)).At(2, 1))
                          .Build();
    const SplitOptions options = Split(gif, "huge");
    ASSERT_EQ(SplitGif(options, {}).FrameCount, 2);
    TBitmap second;
    second.LoadFromFile(options.Folder + "huge_2.bmp");
    ASSERT_EQ(second.Width(), 4);
    ASSERT_EQ(second.Height(), 3);
    // The first frame has no disposal, so its red stays under the second frame.
    EXPECT_EQ(second.PixelColor(0, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(second.PixelColor(3, 2), MakeColor(0, 255, 0));
    // (0, 2) lies under neither frame and keeps the white screen.
    EXPECT_EQ(second.PixelColor(0, 2), kWhite);
}

// 300 one-pixel frames on a 16384 x 16384 screen would write 225 GB of whole screens: refused at
// once with what it would write, and nothing written.
TEST_F(ComposedSplit, AComposedSplitFarLargerThanItsFileIsRefusedWithItsSize) {
    GifBuilder builder;
    builder.Screen(16384, 16384).GlobalTable({255, 0, 0, 0, 255, 0});
    // All 300 frames sit on the last pixel, so the file stays small while the composed output
    // would be vast.
    for (int i = 0; i < 300; ++i) builder.Control(ControlFlags(3, false), 1, 0).Frame(FramePlan(1, 1, {1}).At(16383, 16383));
    const SplitOptions options = Split(builder.Build(), "vast");
    // If SplitGif returns instead of throwing, the test fails.
    try {
        SplitGif(options, {});
        ADD_FAILURE();
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(std::string(e.what()), "完整画面太大!300张16384*16384的图片约有225GB");
    }
    // The refusal comes before any frame or log is written.
    EXPECT_TRUE(std::filesystem::is_empty(options.Folder));
}

}  // namespace
