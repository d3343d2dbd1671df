// The decomposition run end to end: GIFs written here split into pictures that are read back;
// names, padding, the average delay and its log in GBK; placement on the first frame's canvas;
// failures that stop the run, damaged input, and names that stay in the chosen folder.

#include <gtest/gtest.h>

// Ahead of Qt, whose "emit" macro would otherwise rewrite the builder's code.
#include "gif/GifBuilder.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/runs/SplitRun.h"
#include "colour/GIFException.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "support/FileSizeLimit.h"
#include "toolkit/PictureFiles.h"

namespace {

using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;
using test_support::Bytes;
using test_support::FramePlan;
using test_support::GifBuilder;

const Bytes kTable{255, 0, 0, 0, 128, 0, 0, 0, 255, 255, 255, 255};  // red, green, blue, white
constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kGreen = MakeColor(0, 128, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);

// What the hooks saw, in order: "status:" + text, "pump", "box:" + text + "|" + caption.
struct Recorder {
    std::vector<std::string> Events;
    std::vector<std::pair<int, int>> Progress;  // apart, so that Events reads as the window shows it
    SplitHooks Hooks() {
        return {[this](const std::string& text) { Events.push_back("status:" + text); },
                [this] { Events.push_back("pump"); },
                [this](const std::string& text, const std::string& caption) { Events.push_back("box:" + text + "|" + caption); },
                [this](int done, int total) { Progress.emplace_back(done, total); }, {}};
    }
};

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::unique_ptr<TBitmap> ReadBmp(const std::string& path) {
    auto picture = std::make_unique<TBitmap>();
    picture->LoadFromFile(path);
    return picture;
}

// count frames of 2 x 1 pixels, frame i showing indices i % 4 and (i + 1) % 4.
Bytes Animation(int count) {
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(kTable);
    for (int i = 0; i < count; ++i)
        gif.Frame(FramePlan(2, 1, {static_cast<uint8_t>(i % 4), static_cast<uint8_t>((i + 1) % 4)}));
    return gif.Build();
}

// Frames of 1 x 1 pixel with these delays in hundredths; -1 gives a frame without a control block.
Bytes WithDelays(const std::vector<int>& delays) {
    GifBuilder gif;
    gif.Screen(1, 1).GlobalTable(kTable);
    for (const int delay : delays) {
        if (delay >= 0) gif.Control(0, delay, 0);
        gif.Frame(FramePlan(1, 1, {0}));
    }
    return gif.Build();
}

// A 100 x 80 first frame at (3, 2), then a 20 x 20 frame at (90, 70) whose top-left 10 x 10
// pixels are blue and the rest green, then a comment before the trailer.
Bytes Placement() {
    Bytes second;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) second.push_back(x < 10 && y < 10 ? 2 : 1);
    return GifBuilder()
        .Screen(110, 90)
        .GlobalTable(kTable)
        .Frame(FramePlan(100, 80, Bytes(8000, 0)).At(3, 2))
        .Frame(FramePlan(20, 20, second).At(90, 70))
        .Comment({"made by hand"})
        .Build();
}

class SplitRun : public testing::Test {
protected:
    std::string Gif(const Bytes& bytes, const std::string& name = "anim.gif") {
        const std::string path = m_Dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    std::string Folder(const std::string& name) {
        std::filesystem::create_directory(m_Dir.File(name));
        return m_Dir.File(name) + "/";
    }
    SplitOptions Options(const std::string& gif, const std::string& folder, SplitFormat format = SplitFormat::Bmp) {
        SplitOptions options;
        options.GifPath = gif;
        options.Folder = folder;
        options.Format = format;
        options.DecimalSeparator = ".";
        return options;
    }

    TempDir m_Dir;
};

TEST(SplitNames, FileBaseName) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\gif\\anim.gif", "anim"}, {"/home/me/anim.gif", "anim"}, {"a.b.gif", "a.b"},
        {".gif", ""},                  {"folder/noext", "noext"},   {" \t name.gif \r\n", "name"},
        {"x:y.gif", "x:y"},            {"a/b\\c.GIF", "c"},         {"dir/", ""},
    };
    for (const auto& [path, base] : cases) EXPECT_EQ(FileBaseName(path), base) << path;
}

