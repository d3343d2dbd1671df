/*
 * Tests the toolkit's picture loader: telling kinds apart by their leading bytes, probing sizes,
 * loading pixels into 24-bit bitmaps, and failing with messages that end in the file's path. Each
 * test writes its own files into a TempDir, using the PictureFiles writers or bytes built in
 * place, then calls RecognisePictureKind, ReadPictureParams, ProbePictureSize or LoadPicture.
 * Results are checked against known colours or against Qt's own decoding of the same file.
 * LoadFailure and ProbeFailure turn an EToolkitError into its message, so outcomes compare as
 * strings. One test forks a child process to measure peak memory.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "PictureFiles.h"
#include "platform/Palette.h"
#include "toolkit/Errors.h"
#include "toolkit/Picture.h"
#include "toolkit/QtBridge.h"

using namespace test_files;

namespace {

// kDarkBlue and kYellow serve the palette tests; red, green and blue also fill GIF tables and the
// expected pixels.
constexpr TColor kDarkBlue = MakeColor(0, 0, 128);
constexpr TColor kYellow = MakeColor(255, 255, 0);
constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kGreen = MakeColor(0, 255, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);

// Gives the EToolkitError message, or "loaded" when LoadPicture returns normally; any other
// exception type escapes and fails the calling test.
std::string LoadFailure(const std::string& path) {
    TBitmap picture;
    try {
        LoadPicture(path, picture, TPixelFormat::Bit24);
    } catch (const EToolkitError& e) {
        return e.Message();
    }
    return "loaded";
}

// Same scheme for ProbePictureSize, called with 0 as its second argument; "probed" marks success.
std::string ProbeFailure(const std::string& path) {
    try {
        ProbePictureSize(path, 0);
    } catch (const EToolkitError& e) {
        return e.Message();
    }
    return "probed";
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size check comes first so that text.size() - tail.size() cannot wrap around; an empty
    // tail always matches.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A picture whose 35 pixels all differ: red runs along x, green along y.
TColor GradientColour(int x, int y) {
    // x runs 0..6, so red goes 40..160; y runs 0..4, so green goes 60..160. With blue fixed at 90,
    // no channel passes 255 and every pixel of the 7 x 5 picture has its own colour.
    return MakeColor(static_cast<uint8_t>(40 + 20 * x), static_cast<uint8_t>(60 + 25 * y), 90);
}

QImage GradientImage() {
    // Format_RGB32 carries no alpha, so Qt's writers see the same opaque colours that the other
    // writers get.
    QImage image(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const TColor c = GradientColour(x, y);
            image.setPixel(x, y, qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
        }
    return image;
}

void WriteGradientPng(const std::string& path) {
    // Colour type 2 at 8 bits: 3 bytes a pixel, 21 bytes a row, which is already whole bytes, so
    // no padding is added.
    PngPicture png{7, 5, 2, 8, {}, {}, {}, false};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const TColor c = GradientColour(x, y);
            png.Rows.insert(png.Rows.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    WritePng(png, path);
}

void WriteGradientGif(const std::string& path) {
    std::vector<TColor> table;
    GifFrame frame{0, 0, 7, 5, {}, -1};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Each pixel's index is the table's size before its colour is added, so the table ends
            // with 35 entries. Indices stay below 256, and the decoded picture must match the
            // gradient exactly.
            frame.Indices.push_back(static_cast<uint8_t>(table.size()));
            table.push_back(GradientColour(x, y));
        }
    WriteBytes(path, GifBytes(7, 5, table, {frame}));
}

void WriteGradientBmp(const std::string& path) {
    TBitmap bitmap;
    // FillBitmap makes the picture 24 bits before filling it, so the BMP writer gets true colours,
    // not indices.
    FillBitmap(bitmap, 7, 5, GradientColour);
    WriteBmp(bitmap, path);
}

struct KindCase {
    const char* Name;
    PictureKind Kind;
    std::function<void(const std::string&)> Write;
    bool Lossy;  // compared with Qt's own decoding of the file instead of the gradient
};

// The table is shared by the load test and the damage test. Even JPEG at quality 100 changes
// colours, so only that entry is marked Lossy.
const KindCase kKindCases[] = {
    {"bmp", PictureKind::Bmp, WriteGradientBmp, false},
    {"ico", PictureKind::Ico, [](const std::string& p) { WriteWithQt(GradientImage(), p, "ico"); }, false},
    {"png", PictureKind::Png, WriteGradientPng, false},
    {"tif", PictureKind::Tiff, [](const std::string& p) { WriteWithQt(GradientImage(), p, "tiff"); }, false},
    {"jpg", PictureKind::Jpeg, [](const std::string& p) { WriteWithQt(GradientImage(), p, "jpeg", 100); }, true},
    {"gif", PictureKind::Gif, WriteGradientGif, false},
};

}  // namespace

TEST(PictureKinds, SignaturesDecideTheKind) {
    struct Case {
        std::vector<uint8_t> Head;
        PictureKind Kind;
    };
    // An EMF head of 44 bytes: 1 in the first byte and the signature at offsets 40 to 43;
    // everything else zero.
    std::vector<uint8_t> emf(44, 0);
    emf[0] = 1;
    emf[40] = 0x20, emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
    // The cases include near misses that must come out Unknown: an icon-like head of type 2, a GIF
    // version other than 87a or 89a, plain text, and an empty head.
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PictureKind::Png},
        {{0xFF, 0xD8, 0xFF, 0xE0}, PictureKind::Jpeg},
        {{'G', 'I', 'F', '8', '7', 'a'}, PictureKind::Gif},
        {{'G', 'I', 'F', '8', '9', 'a'}, PictureKind::Gif},
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, PictureKind::Bmp},
        {{'I', 'I', 42, 0}, PictureKind::Tiff},
        {{'M', 'M', 0, 42}, PictureKind::Tiff},
        {{0, 0, 1, 0, 1, 0}, PictureKind::Ico},
        {{0xD7, 0xCD, 0xC6, 0x9A}, PictureKind::Wmf},
        {{1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PictureKind::Wmf},
        {emf, PictureKind::Emf},
        {{0, 0, 2, 0, 1, 0}, PictureKind::Unknown},  // a cursor
        {{'G', 'I', 'F', '9', '0', 'a'}, PictureKind::Unknown},
        {{'h', 'e', 'l', 'l', 'o'}, PictureKind::Unknown},
        {{}, PictureKind::Unknown},
    };
    // PrintToString puts the failing head into the message, because the cases have no names.
    for (const Case& c : cases) EXPECT_EQ(RecognisePictureKind(c.Head), c.Kind) << testing::PrintToString(c.Head);
}

TEST(PictureLoading, EveryKindProbesAndLoadsItsPixels) {
    TempDir dir;
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(std::string("picture.") + c.Name);
        c.Write(path);
        // An ASSERT inside the loop returns from the whole test, so the kinds after a failing one
        // go unchecked.
        const auto params = ReadPictureParams(path);
        ASSERT_TRUE(params);
        EXPECT_EQ(params->Kind, c.Kind);
        // The probe must agree with the size the loader produces below.
        EXPECT_EQ(ProbePictureSize(path), (PictureSize{7, 5}));

        TBitmap picture;
        LoadPicture(path, picture, TPixelFormat::Bit24);
        ASSERT_EQ(picture.Width(), 7);
        ASSERT_EQ(picture.Height(), 5);
        EXPECT_EQ(picture.PixelFormat(), TPixelFormat::Bit24);
        // Qt decodes the same file independently; its pixels are used only for the lossy kind.
        const QImage decodedByQt(QString::fromStdString(path));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const QRgb qt = decodedByQt.pixel(x, y);
                // For JPEG the expected colour is whatever Qt decoded, because the loader and Qt
                // should agree after lossy coding; every other kind must give back the exact
                // gradient.
                const TColor want = c.Lossy ? MakeColor(qRed(qt), qGreen(qt), qBlue(qt)) : GradientColour(x, y);
                EXPECT_EQ(picture.PixelColor(x, y), want) << x << "," << y;
            }
    }
}

// A GIF whose screen has no height takes its first frame's extent, found past the stray zero
// bytes and the extensions the reader passes over: the probe and the picture agree.
TEST(PictureLoading, AGifWithoutAScreenSizeProbesAtTheExtentItLoadsAt) {
    TempDir dir;
    // Image descriptor: left 1, top 0, width 3, height 2, no local table, LZW minimum code size 2,
    // one data block of 2 bytes, then the block terminator. The frame reaches x = 1 + 3 = 4.
    const std::vector<uint8_t> frame{0x2C, 1, 0, 0, 0, 3, 0, 2, 0, 0, 2, 2, 0x4C, 0x01, 0};
    // Screen width 4 and height 0; flags 0x80 give a global table of 2 entries, black then white,
    // followed by background 0 and aspect 0.
    std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 4, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    gif.insert(gif.end(), {0, 0, 0, 0x21, 0xFE, 2, 'h', 'i', 0});  // zeros, then a comment
    gif.insert(gif.end(), frame.begin(), frame.end());
    // 0x3B is the GIF trailer.
    gif.push_back(0x3B);
    WriteBytes(dir.File("noheight.gif"), gif);
    const auto params = ReadPictureParams(dir.File("noheight.gif"));
    ASSERT_TRUE(params);
    // Width 4 equals the frame's left plus its width, and height 2 is its top plus its height: the
    // extent the loader takes when the screen gives none.
    EXPECT_EQ(params->Width, 4);
    EXPECT_EQ(params->Height, 2);
    TBitmap picture;
    LoadPicture(dir.File("noheight.gif"), picture, TPixelFormat::Bit24);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 2);

    // Found by fuzzing: a screen 1027 wide and 0 high, then blocks that the probe cannot pass over
    // to a frame, while the reader, mending them, takes a 7556 x 31361 frame for the first. The
    // picture follows the probe: no frame, no picture (it was 736 MB).
    const std::string damaged =
        "47494638396103040000810000000008ffffffff00000000ff21ff0b4e4554534341504500000021f904090a0001002c"
        "000000000400030000022b05841dff21ff0b4e455453434150450c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c"
        "0c0c0c0c0c0c0c0c0c0c0c0c000060400005aeb10c0c0c0c0c0c0c0c0c0c0c0c0c0c0c2f6c6962746966662e736f0c0c"
        "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c"
        "0c0c0c0c322c30030100000021f904090a0001002c000000000004000300000205841d817a500021f9040d0a0000002c"
        "03002105fe68052100fe056a656c6c6f003b";
    std::vector<uint8_t> bytes;
    // Two hex digits make each byte; a trailing odd digit would be dropped by the i + 1 bound.
    for (size_t i = 0; i + 1 < damaged.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(damaged.substr(i, 2), nullptr, 16)));
    WriteBytes(dir.File("damaged.gif"), bytes);
    const std::string failure = LoadFailure(dir.File("damaged.gif"));
    // Only the path inside the message is checked. A successful load returns "loaded", which lacks
    // the path, so the test fails then.
    EXPECT_NE(failure.find(dir.File("damaged.gif")), std::string::npos) << failure;
}

TEST(PictureLoading, RunLengthBmpIsDrawnStraightIntoItsPixels) {
    TempDir dir;
    // 62 is the pixel data offset: 14 file header + 40 information header + 8 bytes of colour
    // table. 70 adds the 8 bytes of runs.
    std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                                // Information header: 2 x 2, 8 bits, run-length coded, 2 colours.
                                40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 8, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                // Colour table: red, blue.
                                0, 0, 255, 0, 255, 0, 0, 0,
                                // Runs, bottom row first: two of 0, end of line, two of 1, end of picture.
                                2, 0, 0, 0, 2, 1, 0, 1};
    // Colour table entries are stored blue, green, red, reserved, so entry 0 is red and entry 1 is
    // blue.
    WriteBytes(dir.File("runs.bmp"), bmp);
    TBitmap picture;
    LoadPicture(dir.File("runs.bmp"), picture);
    ASSERT_EQ(picture.Width(), 2);
    ASSERT_EQ(picture.Height(), 2);
    // The file lists its bottom row first, so row 0 at the top holds the second line's runs of
    // index 1, blue, and row 1 holds red.
    EXPECT_EQ(picture.PixelColor(0, 0), kBlue);
    EXPECT_EQ(picture.PixelColor(1, 0), kBlue);
    EXPECT_EQ(picture.PixelColor(0, 1), kRed);
    EXPECT_EQ(picture.PixelColor(1, 1), kRed);
}

// Run-length coded BMPs of 8 and 4 bits, made of random runs, literals, moves and line ends within
// the picture: the pixels coded against Qt's reader of the same files; those the coding skips, which
// Qt leaves undefined, show index 0.
TEST(PictureLoading, RunLengthBmpsMatchAnIndependentReader) {
    TempDir dir;
    // A fixed seed makes every run reproduce the same 24 files.
    std::mt19937 random(11);
    for (const bool fourBits : {false, true}) {
        for (int round = 0; round < 12; ++round) {
            const int width = 13, height = 9;
            const int colours = fourBits ? 16 : 256;
            std::vector<uint8_t> codes;
            // One flag a pixel, in the file's own row order, telling whether some code wrote that
            // pixel.
            std::vector<bool> coded(static_cast<size_t>(width) * height);  // bottom row first
            int x = 0, y = 0;
            const auto mark = [&](int count) {
                // Marks count pixels from the current x on row y. Callers keep count within room,
                // so the marks stay inside the row.
                for (int i = 0; i < count; ++i) coded[static_cast<size_t>(y) * width + x + i] = true;
            };
            const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
            while (y < height) {
                const int room = width - x;
                const int kind = pick(5);
                // A full row must end the line, since no code may run past the right edge;
                // otherwise kind 0 ends the line early and leaves the rest of the row uncoded.
                if (room == 0 || kind == 0) {
                    codes.insert(codes.end(), {0, 0});  // end of line
                    x = 0;
                    ++y;
                } else if (kind == 1 && y + 1 < height) {
                    const int right = pick(room), up = pick(std::min(2, height - 1 - y) + 1);
                    codes.insert(codes.end(), {0, 2, static_cast<uint8_t>(right), static_cast<uint8_t>(up)});
                    x += right;
                    y += up;
                } else if (kind == 2 && room >= 3) {
                    const int count = 3 + pick(room - 2);
                    codes.insert(codes.end(), {0, static_cast<uint8_t>(count)});
                    // At 4 bits two indices share a byte: a count of 5 takes 3 bytes plus 1 byte
                    // of padding, since absolute data is padded to an even length.
                    const int bytes = fourBits ? (count + 1) / 2 : count;
                    // Any byte is two valid 4-bit indices; at 8 bits the index is kept below the
                    // table's 256 entries.
                    for (int i = 0; i < bytes; ++i) codes.push_back(static_cast<uint8_t>(fourBits ? pick(256) : pick(colours)));
                    if (bytes % 2) codes.push_back(0);
                    mark(count);
                    x += count;
                } else {
                    // An encoded run of 1 to room pixels; at 4 bits its byte gives two indices
                    // that alternate along the run.
                    const int count = 1 + pick(room);
                    codes.insert(codes.end(), {static_cast<uint8_t>(count), static_cast<uint8_t>(pick(256))});
                    mark(count);
                    x += count;
                }
                // Rounds 3, 7 and 11 stop when the middle row is reached, so the end-of-picture
                // code leaves the rest of the picture uncoded.
                if (round % 4 == 3 && y == height / 2) break;  // ended early: the rest is skipped
            }
            codes.insert(codes.end(), {0, 1});
            // 4 bytes an entry: 64 bytes for 16 colours, 1024 for 256.
            const uint32_t tableBytes = 4u * colours;
            // Pixel data starts after both headers and the table: 118 bytes at 4 bits, 1078 at 8
            // bits.
            const uint32_t offset = 14 + 40 + tableBytes;
            std::vector<uint8_t> bmp = {'B', 'M'};
            const auto put32 = [&](uint32_t v) {
                for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
            };
            const auto put16 = [&](uint16_t v) { bmp.insert(bmp.end(), {uint8_t(v), uint8_t(v >> 8)}); };
            put32(offset + static_cast<uint32_t>(codes.size()));
            put32(0);
            put32(offset);
            // Compression 2 is run-length coding of 4-bit indices and 1 of 8-bit indices; the two
            // must not be swapped.
            put32(40), put32(width), put32(height), put16(1), put16(fourBits ? 4 : 8), put32(fourBits ? 2 : 1);
            // Image size is the code length; 2835 pixels per metre on both axes; the colours used
            // fill the whole table.
            put32(static_cast<uint32_t>(codes.size())), put32(2835), put32(2835), put32(colours), put32(0);
            std::vector<uint32_t> table;
            // Random 24-bit entries, written little-endian, so the file holds blue, green, red and
            // a zero byte.
            for (int i = 0; i < colours; ++i) table.push_back(static_cast<uint32_t>(random()) & 0xFFFFFF);
            for (const uint32_t entry : table) put32(entry);
            bmp.insert(bmp.end(), codes.begin(), codes.end());
            const std::string path = dir.File("runs" + std::to_string(round) + ".bmp");
            WriteBytes(path, bmp);

            QImage expected;
            // Qt reads from memory the same bytes that were written to the file.
            ASSERT_TRUE(expected.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP"));
            expected = expected.convertToFormat(QImage::Format_RGB32);
            TBitmap picture;
            LoadPicture(path, picture);
            ASSERT_EQ(picture.Width(), width);
            ASSERT_EQ(picture.Height(), height);
            // Uncoded pixels must show table entry 0, whose red sits in bits 16 to 23.
            const QRgb skipped = qRgb((table[0] >> 16) & 0xFF, (table[0] >> 8) & 0xFF, table[0] & 0xFF);
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px) {
                    // Qt leaves what it skips undefined: only the coded pixels are its to judge.
                    const QRgb colour = coded[static_cast<size_t>(height - 1 - py) * width + px]
                                            ? expected.pixel(px, py)
                                            : skipped;
                    ASSERT_EQ(picture.PixelColor(px, py), MakeColor(qRed(colour), qGreen(colour), qBlue(colour)))
                        << (fourBits ? "4" : "8") << " bits, round " << round << ", pixel " << px << "," << py;
                }
        }
    }
}

TEST(PictureLoading, TransparencyIsComposedOntoWhite) {
    TempDir dir;
    // RGBA: a fully transparent coloured background, an opaque red pixel, a half transparent blue one.
    PngPicture rgba{3, 2, 6, 8, {}, {}, {}, false};
    // Each pixel is 4 bytes of red, green, blue, alpha: row 0 holds a transparent pixel, an opaque
    // red one and a blue one at alpha 128; row 1 is transparent throughout.
    rgba.Rows = {10, 20, 30, 0, 255, 0, 0, 255, 0, 0, 255, 128,
                 10, 20, 30, 0, 10, 20, 30, 0,  10, 20, 30, 0};
    WritePng(rgba, dir.File("rgba.png"));
    // Palette with tRNS: entry 0 fully transparent, interlaced for good measure.
    PngPicture indexed{2, 2, 3, 8, {0, 1, 1, 0}, {kGreen, kRed}, {0}, true};
    WritePng(indexed, dir.File("indexed.png"));

    TBitmap picture;
    LoadPicture(dir.File("rgba.png"), picture);
    // A transparent pixel gives white whatever its stored colour.
    EXPECT_EQ(picture.PixelColor(0, 0), kWhite);
    EXPECT_EQ(picture.PixelColor(1, 0), kRed);
    // 255 x 128 + 255 x 127 for blue; 255 x 127 / 255 rounded for the others.
    EXPECT_EQ(picture.PixelColor(2, 0), MakeColor(127, 127, 255));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.PixelColor(x, 1), kWhite);

    LoadPicture(dir.File("indexed.png"), picture);
    EXPECT_EQ(picture.PixelColor(0, 0), kWhite);
    EXPECT_EQ(picture.PixelColor(1, 0), kRed);
    EXPECT_EQ(picture.PixelColor(0, 1), kRed);
    EXPECT_EQ(picture.PixelColor(1, 1), kWhite);
}

TEST(PictureLoading, OneBitSingleChannelPicturesLoadInBlackAndWhite) {
    TempDir dir;
    // Rows of 4 one-bit indices: 0 1 0 1 and 1 1 0 0 (dark blue 0, yellow 1).
    PngPicture oneBit{4, 2, 3, 1, {0x50, 0xC0}, {kDarkBlue, kYellow}, {}, false};
    WritePng(oneBit, dir.File("one-bit.png"));
    // The same picture through our own BMP writer, at 1 bit a pixel, with a two-entry palette.
    TBitmap bmp(4, 2, TPixelFormat::Bit1);
    const TPaletteEntry entries[] = {{0, 0, 128, 0}, {255, 255, 0, 0}};
    bmp.SetPalette(TPalette(entries));
    bmp.ScanLine(0)[0] = 0x50;
    // Each row fits in its first byte; the rest of the row is padding.
    bmp.ScanLine(1)[0] = 0xC0;
    WriteBmp(bmp, dir.File("one-bit.bmp"));
    // The same two colours with 8-bit indices keep their colours.
    PngPicture eightBit{4, 2, 3, 8, {0, 1, 0, 1, 1, 1, 0, 0}, {kDarkBlue, kYellow}, {}, false};
    WritePng(eightBit, dir.File("eight-bit.png"));
    // Two dark colours: the darker becomes black and the other white, instead of both black.
    PngPicture twoDark{4, 2, 3, 1, {0x50, 0xC0}, {MakeColor(0x20, 0x40, 0x60), MakeColor(0x12, 0x34, 0x56)}, {}, false};
    WritePng(twoDark, dir.File("two-dark.png"));

    // For one-bit pictures the darker entry maps to black: dark blue at index 0 becomes black and
    // yellow white.
    const TColor blackWhite[2][4] = {{kBlack, kWhite, kBlack, kWhite}, {kWhite, kWhite, kBlack, kBlack}};
    const TColor colours[2][4] = {{kDarkBlue, kYellow, kDarkBlue, kYellow}, {kYellow, kYellow, kDarkBlue, kDarkBlue}};
    const TColor inverse[2][4] = {{kWhite, kBlack, kWhite, kBlack}, {kBlack, kBlack, kWhite, kWhite}};
    // The arrays decay to pointers, so want[y][x] still indexes the 2 x 4 table.
    for (const auto& [name, want] : {std::pair{"one-bit.png", blackWhite}, std::pair{"one-bit.bmp", blackWhite},
                                     std::pair{"eight-bit.png", colours}, std::pair{"two-dark.png", inverse}}) {
        SCOPED_TRACE(name);
        TBitmap picture;
        LoadPicture(dir.File(name), picture, TPixelFormat::Bit24);
        EXPECT_EQ(picture.PixelFormat(), TPixelFormat::Bit24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(picture.PixelColor(x, y), want[y][x]) << x << "," << y;
    }
}

TEST(PictureLoading, AnimatedGifGivesItsFirstFrameAtItsPlaceOnWhite) {
    TempDir dir;
    // Frame 0: 3 x 2 at (2, 1) with transparent index 2; frame 1 covers the screen in black.
    const GifFrame first{2, 1, 3, 2, {0, 1, 2, 3, 2, 1}, 2};
    const GifFrame second{0, 0, 6, 4, std::vector<uint8_t>(24, 3), -1};
    const std::string path = dir.File("animated.gif");
    WriteBytes(path, GifBytes(6, 4, {kRed, kGreen, kBlue, kBlack}, {first, second}));

    // The probe gives the logical screen, not the first frame's 3 x 2.
    EXPECT_EQ(ProbePictureSize(path), (PictureSize{6, 4}));
    TBitmap picture;
    // The second frame would paint the whole screen black; every pixel checked below proves it is
    // not drawn.
    LoadPicture(path, picture);
    ASSERT_EQ(picture.Width(), 6);
    ASSERT_EQ(picture.Height(), 4);
    const TColor W = kWhite;
    const TColor want[4][6] = {
        {W, W, W, W, W, W},
        {W, W, kRed, kGreen, W, W},
        {W, W, kBlack, W, kGreen, W},
        {W, W, W, W, W, W},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(picture.PixelColor(x, y), want[y][x]) << x << "," << y;
}

TEST(PictureLoading, FilesThatAreNotPicturesGiveThePartMessagesWithThePath) {
    TempDir dir;
    const std::string missing = dir.File("missing.png");
    // A missing file and a folder each give one message from the probe and another from the
    // loader, both followed by the path.
    EXPECT_EQ(ProbeFailure(missing), "图像信息获取失败!" + missing);
    EXPECT_EQ(LoadFailure(missing), "获取图像参数失败!" + missing);
    EXPECT_EQ(ProbeFailure(dir.Path()), "图像信息获取失败!" + dir.Path());
    EXPECT_EQ(LoadFailure(dir.Path()), "获取图像参数失败!" + dir.Path());

    // The extension is not what decides the kind: text named .png and an empty .jpg both load as
    // unknown kinds.
    for (const char* name : {"notes.png", "empty.jpg"}) {
        const std::string path = dir.File(name);
        WriteBytes(path, name == std::string("notes.png") ? std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}
                                                            : std::vector<uint8_t>{});
        EXPECT_EQ(LoadFailure(path), "未知的图片类型!" + path);
        EXPECT_EQ(ProbeFailure(path), "图像信息获取失败!" + path);
    }
}

TEST(PictureLoading, MetafilesAreProbedFromTheirHeadersAndDrawnAtThatSize) {
    TempDir dir;
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        PictureSize Size;
    };
    // Sizes at 96 pixels an inch. 1440 x 720 units at 1440 an inch is 1 x 0.5 inch, so 96 x 48.
    // 2540 x 1270 hundredths of a millimetre is also 1 x 0.5 inch, so 96 x 48. A bare WMF's window
    // of 200 x 100 is taken as pixels.
    const Case cases[] = {
        {"placeable.wmf", PlaceableWmf(0, 0, 1440, 720, 1440), {96, 48}},
        {"bare.wmf", BareWmf(200, 100), {200, 100}},
        {"picture.emf", Emf(0, 0, 2540, 1270), {96, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.Name);
        WriteBytes(path, c.Bytes);
        EXPECT_EQ(ProbePictureSize(path), c.Size);
        // Nothing but the end record: a white picture of the header's size.
        TBitmap picture;
        LoadPicture(path, picture);
        EXPECT_EQ(picture.Width(), c.Size.Width);
        EXPECT_EQ(picture.Height(), c.Size.Height);
        // Only the centre pixel is checked.
        EXPECT_EQ(picture.PixelColor(c.Size.Width / 2, c.Size.Height / 2), kWhite);
    }
}

// PNG files that claim far more than they hold fail as damaged without taking the memory they
// declare; each is loaded in a child process whose peak memory tells.
TEST(PictureLoading, PngClaimsBeyondTheDataAreRefusedBeforeAllocating) {
    TempDir dir;
    // Big-endian length, type, data, and a zero checksum. The length is passed apart from the
    // data, so a chunk can claim more bytes than it holds.
    const auto chunk = [](const char* type, std::vector<uint8_t> data, uint32_t length) {
        std::vector<uint8_t> bytes{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                   static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), {0, 0, 0, 0});  // the checksum is never reached
        return bytes;
    };
    const auto png = [&](uint32_t width, uint32_t height, const std::vector<uint8_t>& after) {
        std::vector<uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        // IHDR: width, height, 8 bits, colour type 2 (RGB), then zero compression, filter and
        // interlace bytes.
        const std::vector<uint8_t> header = chunk(
            "IHDR",
            {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16), static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(width), static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
             static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), 8, 2, 0, 0, 0},
            13);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), after.begin(), after.end());
        return bytes;
    };
    // A text chunk that claims 2 GB, and a picture of 1 x 268435456 pixels whose data stops at once.
    WriteBytes(dir.File("text.png"), png(8, 8, chunk("zTXt", {'k', 0, 0, 'x', 'x'}, 0x7FFFFF00)));
    // 268435456 rows of one RGB pixel each: 4 bytes a row with the filter byte, 1 GiB, after only
    // 3 bytes of compressed data.
    WriteBytes(dir.File("tall.png"), png(1, 268435456, chunk("IDAT", {0x78, 0x9C, 0x63}, 3)));
    for (const char* name : {"text.png", "tall.png"}) {
        const std::string path = dir.File(name);
        // The child process keeps each load's memory peak and any crash apart from the test
        // process.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto peakKilobytes = [] {
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                // ru_maxrss is the peak resident size, which Linux gives in kilobytes; it never
                // falls, so a difference measures growth.
                return usage.ru_maxrss;
            };
            const long before = peakKilobytes();
            // Stays 3 if LoadPicture returns normally.
            int status = 3;
            try {
                TBitmap picture;
                LoadPicture(path, picture);
            } catch (const EToolkitError& e) {
                // Only the GenericError message followed by the path counts as the expected
                // failure.
                status = std::string(e.what()) == "Gdiplus Error: GenericError\r\n" + path ? 0 : 1;
            } catch (...) {
                status = 2;
            }
            // More than 256 MB of growth counts as taking the declared memory, even with the right
            // message.
            if (status == 0 && peakKilobytes() - before > 256 * 1024) status = 4;
            // _exit ends the child without running the test framework's exit handlers or
            // destructors shared with the parent.
            _exit(status);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A crash or kill shows up as a signal, not as an exit status.
        ASSERT_TRUE(WIFEXITED(status)) << name << ": ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": 1 other message, 2 other failure, 3 loaded, 4 memory";
    }
}

TEST(PictureLoading, HostileHeadersAreRefusedBeforeDecoding) {
    TempDir dir;
    const std::string outOfMemory = "Gdiplus Error: OutOfMemory\r\n";

    // A BMP whose header promises more rows than the file holds, then one far too large.
    TBitmap bitmap(10, 10, TPixelFormat::Bit24);
    WriteBmp(bitmap, dir.File("small.bmp"));
    std::vector<uint8_t> bmp = ReadBytes(dir.File("small.bmp"));
    // Bytes 22 and 23 are the low half of the height in the information header; 0x03E8 is 1000
    // rows, with data for only 10.
    bmp[22] = 0xE8, bmp[23] = 0x03;  // height 1000
    WriteBytes(dir.File("tall.bmp"), bmp);
    // A shortfall in the data gives GenericError; the size is small enough to be allocated.
    EXPECT_EQ(LoadFailure(dir.File("tall.bmp")), "Gdiplus Error: GenericError\r\n" + dir.File("tall.bmp"));
    // Bytes 18 and 19 are the low half of the width; 0x7530 is 30000. At 3 bytes a pixel that is
    // about 2.7 GB, so memory is refused first.
    bmp[18] = 0x30, bmp[19] = 0x75, bmp[22] = 0x30, bmp[23] = 0x75;  // 30000 x 30000
    WriteBytes(dir.File("huge.bmp"), bmp);
    EXPECT_EQ(LoadFailure(dir.File("huge.bmp")), outOfMemory + dir.File("huge.bmp"));

    // A PNG header of 20000 x 20000 pixels with no data behind it.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    WriteBytes(dir.File("huge.png"), png);
    EXPECT_EQ(LoadFailure(dir.File("huge.png")), outOfMemory + dir.File("huge.png"));
    // The probe still reports the size, because the header alone is enough for it.
    EXPECT_EQ(ProbePictureSize(dir.File("huge.png")), (PictureSize{20000, 20000}));

    // A TIFF of 100000 x 100000 pixels: header, then one directory of 8 entries.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
    const auto entry = [&](int tag, int type, uint32_t value) {
        // Tag, type, a count of 1, and the value in the entry's last 4 bytes.
        const uint8_t bytes[12] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(type), 0,
                                   1, 0, 0, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        tiff.insert(tiff.end(), bytes, bytes + 12);
    };
    entry(256, 4, 100000);  // width
    entry(257, 4, 100000);  // height
    entry(258, 3, 8);       // bits per sample
    entry(259, 3, 1);       // no compression
    entry(262, 3, 1);       // black is zero
    entry(273, 4, 200);     // strip offset
    entry(278, 4, 100000);  // rows per strip
    entry(279, 4, 16);      // strip byte count
    // Next directory offset 0: no more directories.
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    WriteBytes(dir.File("huge.tif"), tiff);
    const std::string tiffFailure = LoadFailure(dir.File("huge.tif"));
    // The loader may refuse by memory or fail reading the parameters; either message with the path
    // passes.
    EXPECT_TRUE(tiffFailure == outOfMemory + dir.File("huge.tif") ||
                tiffFailure == "获取图像参数失败!" + dir.File("huge.tif"))
        << tiffFailure;

    // A GIF with a logical screen and no frame at all.
    const std::string empty = dir.File("empty.gif");
    // A screen and table with no frame: loading fails with the frame index message and the path.
    WriteBytes(empty, GifBytes(4, 4, {kRed, kGreen}, {}));
    EXPECT_EQ(LoadFailure(empty), "文件中图片序号不能大于或等于0\r\n" + empty);
}

TEST(PictureLoading, FilesCutShortFailWithThePathAndNeverCrash) {
    TempDir dir;
    WriteGradientPng(dir.File("whole.png"));
    WriteWithQt(GradientImage(), dir.File("whole.jpg"), "jpeg", 90);
    WriteGradientGif(dir.File("whole.gif"));
    WriteGradientBmp(dir.File("whole.bmp"));
    WriteWithQt(GradientImage(), dir.File("whole.tif"), "tiff");
    WriteWithQt(GradientImage(), dir.File("whole.ico"), "ico");

    // How many bytes may go missing at the end while the picture still loads whole: the PNG's end
    // chunk and the JPEG's end marker are not needed; a GIF keeps the frames read before the cut.
    struct Case {
        const char* Name;
        size_t Spare;
    };
    // Spare bytes: the PNG's end chunk is 12 bytes (length, type, checksum) and the JPEG's end
    // marker is 2; the others need every byte.
    for (const Case c : {Case{"png", 12}, Case{"jpg", 2}, Case{"bmp", 0}, Case{"tif", 0}, Case{"ico", 0}}) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> whole = ReadBytes(dir.File(std::string("whole.") + c.Name));
        const std::string path = dir.File(std::string("cut.") + c.Name);
        // Every prefix is tried, from the empty file up to one byte short of whole.
        for (size_t size = 0; size < whole.size(); ++size) {
            WriteBytes(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)});
            const std::string failure = LoadFailure(path);
            // A cut that reaches further than the spare bytes must fail and name the path.
            if (size + c.Spare < whole.size()) {
                EXPECT_TRUE(EndsWith(failure, path)) << size << ": " << failure;
            } else if (failure == "loaded") {
                TBitmap picture;
                LoadPicture(path, picture);
                EXPECT_EQ(picture.Width(), 7);
            }
        }
    }

    const std::vector<uint8_t> gif = ReadBytes(dir.File("whole.gif"));
    const std::string path = dir.File("cut.gif");
    // A GIF prefix may load whatever frames came before the cut, so each size may load or fail.
    for (size_t size = 0; size < gif.size(); ++size) {
        WriteBytes(path, {gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(size)});
        const std::string failure = LoadFailure(path);
        EXPECT_TRUE(failure == "loaded" || EndsWith(failure, path)) << size << ": " << failure;
    }
}

TEST(PictureLoading, DamagedBytesFailWithThePathOrLoadButNeverCrash) {
    TempDir dir;
    for (const auto& c : kKindCases) c.Write(dir.File(std::string("whole.") + c.Name));
    // Seed 77 makes the damaged files reproducible.
    std::mt19937 random(77);
    for (const auto& c : kKindCases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> whole = ReadBytes(dir.File(std::string("whole.") + c.Name));
        const std::string path = dir.File(std::string("damaged.") + c.Name);
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bytes = whole;
            // One to four random bytes are overwritten; a position may repeat or keep its value,
            // so a round can leave the file intact and load.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            WriteBytes(path, bytes);
            const std::string failure = LoadFailure(path);
            // Any other exception, or a crash, ends the test; a failure message must carry the
            // path.
            EXPECT_TRUE(failure == "loaded" || EndsWith(failure, path)) << round << ": " << failure;
        }
    }
}
