// `pictamber-cli convert` run as a program: its options and defaults, frame-list files, exit
// statuses and texts, with the written GIF read back by giflib.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/RunCli.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::ReadFile;
using test_support::RunCli;



// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the program reads it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Deleter for Gif: it closes a handle from DGifOpenFileName and ignores the error code that comes
// back. unique_ptr never calls it with null.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

// The defaults are giflib's "none" values, so an expectation such as {12, 8, 100} means no
// transparent index and unspecified disposal. The defaulted == compares all five fields.
struct Frame {
    int Width = 0;
    int Height = 0;
    int Delay = 0;
    int Transparent = NO_TRANSPARENT_COLOR;
    int Disposal = DISPOSAL_UNSPECIFIED;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Lets gtest print frames readably when a vector comparison fails.
std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << f.Width << "x" << f.Height << " delay " << f.Delay << " transparent " << f.Transparent
               << " disposal " << f.Disposal;
}

// Each test runs convert as a separate program and reads the GIF it wrote with giflib. It then
// compares frame sizes, delays, transparency and disposal with what the options asked for.
class ConvertCli : public test_support::TempFolderTest {
protected:
    // One fixed output path: every Run overwrites it, and ReadGif and Frames read the latest file.
    std::string Out() const { return File("out.gif"); }

    // Saves a solid-colour PNG of the given size and returns its path. EXPECT is used because
    // gtest's ASSERT cannot return from a function that returns a value.
    std::string Picture(const std::string& name, int width, int height, QColor colour) {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(colour);
        EXPECT_TRUE(image.save(QString::fromStdString(File(name)), "PNG"));
        return File(name);
    }

    // Runs the command; stdin comes from stdinPath when one is given.
    Outcome Run(std::vector<std::string> args, const std::string& stdinPath = "/dev/null") {
        // Callers give only the convert arguments. Standard input defaults to /dev/null, so a
        // stray read of stdin finds end of file instead of waiting.
        args.insert(args.begin(), "convert");
        return RunCli(args, stdinPath);
    }

    // Opens and reads the whole output. If either step fails the handle is closed and a null Gif
    // is returned, so callers check one condition.
    Gif ReadGif() {
        int error = 0;
        Gif gif(DGifOpenFileName(Out().c_str(), &error));
        if (gif && DGifSlurp(gif.get()) != GIF_OK) gif.reset();
        return gif;
    }

    std::vector<Frame> Frames() {
        const Gif gif = ReadGif();
        // An unreadable output gives an empty vector, so comparisons fail instead of crashing.
        if (!gif) return {};
        std::vector<Frame> frames;
        for (int i = 0; i < gif->ImageCount; ++i) {
            // Zero-initialized before giflib fills it from frame i's graphics control extension.
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif.get(), i, &control);
            const GifImageDesc& desc = gif->SavedImages[i].ImageDesc;
            frames.push_back(
                {desc.Width, desc.Height, control.DelayTime, control.TransparentColor, control.DisposalMode});
        }
        return frames;
    }

};