TEST(SplitNames, FrameNumbersArePaddedToTheWidthOfTheCount) {
    struct Case { int Index, Count; const char* Text; };
    const Case cases[] = {{1, 12, "01"}, {12, 12, "12"}, {1, 100, "001"}, {100, 100, "100"},
                          {1, 9, "1"},   {9, 9, "9"},    {7, 1000, "0007"}};
    for (const Case& c : cases) EXPECT_EQ(FrameNumberText(c.Index, c.Count), c.Text) << c.Index << " of " << c.Count;
}

TEST(SplitNames, AverageIsTheGeneralFormWithFifteenDigits) {
    struct Case { double Value; const char* Separator; const char* Text; };
    const Case cases[] = {{100, ".", "100"},           {400.0 / 3, ".", "133.333333333333"},
                          {400.0 / 3, ",", "133,333333333333"}, {0, ".", "0"},
                          {0.5, ",", "0,5"},            {1e15, ".", "1e+15"},
                          {123456789012345.0, ".", "123456789012345"}, {0.000001, ".", "1e-06"}};
    for (const Case& c : cases) EXPECT_EQ(FormatGeneral15(c.Value, c.Separator), c.Text) << c.Value;
}

TEST_F(SplitRun, TwelveFramesGiveNumberedPicturesAndTheLog) {
    const std::string folder = Folder("out");
    Recorder recorder;
    const SplitResult result = SplitGif(Options(Gif(Animation(12)), folder), recorder.Hooks());

    std::set<std::string> expected{"log.txt"};
    for (int i = 1; i <= 12; ++i) expected.insert((i < 10 ? "anim_0" : "anim_") + std::to_string(i) + ".bmp");
    EXPECT_EQ(Names(folder), expected);
    for (int i = 0; i < 12; ++i) {
        const auto picture = ReadBmp(folder + "anim_" + FrameNumberText(i + 1, 12) + ".bmp");
        const TColor colours[] = {kRed, kGreen, kBlue, kWhite};
        ASSERT_EQ(picture->Width(), 2);
        EXPECT_EQ(picture->PixelColor(0, 0), colours[i % 4]);
        EXPECT_EQ(picture->PixelColor(1, 0), colours[(i + 1) % 4]);
    }

    EXPECT_EQ(result.FrameCount, 12);
    EXPECT_EQ(result.AverageDelayMs, 100);
    EXPECT_EQ(result.StatusText, "分解完毕,共12个图片 帧速率:100毫秒");
    // "共12个图片 帧速率:100毫秒" in GBK, then CR LF.
    EXPECT_EQ(ReadBytes(folder + "log.txt"),
              (Bytes{0xB9, 0xB2, '1', '2', 0xB8, 0xF6, 0xCD, 0xBC, 0xC6, 0xAC, ' ', 0xD6, 0xA1, 0xCB,
                     0xD9, 0xC2, 0xCA, ':', '1', '0', '0', 0xBA, 0xC1, 0xC3, 0xEB, '\r', '\n'}));

    // A progress text and a pump per frame, then the box, then the final text.
    ASSERT_EQ(recorder.Events.size(), 26u);
    EXPECT_EQ(recorder.Events[0], "status:共12个图片,正在处理第1个,请少等...");
    EXPECT_EQ(recorder.Events[1], "pump");
    EXPECT_EQ(recorder.Events[22], "status:共12个图片,正在处理第12个,请少等...");
    EXPECT_EQ(recorder.Events[24], "box:分解完毕!|提示");
    EXPECT_EQ(recorder.Events[25], "status:分解完毕,共12个图片 帧速率:100毫秒");
    ASSERT_EQ(recorder.Progress.size(), 13u);  // with every frame's text, then once complete
    EXPECT_EQ(recorder.Progress.front(), std::make_pair(0, 12));
    EXPECT_EQ(recorder.Progress[11], std::make_pair(11, 12));
    EXPECT_EQ(recorder.Progress.back(), std::make_pair(12, 12));
}

TEST_F(SplitRun, FolderWithoutFinalSlashIsAPrefix) {
    const std::string gif = Gif(Animation(3));
    SplitGif(Options(gif, m_Dir.File("out")), {});
    EXPECT_EQ(Names(m_Dir.Path()), (std::set<std::string>{"anim.gif", "outanim_1.bmp", "outanim_2.bmp", "outanim_3.bmp", "outlog.txt"}));
}

TEST_F(SplitRun, AverageDelay) {
    struct Case { std::vector<int> Delays; const char* Separator; const char* Average; };
    const Case cases[] = {
        {{10, 10, 20}, ".", "133.333333333333"},
        {{10, 10, 20}, ",", "133,333333333333"},
        {{-1, 0, 30}, ".", "166.666666666667"},  // no control block and delay 0 count 100 ms
        {{5}, ".", "50"},
    };
    const std::string folder = Folder("out");
    for (const Case& c : cases) {
        SplitOptions options = Options(Gif(WithDelays(c.Delays)), folder);
        options.DecimalSeparator = c.Separator;
        const SplitResult result = SplitGif(options, {});
        const std::string summary = "共" + std::to_string(c.Delays.size()) + "个图片 帧速率:" + c.Average + "毫秒";
        EXPECT_EQ(result.Summary, summary);
        EXPECT_EQ(result.StatusText, "分解完毕," + summary);
    }
    SplitGif(Options(Gif(WithDelays({10, 10, 20})), folder), {});
    // "共3个图片 帧速率:133.333333333333毫秒" in GBK, then CR LF.
    Bytes log{0xB9, 0xB2, '3', 0xB8, 0xF6, 0xCD, 0xBC, 0xC6, 0xAC, ' ', 0xD6, 0xA1, 0xCB, 0xD9, 0xC2, 0xCA, ':'};
    for (const char c : std::string("133.333333333333")) log.push_back(static_cast<uint8_t>(c));
    log.insert(log.end(), {0xBA, 0xC1, 0xC3, 0xEB, '\r', '\n'});
    EXPECT_EQ(ReadBytes(folder + "log.txt"), log);
}