// Apart from the colours, the defaults are the window's design values.
TEST_F(ConvertCli, DefaultsAreTheWindowsDesignValues) {
    // With halftone colours and the other defaults, both frames take the first picture's 12 x 8
    // size and a delay of 100 hundredths. Without transparency they carry no transparent index and
    // unspecified disposal.
    const std::string a = Picture("a.png", 12, 8, Qt::white);
    const Outcome run = Run({"-o", Out(), "--colors", "halftone", a, Picture("b.png", 4, 4, Qt::red)});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // Success prints one line naming the output path on standard output and nothing on standard
    // error.
    EXPECT_EQ(run.Out, "生成完毕,保存到" + Out() + "\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Frames(), (std::vector<Frame>{{12, 8, 100}, {12, 8, 100}}));

    // Transparency clears the background unless asked to keep it.
    EXPECT_EQ(Run({"-o", Out(), "--colors", "halftone", "--transparency", "white", a}).Status, 0);
    // --transparency white gives the frame transparent index 251 and background disposal;
    // --keep-background keeps the index but leaves disposal unspecified.
    EXPECT_EQ(Frames(), (std::vector<Frame>{{12, 8, 100, 251, DISPOSE_BACKGROUND}}));
    EXPECT_EQ(Run({"-o", Out(), "--colors", "halftone", "--transparency", "white", "--keep-background", a}).Status, 0);
    EXPECT_EQ(Frames(), (std::vector<Frame>{{12, 8, 100, 251, DISPOSAL_UNSPECIFIED}}));
}

// The command line's own default: a palette for each frame, exact for these colours, and only the
// rectangle that changed stored, left in place.
TEST_F(ConvertCli, DefaultColoursAreChosenPerFrameStoringWhatChanged) {
    const std::string a = Picture("a.png", 12, 8, Qt::white);
    // No --colors option: the default stores a table per frame and keeps only changed rectangles.
    const Outcome run = Run({"-o", Out(), a, Picture("b.png", 4, 4, Qt::red)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const Gif gif = ReadGif();
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->ImageCount, 2);
    // The 4 x 4 red square is fitted into 8 x 8 in the middle of the 12 x 8 screen.
    EXPECT_EQ(Frames(), (std::vector<Frame>{{12, 8, 100, NO_TRANSPARENT_COLOR, DISPOSE_DO_NOT},
                                            {8, 8, 100, NO_TRANSPARENT_COLOR, DISPOSE_DO_NOT}}));
    // Worked number: the 4 x 4 square is fitted into 8 x 8 and centred on the 12 x 8 screen, so
    // left = (12 - 8) / 2 = 2.
    EXPECT_EQ(gif->SavedImages[1].ImageDesc.Left, 2);
    // Tables of a few colours stay with their frames.
    EXPECT_EQ(gif->SColorMap, nullptr);
    EXPECT_NE(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    EXPECT_NE(gif->SavedImages[1].ImageDesc.ColorMap, nullptr);
    // The first stored pixel of each frame, looked up in the table that applies to it, must be the
    // exact source colour: white, then red.
    for (int i = 0; i < 2; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const ColorMapObject* table = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifColorType c = table->Colors[image.RasterBits[0]];
        EXPECT_EQ(QColor(c.Red, c.Green, c.Blue), i == 0 ? QColor(Qt::white) : QColor(Qt::red)) << i;
    }
}

TEST_F(ConvertCli, OptionsAndListFilesInCommandLineOrder) {
    const std::string a = Picture("a.png", 12, 8, Qt::white);
    const std::string b = Picture("b.png", 6, 6, Qt::blue);
    // A byte-order mark, CR LF line ends and blank lines, as editors leave them.
    WriteFile(File("list.txt"), "\xEF\xBB\xBF" + a + ",50\r\n\r\n   \n" + b + "\r\n");
    // Trace of the six frames. The --delay value 300 is stored as 30 hundredths for a. list.txt
    // gives a with 50 (stored as 5) and b at 30. a,7000 gives 700. "--list -" then reads list.txt
    // again from standard input, giving 5 and 30 once more. The last argument to Run supplies that
    // standard input.
    const Outcome run = Run({"-o", Out(), "--colors", "halftone", "--size", "6x4", "--delay", "300", "--transparency",
                             "corner", a, "--list", File("list.txt"), a + ",7000", "--list", "-"},
                            File("list.txt"));
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The square picture is fitted into 4 x 4 in the middle, so every corner is white.
    const int white = 251;
    // The byte-order mark, the CR LF line ends and the blank lines must add no frames and spoil no
    // path, or the count and the delays here would differ.
    EXPECT_EQ(Frames(), (std::vector<Frame>{{6, 4, 30, white, DISPOSE_BACKGROUND},
                                            {6, 4, 5, white, DISPOSE_BACKGROUND},
                                            {6, 4, 30, white, DISPOSE_BACKGROUND},
                                            {6, 4, 700, white, DISPOSE_BACKGROUND},
                                            {6, 4, 5, white, DISPOSE_BACKGROUND},
                                            {6, 4, 30, white, DISPOSE_BACKGROUND}}));
}

// Delays reach the file's 16-bit field of hundredths whole: nothing wraps on the way, longer ones
// are cut to the most it holds, negative ones are none.
TEST_F(ConvertCli, DelaysUpToTheFieldsLimitArriveWhole) {
    const std::string a = Picture("a.png", 2, 2, Qt::white);
    // Trace: --delay 655350 becomes 65535. 65535 and 65536 both become 6553, since the last digit
    // is dropped. 70000 becomes 7000 and 655359 becomes 65535. 4000000 is cut to 65535, and -20
    // gives 0.
    EXPECT_EQ(Run({"-o", Out(), "--delay", "655350", a, a + ",65535", a + ",65536", a + ",70000", a + ",655359",
                   a + ",4000000", a + ",-20"})
                  .Status,
              0);
    const std::vector<int> expected = {65535, 6553, 6553, 7000, 65535, 65535, 0};
    std::vector<int> delays;
    for (const Frame& frame : Frames()) delays.push_back(frame.Delay);
    EXPECT_EQ(delays, expected);
    // 70000 given as --delay becomes 7000, not a wrapped value.
    EXPECT_EQ(Run({"-o", Out(), "--delay", "70000", a}).Status, 0);
    EXPECT_EQ(Frames().at(0).Delay, 7000);
}

// Standard output takes the GIF where it stands; the link that names it stays a link.
TEST_F(ConvertCli, StandardOutputTakesTheGif) {
    const std::string a = Picture("a.png", 4, 2, Qt::white);
    // Output to /dev/stdout ends up in the captured standard output. It starts with the GIF89a
    // signature and ends with the ';' trailer.
    const Outcome run = Run({"-o", "/dev/stdout", a});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(run.Out.starts_with("GIF89a")) << run.Out.substr(0, 20);
    EXPECT_TRUE(run.Out.ends_with(";"));
    // The command wrote through the link instead of replacing it with a file of its own.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// A list names its pictures as seen from its own folder, wherever the command runs.
TEST_F(ConvertCli, ListEntriesAreFoundBesideTheList) {
    fs::create_directories(File("sub"));
    Picture("sub/a.png", 4, 2, Qt::white);
    const std::string b = Picture("b.png", 4, 2, Qt::red);
    // a.png beside the list has 20, ../b.png has the default, and b by absolute path has 30. The
    // stored delays 2, 100 and 3 show that all three were found.
    WriteFile(File("sub/list.txt"), "a.png,20\n../b.png\n" + b + ",30\n");
    const Outcome run = Run({"-o", Out(), "--colors", "halftone", "--list", File("sub/list.txt")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Frames(), (std::vector<Frame>{{4, 2, 2}, {4, 2, 100}, {4, 2, 3}}));
}

// The output may not be one of the pictures read, however it is reached: the run fails before
// anything is written and the picture stays as it was.
TEST_F(ConvertCli, OutputThatIsAnInputIsRefused) {
    const std::string a = Picture("a.png", 4, 2, Qt::white);
    const std::string b = Picture("b.png", 4, 2, Qt::red);
    fs::create_symlink(a, File("link.png"));
    fs::create_hard_link(b, File("hard.png"));
    const std::string before = ReadFile(a);
    const std::string beforeB = ReadFile(b);
    // The output is an input in each case: the same path, a list entry with a delay suffix, a
    // symbolic link either way, a hard link, a path through .. and the picture given to --mark.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-o", a, a, b}, a},
        {{"-o", a, b, a + ",50"}, a},
        {{"-o", File("link.png"), a}, File("link.png")},
        {{"-o", a, File("link.png")}, a},
        {{"-o", File("hard.png"), a, b}, File("hard.png")},
        {{"-o", File("sub/../a.png"), a}, File("sub/../a.png")},
        {{"-o", b, "--mark", b, a}, b},
    };
    // Created before the runs so that sub/../a.png can be resolved; the message still shows the
    // path as written.
    fs::create_directories(File("sub"));
    for (const auto& [args, output] : cases) {
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 1) << output;
        // The message quotes the output path exactly as given, not the resolved one.
        EXPECT_EQ(run.Err, "输出文件不能是列表中的图片或水印图片!" + output + "\n");
        // Both pictures must be unchanged, byte for byte, after each refused run.
        EXPECT_EQ(ReadFile(a), before);
        EXPECT_EQ(ReadFile(b), beforeB);
    }
    // Other existing files are still replaced.
    WriteFile(Out(), "old");
    // The refusal only concerns inputs: an unrelated existing file is overwritten.
    EXPECT_EQ(Run({"-o", Out(), a}).Status, 0);
    EXPECT_EQ(Frames().size(), 1u);
}

// Every option with a value also takes it after '=' in the same argument.
TEST_F(ConvertCli, ValuesMayFollowAnEqualsSign) {
    const std::string a = Picture("a.png", 9, 7, Qt::white);
    WriteFile(File("list.txt"), a + "\n");
    // Every value here uses the = form, and -o comes last. --list=... supplies the only picture.
    const Outcome run = Run({"--size=5x3", "--delay=250", "--transparency=white", "--colors=halftone", "--dither=none",
                             "--text=hi", "--text-position=top", "--font=Sans,9", "--list=" + File("list.txt"),
                             "-o", Out()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // 5 x 3 comes from --size, 250 is stored as 25, and white transparency gives index 251 with
    // background disposal.
    EXPECT_EQ(Frames(), (std::vector<Frame>{{5, 3, 25, 251, DISPOSE_BACKGROUND}}));
}

TEST_F(ConvertCli, SizeModes) {
    const std::string a = Picture("a.png", 9, 7, Qt::white);
    // Ratios scale both sides of the 9 x 7 picture. For 2/3, 9 gives 6 and 7 gives about 4.67,
    // which is stored as 5. "original" keeps 9 x 7 and "5x3" is taken exactly.
    const std::pair<const char*, Frame> cases[] = {
        {"original", {9, 7, 100}}, {"2/3", {6, 5, 100}}, {"1/2", {4, 4, 100}},
        {"1/3", {3, 2, 100}},      {"5x3", {5, 3, 100}},
    };
    for (const auto& [size, frame] : cases) {
        // Halftone colours keep each frame whole, so Frames sees the full scaled size.
        EXPECT_EQ(Run({"-o", Out(), "--colors", "halftone", "--size", size, a}).Status, 0) << size;
        EXPECT_EQ(Frames(), std::vector<Frame>{frame}) << size;
    }
}

TEST_F(ConvertCli, TextMarkIsDrawn) {
    const std::string a = Picture("a.png", 60, 30, Qt::white);
    // Black bold text at the top left of a white 60 x 30 frame.
    const Outcome run = Run({"-o", Out(), "--colors", "halftone", "--text", "字W", "--text-position", "top-left", "--font",
                             "DejaVu Sans,20,bold,#000000", a});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Standard error must stay empty: font or rendering warnings from Qt must not be printed.
    EXPECT_EQ(run.Err, "") << "Qt's diagnostics must not reach the output";
    const Gif gif = ReadGif();
    ASSERT_TRUE(gif);
    const SavedImage& image = gif->SavedImages[0];
    int inked = 0;
    // Counts pixels whose index is not 251, the index white takes in the tests above. Halftone
    // stores the whole frame, so RasterBits holds 60 x 30 = 1800 entries.
    for (int i = 0; i < 60 * 30; ++i) inked += image.RasterBits[i] != 251;
    // More than 20 marked pixels shows the text reached the frame.
    EXPECT_GT(inked, 20);
}

// Chosen colours of whole frames: a table per frame, or one global table and none per frame.
TEST_F(ConvertCli, ChosenColoursGoToLocalOrGlobalTables) {
    // Two flat colours; an exact match below shows the chosen table holds them.
    const std::string a = Picture("a.png", 8, 6, QColor(12, 34, 56));
    const std::string b = Picture("b.png", 8, 6, QColor(200, 100, 50));
    for (const char* colours : {"frame", "shared"}) {
        for (const char* dither : {"none", "burkes"}) {
            // --no-optimize keeps both frames whole, so each frame's first pixel comes from its
            // own picture.
            const Outcome run = Run({"-o", Out(), "--colors", colours, "--dither", dither, "--no-optimize", a, b});
            ASSERT_EQ(run.Status, 0) << run.Err;
            const Gif gif = ReadGif();
            ASSERT_TRUE(gif);
            ASSERT_EQ(gif->ImageCount, 2);
            const bool shared = std::string(colours) == "shared";
            // "shared" means one global table and none per frame; "frame" means the reverse.
            EXPECT_EQ(gif->SColorMap != nullptr, shared) << colours;
            for (int i = 0; i < 2; ++i) {
                const SavedImage& image = gif->SavedImages[i];
                EXPECT_EQ(image.ImageDesc.ColorMap != nullptr, !shared) << colours << " frame " << i;
                const ColorMapObject* table = shared ? gif->SColorMap : image.ImageDesc.ColorMap;
                ASSERT_NE(table, nullptr);
                // Even with burkes dithering, a flat colour must come back exactly.
                const GifColorType colour = table->Colors[image.RasterBits[0]];
                const QColor expected = i == 0 ? QColor(12, 34, 56) : QColor(200, 100, 50);
                EXPECT_EQ(QColor(colour.Red, colour.Green, colour.Blue), expected) << colours << " frame " << i;
            }
        }
    }
}

// Frame and shared colours store only what changed unless told not to; halftone colours only when
// asked. A moving square on white: the second frame holds the square's two places at most.
TEST_F(ConvertCli, OptimizeStoresTheChangedRectangle) {
    // Draws a 6 x 6 blue square at x = left..left+5, y = 10..15, on a white 40 x 30 picture.
    const auto square = [&](const std::string& name, int left) {
        QImage image(40, 30, QImage::Format_RGB888);
        image.fill(Qt::white);
        for (int y = 10; y < 16; ++y)
            for (int x = left; x < left + 6; ++x) image.setPixelColor(x, y, Qt::blue);
        const std::string path = File(name);
        image.save(QString::fromStdString(path));
        return path;
    };
    const std::string a = square("a.png", 5), b = square("b.png", 8);
    // The bool says whether the second frame should be cut to the changed rectangle. --lossy does
    // not turn that off, and repeating --optimize is accepted.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"--colors", "frame"}, true},         {{"--colors", "shared"}, true},
        {{"--colors", "halftone"}, false},     {{"--colors", "halftone", "--optimize"}, true},
        {{"--colors", "frame", "--no-optimize"}, false}, {{"--colors", "shared", "--lossy", "40"}, true},
        {{"--colors", "halftone", "--optimize", "--optimize", "--lossy=80"}, true},
    };
    for (const auto& [options, optimized] : cases) {
        std::vector<std::string> args = {"-o", Out()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {a, b});
        const Outcome run = Run(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const Gif gif = ReadGif();
        ASSERT_TRUE(gif);
        const GifImageDesc& second = gif->SavedImages[1].ImageDesc;
        if (optimized) {
            // Worked numbers: the square moves from x 5..10 to x 8..13. The changed area therefore
            // spans x 5..13 (width 9) and y 10..15 (height 6).
            EXPECT_EQ((std::vector<int>{second.Left, second.Top, second.Width, second.Height}),
                      (std::vector<int>{5, 10, 9, 6}))
                << options.back();
        } else {
            // Not optimized: the second frame is stored at the full width of 40.
            EXPECT_EQ(second.Width, 40) << options.back();
        }
    }
}

TEST_F(ConvertCli, UsageErrorsExitWithTwo) {
    // A real picture, so each error comes from the option under test and not from a missing input.
    const std::string a = Picture("a.png", 4, 4, Qt::white);
    const std::string o = Out();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{a}, "no output file"},
        {{"-o", o}, "no pictures"},
        {{"-o"}, "-o needs a value"},
        {{"-o", o, "--size", "big", a}, "--size takes"},
        {{"-o", o, "--size", "0x5", a}, "the width of --size"},
        {{"-o", o, "--size", "5x", a}, "the height of --size"},
        {{"-o", o, "--delay", "0", a}, "--delay must be"},
        {{"-o", o, "--delay", "655351", a}, "--delay must be a whole number from 1 to 655350"},
        {{"-o", o, "--delay", "1e3", a}, "--delay must be"},
        {{"-o", o, "--transparency", "red", a}, "--transparency takes"},
        {{"-o", o, "--text", "x", "--text-position", "middle", a}, "--text-position takes"},
        {{"-o", o, "--text", "x", "--font", "Face", a}, "--font takes"},
        {{"-o", o, "--text", "x", "--font", "Face,0", a}, "the pixel height of --font"},
        {{"-o", o, "--text", "x", "--font", "Face,12,heavy", a}, "'heavy' is neither"},
        {{"-o", o, "--text", "x", "--font", "Face,12,#12345", a}, "'#12345' is neither"},
        {{"-o", o, "--font", "Face,12", a}, "need --text"},
        {{"-o", o, "--mark-position", "top", a}, "needs --mark"},
        {{"-o", o, "--bogus", a}, "unknown option '--bogus'"},
        {{"-o", o, "--colors", "optimal", a}, "--colors takes halftone, frame or shared, not 'optimal'"},
        {{"-o", o, "--colors", "frame", "--dither", "atkinson", a},
         "--dither takes none, floyd-steinberg, stucki, sierra, jarvis, stevenson-arce or burkes, not 'atkinson'"},
        {{"-o", o, "--colors", "halftone", "--dither", "sierra", a}, "--dither applies to --colors frame or shared"},
        {{"-o", o, "--delay=0", a}, "--delay must be"},
        {{"-o", o, "--keep-background=yes", a}, "--keep-background takes no value"},
        {{"-o", o, "--mark=", a}, "--mark needs a picture"},
        {{"-o", o, "--lossy", "-1", a}, "--lossy must be a whole number from 0 to 200, not '-1'"},
        {{"-o", o, "--lossy", "201", a}, "--lossy must be a whole number from 0 to 200, not '201'"},
        {{"-o", o, "--lossy", "light", a}, "--lossy must be a whole number from 0 to 200, not 'light'"},
        {{"-o", o, "--lossy", a}, "--lossy must be a whole number from 0 to 200"},
        {{"-o", o, "--optimize", "--no-optimize", a}, "--optimize and --no-optimize exclude each other"},
        {{"-o", o, "--no-optimize", "--optimize", a}, "--optimize and --no-optimize exclude each other"},
    };
    // Every usage error gives status 2, nothing on standard output, and the message plus the
    // convert usage on standard error.
    for (const auto& [args, message] : cases) {
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 2) << message;
        EXPECT_EQ(run.Out, "") << message;
        EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("Usage: pictamber-cli convert"), std::string::npos) << run.Err;
    }
    // No case may create the output, not even those that name it.
    EXPECT_FALSE(fs::exists(o));

    // --help alone, with no -o, succeeds and lists the options.
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("--transparency none|black|white|corner"), std::string::npos);
}

TEST_F(ConvertCli, FailuresExitWithOneAndLeaveTheOutputAlone) {
    const std::string a = Picture("a.png", 4, 4, Qt::white);
    // The output is filled with "old" first, and every failure must leave it that way.
    WriteFile(Out(), "old");
    const std::string missing = File("missing.png");
    // Damaged TIFFs: libtiff's own complaints must not reach standard error beside ours. A header
    // without its directory fails the probe; a good directory whose strip lies past the end fails
    // the decoding.
    const std::string headerOnly = File("header-only.tif");
    WriteFile(headerOnly, std::string("II*\0", 4));
    const std::string stripPastTheEnd = File("strip-past-the-end.tif");
    {
        // Little-endian TIFF header with the directory at offset 8, followed by the directory's
        // entry count.
        std::string tiff("II*\0\x08\0\0\0\x08\0", 10);
        const int tags[][4] = {{256, 3, 1, 4}, {257, 3, 1, 4},    {258, 3, 1, 8}, {259, 3, 1, 1},
                               {262, 3, 1, 1}, {273, 4, 1, 1000}, {278, 3, 1, 4}, {279, 4, 1, 16}};
        // Each entry is written as tag and type in two bytes each, then count and value in four
        // bytes each, low byte first: twelve bytes an entry.
        for (const auto& tag : tags)
            for (int i = 0; i < 4; ++i) {
                const int value = tag[i];
                const int bytes = i < 2 ? 2 : 4;
                for (int b = 0; b < bytes; ++b) tiff.push_back(static_cast<char>(value >> (8 * b)));
            }
        // A zero offset to the next directory ends the chain.
        tiff.append(4, '\0');
        WriteFile(stripPastTheEnd, tiff);
    }
    // A missing first picture fails the probe; a missing later picture fails a different step with
    // its own message. The TIFF cases show that only the program's own line reaches standard
    // error.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-o", Out(), headerOnly}, "图像信息获取失败!" + headerOnly},
        {{"-o", Out(), stripPastTheEnd}, "Gdiplus Error: GenericError\r\n" + stripPastTheEnd},
        {{"-o", Out(), missing, a}, "图像信息获取失败!" + missing},
        {{"-o", Out(), a, missing}, "获取图像参数失败!" + missing},
        {{"-o", Out(), a, a + ",abc"}, "'abc' is not a valid integer value"},
        {{"-o", Out(), "--list", File("none.txt")},
         "Cannot open file \"" + File("none.txt") + "\". No such file or directory"},
        {{"-o", Out(), "--mark", missing, a}, "No watermark picture at \"" + missing + "\""},
        {{"-o", File("none/out.gif"), a},
         "Cannot create file \"" + File("none/out.gif") + "\". No such file or directory"},
    };
    // Each failure must give status 1, nothing on standard output, exactly one line on standard
    // error and an untouched old output.
    for (const auto& [args, message] : cases) {
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 1) << message;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, message + "\n");
        EXPECT_EQ(ReadFile(Out()), "old");
    }
    // The output, a.png and the two TIFFs.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator()), 4) << "a temporary file was left";
}

}  // namespace