TEST_F(SplitRun, FramesAsStoredOrPlacedOnTheFirstFramesCanvas) {
    const std::string gif = Gif(Placement());
    const std::string stored = Folder("stored");
    const std::string placed = Folder("placed");
    SplitGif(Options(gif, stored), {});
    SplitOptions canvas = Options(gif, placed);
    canvas.AsStored = false;
    SplitGif(canvas, {});

    // The first frame keeps its own size wherever it lies; the comment is a third, empty picture.
    for (const std::string& folder : {stored, placed}) {
        const auto first = ReadBmp(folder + "anim_1.bmp");
        EXPECT_EQ(first->Width(), 100);
        EXPECT_EQ(first->Height(), 80);
        EXPECT_EQ(first->PixelColor(99, 79), kRed);
    }
    const auto second = ReadBmp(stored + "anim_2.bmp");
    EXPECT_EQ(second->Width(), 20);
    EXPECT_EQ(second->PixelColor(0, 0), kBlue);
    EXPECT_EQ(second->PixelColor(19, 19), kGreen);
    EXPECT_TRUE(ReadBytes(stored + "anim_3.bmp").empty());

    const auto onCanvas = ReadBmp(placed + "anim_2.bmp");
    ASSERT_EQ(onCanvas->Width(), 100);
    ASSERT_EQ(onCanvas->Height(), 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(onCanvas->PixelColor(x, y), x >= 90 && y >= 70 ? kBlue : kWhite) << x << "," << y;
    const auto comment = ReadBmp(placed + "anim_3.bmp");
    ASSERT_EQ(comment->Width(), 100);
    EXPECT_EQ(comment->PixelColor(50, 40), kWhite);
}

TEST_F(SplitRun, WhiteKeyAppliesToPngOnly) {
    const std::string gif = Gif(Placement());
    SplitOptions png = Options(gif, Folder("png"), SplitFormat::Png);
    png.AsStored = false;
    png.WhiteTransparent = true;
    SplitGif(png, {});
    const QImage placed = QImage(QString::fromStdString(png.Folder + "anim_2.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(placed.size(), QSize(100, 80));
    EXPECT_EQ(qAlpha(placed.pixel(0, 0)), 0);  // the canvas around the frame
    EXPECT_EQ(placed.pixel(95, 75), qRgb(0, 0, 255));
    // The comment's picture: a white canvas, so wholly transparent.
    const QImage comment = QImage(QString::fromStdString(png.Folder + "anim_3.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(comment.size(), QSize(100, 80));
    EXPECT_EQ(qAlpha(comment.pixel(50, 40)), 0);

    for (const SplitFormat format : {SplitFormat::Bmp, SplitFormat::Jpeg}) {
        SplitOptions plain = Options(gif, Folder("plain"), format);
        SplitOptions keyed = Options(gif, Folder("keyed"), format);
        keyed.WhiteTransparent = true;
        SplitGif(plain, {});
        SplitGif(keyed, {});
        for (const char* name : {"anim_1", "anim_2"}) {
            const std::string file = std::string(name) + (format == SplitFormat::Bmp ? ".bmp" : ".jpg");
            EXPECT_EQ(ReadBytes(plain.Folder + file), ReadBytes(keyed.Folder + file)) << file;
        }
    }
    EXPECT_EQ(QImage(QString::fromStdString(m_Dir.File("plain/anim_2.jpg"))).size(), QSize(20, 20));
}

TEST_F(SplitRun, EncodingThreadsWriteTheSameFiles) {
    const std::string gif = Gif(Placement());
    for (const SplitFormat format : {SplitFormat::Bmp, SplitFormat::Jpeg, SplitFormat::Png}) {
        const std::string tag = std::to_string(static_cast<int>(format));
        SplitOptions one = Options(gif, Folder("one" + tag), format);
        SplitOptions three = Options(gif, Folder("three" + tag), format);
        one.AsStored = three.AsStored = false;
        three.EncodeThreads = 3;
        SplitGif(one, {});
        SplitGif(three, {});
        ASSERT_EQ(Names(one.Folder), Names(three.Folder));
        for (const std::string& name : Names(one.Folder))
            EXPECT_EQ(ReadBytes(one.Folder + name), ReadBytes(three.Folder + name)) << tag << " " << name;
    }
}

TEST_F(SplitRun, GifWithoutFramesReportsZero) {
    const std::string folder = Folder("out");
    Recorder recorder;
    const SplitResult result = SplitGif(Options(Gif(GifBuilder().Screen(4, 4).Build()), folder), recorder.Hooks());
    EXPECT_EQ(result.FrameCount, 0);
    EXPECT_EQ(result.AverageDelayMs, 0);
    EXPECT_EQ(result.Summary, "共0个图片 帧速率:0毫秒");
    EXPECT_EQ(Names(folder), std::set<std::string>{"log.txt"});
    EXPECT_EQ(recorder.Events, (std::vector<std::string>{"box:分解完毕!|提示", "status:分解完毕,共0个图片 帧速率:0毫秒"}));
}

TEST_F(SplitRun, NotAGifWritesNothing) {
    const std::string folder = Folder("out");
    Recorder recorder;
    try {
        SplitGif(Options(Gif(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}), folder), recorder.Hooks());
        ADD_FAILURE() << "split a file that is not a GIF";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Invalid GIF signature");
    }
    EXPECT_TRUE(Names(folder).empty());
    EXPECT_TRUE(recorder.Events.empty());

    // A folder given as the GIF fails by name instead of reading as nothing.
    EXPECT_THROW(SplitGif(Options(folder, folder), {}), EFOpenError);
}

TEST_F(SplitRun, UnwritableFolderStopsAtTheFirstPictureWithItsPath) {
    const std::string gif = Gif(Animation(5));
    WriteBytes(m_Dir.File("file"), {0});
    const std::string folder = m_Dir.File("file") + "/";
    for (const int threads : {1, 2}) {
        Recorder recorder;
        SplitOptions options = Options(gif, folder, SplitFormat::Png);
        options.EncodeThreads = threads;
        try {
            SplitGif(options, recorder.Hooks());
            ADD_FAILURE() << "wrote into a file";
        } catch (const EFCreateError& e) {
            EXPECT_NE(e.Message().find(folder + "anim_1.png"), std::string::npos) << e.Message();
        }
        if (threads == 1) {
            EXPECT_EQ(recorder.Events, (std::vector<std::string>{"status:共5个图片,正在处理第1个,请少等...", "pump"}));
        }
        for (const std::string& event : recorder.Events) EXPECT_EQ(event.find("box:"), std::string::npos);
    }
}

// A picture that cannot be stored whole (a full disk, here a file-size limit) ends the run: it
// leaves nothing under its name, the pictures before it stay complete, and the message names the
// file and the system's reason.
TEST_F(SplitRun, AFullDiskStopsTheRunWithoutAHalfWrittenPicture) {
    const std::string gif = Gif(GifBuilder()
                                    .Screen(100, 80)
                                    .GlobalTable(kTable)
                                    .Frame(FramePlan(2, 1, {0, 1}))
                                    .Frame(FramePlan(100, 80, Bytes(8000, 2)))
                                    .Frame(FramePlan(2, 1, {1, 0}))
                                    .Build());
    for (const int threads : {1, 2}) {
        const std::string folder = Folder("out" + std::to_string(threads));
        SplitOptions options = Options(gif, folder);
        options.EncodeThreads = threads;
        std::string message;
        {
            const FileSizeLimit limit(10000);
            try {
                SplitGif(options, {});
            } catch (const EStreamError& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, "Cannot write file \"" + folder + "anim_2.bmp\". File too large");
        // With two coders the third picture may be finished before the second one's failure is
        // known: it is whole then. The failed one never shows, nor does a temporary file.
        std::set<std::string> names = Names(folder);
        if (threads == 2 && names.erase("anim_3.bmp") == 1) {
            EXPECT_EQ(ReadBmp(folder + "anim_3.bmp")->PixelColor(0, 0), kGreen);
        }
        EXPECT_EQ(names, std::set<std::string>{"anim_1.bmp"}) << threads << " threads";
        EXPECT_EQ(ReadBmp(folder + "anim_1.bmp")->PixelColor(1, 0), kGreen);
    }
}

// Frames that declare more pixels than their data gives: the pictures have the declared size, the
// pixels the data did not reach show the fill's colour, and the frames are read row by row
// without being made whole (the decoder's and the savers' own tests check that).
TEST_F(SplitRun, FramesLargerThanTheirDataGiveWholePicturesOfTheirFill) {
    const int width = 2000, height = 1500;
    const Bytes gif = GifBuilder()
                          .Screen(width, height)
                          .GlobalTable(kTable)
                          // Four pixels of data: blue, green, blue, red; the rest index 0, red.
                          .Descriptor(0, 0, width, height)
                          .Raw(test_support::ImageData(2, test_support::LzwCodes({2, 1, 2, 0}, 2)))
                          // Transparent index 3 (white) fills a frame without data but for its
                          // first pixel: codes read past the terminator are zero bits, and the
                          // first code after a clear is a pixel as it stands (red).
                          .Control(0x01, 0, 3)
                          .Descriptor(0, 0, width, height)
                          .Raw({2, 0})
                          // Interlaced, one row of green: row 0; row 8 starts blue; the rest red.
                          .Descriptor(0, 0, width, height, 0x40)
                          .Raw(test_support::ImageData(2, test_support::LzwCodes(
                                                               [&] {
                                                                   Bytes rows(static_cast<size_t>(width) + 2, 1);
                                                                   rows[static_cast<size_t>(width)] = 2;
                                                                   rows[static_cast<size_t>(width) + 1] = 2;
                                                                   return rows;
                                                               }(),
                                                               2)))
                          .Build();
    const std::string path = Gif(gif);
    for (SplitFormat format : {SplitFormat::Bmp, SplitFormat::Png}) {
        const std::string folder = Folder(format == SplitFormat::Bmp ? "bmp" : "png");
        SplitGif(Options(path, folder, format), {});
        const char* extension = format == SplitFormat::Bmp ? ".bmp" : ".png";
        std::vector<QImage> pictures;
        for (int i = 1; i <= 3; ++i) {
            pictures.push_back(QImage(QString::fromStdString(folder + "anim_" + std::to_string(i) + extension))
                                   .convertToFormat(QImage::Format_RGB32));
            ASSERT_EQ(pictures.back().size(), QSize(width, height)) << i;
        }
        const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 128, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
        EXPECT_EQ(pictures[0].pixel(0, 0), blue);
        EXPECT_EQ(pictures[0].pixel(1, 0), green);
        EXPECT_EQ(pictures[0].pixel(2, 0), blue);
        EXPECT_EQ(pictures[0].pixel(3, 0), red);
        EXPECT_EQ(pictures[0].pixel(width - 1, height - 1), red);
        EXPECT_EQ(pictures[1].pixel(0, 0), red);
        EXPECT_EQ(pictures[1].pixel(1, 0), white);
        EXPECT_EQ(pictures[1].pixel(width - 1, height - 1), white);
        EXPECT_EQ(pictures[2].pixel(width - 1, 0), green);
        EXPECT_EQ(pictures[2].pixel(0, 8), blue);
        EXPECT_EQ(pictures[2].pixel(1, 8), blue);
        EXPECT_EQ(pictures[2].pixel(2, 8), red);
        EXPECT_EQ(pictures[2].pixel(0, 1), red);
        EXPECT_EQ(pictures[2].pixel(0, 4), red);
    }
}

// A link planted at a picture's name or at the log's is replaced; what it points at is untouched.
TEST_F(SplitRun, LinksAtOutputNamesAreReplacedNotFollowed) {
    const std::string folder = Folder("out");
    WriteBytes(m_Dir.File("precious"), {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(m_Dir.File("precious"), folder + "anim_1.bmp");
    std::filesystem::create_symlink(m_Dir.File("precious"), folder + "log.txt");
    SplitGif(Options(Gif(Animation(1)), folder), {});
    EXPECT_EQ(ReadBytes(m_Dir.File("precious")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "anim_1.bmp"));
    EXPECT_EQ(ReadBmp(folder + "anim_1.bmp")->PixelColor(0, 0), kRed);
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "log.txt"));
}

// The base name comes from the GIF's own file name; separators in it never lead elsewhere.
TEST_F(SplitRun, NamesStayInTheChosenFolder) {
    std::filesystem::create_directory(m_Dir.File("src"));
    const std::string folder = Folder("out");
    const std::pair<std::string, std::string> cases[] = {
        {"src/..\\..\\evil.gif", "evil_1.bmp"}, {"src/..gif", "._1.bmp"}, {"src/...gif", ".._1.bmp"}};
    for (const auto& [name, picture] : cases) {
        SplitGif(Options(Gif(Animation(1), name), folder), {});
        EXPECT_TRUE(std::filesystem::exists(folder + picture)) << name;
    }
    EXPECT_EQ(Names(m_Dir.Path()), (std::set<std::string>{"src", "out"}));
    EXPECT_EQ(Names(folder), (std::set<std::string>{"evil_1.bmp", "._1.bmp", ".._1.bmp", "log.txt"}));
}

// Every cut of a small GIF either fails like the reader does, writing no log, or splits into the
// frames the reader keeps; nothing crashes.
TEST_F(SplitRun, DamagedGifsSplitIntoTheFramesRead) {
    const Bytes whole = GifBuilder()
                            .Screen(6, 4)
                            .GlobalTable(kTable)
                            .Control(0, 7, 0)
                            .Frame(FramePlan(6, 4, Bytes(24, 1)))
                            .Frame(FramePlan(3, 3, {0, 1, 2, 3, 0, 1, 2, 3, 0}).At(1, 1))
                            .Frame(FramePlan(6, 4, Bytes(24, 2)))
                            .Build();
    int splits = 0;
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        const std::string folder = Folder("cut" + std::to_string(cut));
        const std::string gif = Gif(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), "cut.gif");
        SplitOptions options = Options(gif, folder, SplitFormat::Png);
        options.AsStored = false;
        try {
            const SplitResult result = SplitGif(options, {});
            EXPECT_EQ(Names(folder).size(), static_cast<size_t>(result.FrameCount) + 1) << "cut at " << cut;
            ++splits;
        } catch (const Exception&) {
            EXPECT_FALSE(std::filesystem::exists(folder + "log.txt")) << "cut at " << cut;
        }
    }
    EXPECT_GT(splits, 0);
    // Without its trailer the GIF still gives all three frames.
    const std::string folder = Folder("untrailed");
    EXPECT_EQ(SplitGif(Options(Gif(Bytes(whole.begin(), whole.end() - 1), "open.gif"), folder), {}).FrameCount, 3);
}

TEST_F(SplitRun, CommandNeedsBothTexts) {
    const std::string gif = Gif(Animation(2));
    const std::string folder = Folder("out");
    Recorder recorder;
    EXPECT_FALSE(RunSplitCommand(Options("", folder), recorder.Hooks()));
    EXPECT_FALSE(RunSplitCommand(Options(gif, ""), recorder.Hooks()));
    EXPECT_TRUE(recorder.Events.empty());
    EXPECT_TRUE(Names(folder).empty());
    ASSERT_TRUE(RunSplitCommand(Options(gif, folder), recorder.Hooks()));
    EXPECT_EQ(Names(folder).size(), 3u);
}

}  // namespace
