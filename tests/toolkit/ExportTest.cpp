// Picture export: the BMP layout byte for byte, the PNG chunk list and its key colour, the JPEG
// settings and the reuse of one JPEG object, and every format read back by Qt's decoders.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "support/FileSizeLimit.h"
#include "support/IndexedBitmap.h"
#include "platform/Exceptions.h"
#include "toolkit/Export.h"
#include "toolkit/QtBridge.h"

using namespace test_files;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

struct Chunk {
    std::string Type;
    Bytes Data;
};

// The chunks after the signature, consecutive IDAT chunks merged into one.
std::vector<Chunk> PngChunks(const Bytes& file) {
    static const Bytes kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(file.size() >= 8 && Bytes(file.begin(), file.begin() + 8) == kSignature);
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Be32(&file[at]);
        Chunk chunk{std::string(file.begin() + at + 4, file.begin() + at + 8),
                    Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)};
        at += 12 + length;
        if (chunk.Type == "IDAT" && !chunks.empty() && chunks.back().Type == "IDAT") continue;
        chunks.push_back(chunk);
    }
    return chunks;
}

std::vector<std::string> TypesOf(const std::vector<Chunk>& chunks) {
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.Type);
    return types;
}

// A smooth picture, so that JPEG's error stays small everywhere.
TColor Smooth(int x, int y) {
    return MakeColor(static_cast<uint8_t>(40 + x * 3), static_cast<uint8_t>(200 - y * 2), static_cast<uint8_t>(90 + x + y));
}
// Sharp, different neighbours, so that a row or channel out of place shows.
TColor Busy(int x, int y) {
    return MakeColor(static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 ^ y * 71), static_cast<uint8_t>(x + 200 * (y & 1)));
}

// No two neighbours alike: the PNG's image data stays as large as the picture, several chunks.
TColor Noise(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    h ^= h >> 13;
    return static_cast<TColor>(h & 0xFFFFFF);
}

// Largest difference of any channel between the picture and a decoded file.
int MaxDifference(const TBitmap& picture, const QImage& decoded) {
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor expected = picture.PixelColor(x, y);
            const QRgb got = rgb.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(got) - RedOf(expected)), std::abs(qGreen(got) - GreenOf(expected)),
                              std::abs(qBlue(got) - BlueOf(expected))});
        }
    return worst;
}

TEST(Export, BmpOfThreeByTwoIsSeventyEightBytes) {
    TempDir dir;
    TBitmap picture;
    FillBitmap(picture, 3, 2, [](int x, int y) { return MakeColor(static_cast<uint8_t>(0x10 * (y * 3 + x + 1)), 0xA0, 0x05); });
    SaveAsBmp(picture, dir.File("p.bmp"));
    const Bytes expected{
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,           // header size, width 3, height 2 (bottom-up)
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,          // 1 plane, 24 bits, no compression, 24 pixel bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolution, colours used and important
        // bottom row first, blue green red, padded to 12 bytes
        0x05, 0xA0, 0x40, 0x05, 0xA0, 0x50, 0x05, 0xA0, 0x60, 0, 0, 0,
        0x05, 0xA0, 0x10, 0x05, 0xA0, 0x20, 0x05, 0xA0, 0x30, 0, 0, 0};
    EXPECT_EQ(ReadBytes(dir.File("p.bmp")), expected);
}

TEST(Export, PngChunksAreHeaderKeyDataEnd) {
    TempDir dir;
    TBitmap picture;
    FillBitmap(picture, 5, 3, Busy);
    SaveAsPng(picture, dir.File("plain.png"), false, kWhite);
    SaveAsPng(picture, dir.File("white.png"), true, kWhite);
    SaveAsPng(picture, dir.File("other.png"), true, MakeColor(0x11, 0x22, 0x33));

    const auto plain = PngChunks(ReadBytes(dir.File("plain.png")));
    EXPECT_EQ(TypesOf(plain), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Width 5, height 3, depth 8, truecolour, deflate, filter method 0, not interlaced.
    EXPECT_EQ(plain[0].Data, (Bytes{0, 0, 0, 5, 0, 0, 0, 3, 8, 2, 0, 0, 0}));

    const auto white = PngChunks(ReadBytes(dir.File("white.png")));
    EXPECT_EQ(TypesOf(white), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(white[1].Data, (Bytes{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}));
    // Red, green, blue, whatever the colour value's byte order.
    EXPECT_EQ(PngChunks(ReadBytes(dir.File("other.png")))[1].Data, (Bytes{0x00, 0x11, 0x00, 0x22, 0x00, 0x33}));
}

TEST(Export, WhiteKeyMakesOnlyPureWhiteTransparent) {
    TempDir dir;
    TBitmap picture;
    FillBitmap(picture, 4, 1, [](int x, int) {
        const TColor row[] = {kWhite, MakeColor(254, 255, 255), MakeColor(255, 255, 254), kBlack};
        return row[x];
    });
    SaveAsPng(picture, dir.File("k.png"), true, kWhite);
    const QImage image = QImage(QString::fromStdString(dir.File("k.png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.width(), 4);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 255);
    EXPECT_EQ(image.pixel(1, 0), qRgb(254, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(3, 0)), 255);

    TBitmap allWhite(6, 4, TPixelFormat::Bit24);
    SaveAsPng(allWhite, dir.File("w.png"), true, kWhite);
    const QImage blank = QImage(QString::fromStdString(dir.File("w.png"))).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(qAlpha(blank.pixel(x, y)), 0) << x << "," << y;
}

// Every format read back by an independent decoder: BMP and PNG exactly, JPEG within a tolerance.
// Odd widths give padded BMP rows; an 8-bit picture is saved from its 24-bit form.
TEST(Export, EveryFormatReadsBack) {
    struct Case {
        const char* Name;
        int Width, Height;
        std::function<TColor(int, int)> Colour;
        int Tolerance;  // for JPEG
    };
    const Case cases[] = {
        {"smooth", 64, 48, Smooth, 12},
        {"odd", 33, 17, Smooth, 12},
        {"one pixel", 1, 1, Smooth, 12},
        {"busy", 31, 9, Busy, -1},  // sharp detail: JPEG not compared
        {"noise", 400, 300, Noise, -1},
    };
    TempDir dir;
    TJpegEncoder jpeg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap picture;
        FillBitmap(picture, c.Width, c.Height, c.Colour);
        SaveAsBmp(picture, dir.File("r.bmp"));
        SaveAsPng(picture, dir.File("r.png"), false, kWhite);
        SaveAsJpeg(jpeg, picture, dir.File("r.jpg"));
        for (const char* name : {"r.bmp", "r.png", "r.jpg"}) {
            const QImage image(QString::fromStdString(dir.File(name)));
            ASSERT_EQ(image.size(), QSize(c.Width, c.Height)) << name;
            if (std::string(name) != "r.jpg") {
                EXPECT_EQ(MaxDifference(picture, image), 0) << name;
            } else if (c.Tolerance >= 0) {
                EXPECT_LE(MaxDifference(picture, image), c.Tolerance);
            }
        }
    }

    const auto indexed = test_support::Bitmap8(3, {Busy(1, 2), Busy(7, 3), Busy(4, 4)}, {0, 1, 2, 2, 1, 0});
    TBitmap expected;
    expected.Assign(*indexed);
    expected.SetPixelFormat(TPixelFormat::Bit24);
    SaveAsBmp(*indexed, dir.File("i.bmp"));
    SaveAsPng(*indexed, dir.File("i.png"), false, kWhite);
    EXPECT_EQ(MaxDifference(expected, QImage(QString::fromStdString(dir.File("i.bmp")))), 0);
    EXPECT_EQ(MaxDifference(expected, QImage(QString::fromStdString(dir.File("i.png")))), 0);
    EXPECT_EQ(ReadBytes(dir.File("i.bmp"))[28], 24);  // bits per pixel
}

TEST(Export, TwoJpegsThroughOneObjectHoldOnlyTheirOwnPicture) {
    TempDir dir;
    TJpegEncoder jpeg;
    TBitmap large, small;
    FillBitmap(large, 120, 90, [](int x, int y) { return MakeColor(220, static_cast<uint8_t>(x), static_cast<uint8_t>(y)); });
    FillBitmap(small, 16, 8, [](int x, int) { return MakeColor(10, 30, static_cast<uint8_t>(150 + x)); });
    SaveAsJpeg(jpeg, large, dir.File("a.jpg"));
    SaveAsJpeg(jpeg, small, dir.File("b.jpg"));

    TJpegEncoder fresh;
    const std::span<const uint8_t> alone = fresh.Encode(small);
    EXPECT_EQ(ReadBytes(dir.File("b.jpg")), Bytes(alone.begin(), alone.end()));
    const QImage a(QString::fromStdString(dir.File("a.jpg")));
    const QImage b(QString::fromStdString(dir.File("b.jpg")));
    ASSERT_EQ(a.size(), QSize(120, 90));
    ASSERT_EQ(b.size(), QSize(16, 8));
    EXPECT_LE(MaxDifference(large, a), 12);
    EXPECT_LE(MaxDifference(small, b), 12);
}

// Quality 90 scales the standard tables to 20 %; a baseline frame (SOF0) with three components.
TEST(Export, JpegIsBaselineColourAtQualityNinety) {
    constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    TBitmap picture;
    FillBitmap(picture, 20, 10, Smooth);
    TJpegEncoder jpeg;
    const std::span<const uint8_t> file = jpeg.Encode(picture);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);

    std::vector<int> frameMarkers;
    bool sawLuminance = false;
    for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        const int marker = file[at + 1];
        const size_t length = (size_t{file[at + 2]} << 8) | file[at + 3];
        const uint8_t* body = &file[at + 4];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frameMarkers.push_back(marker);
            EXPECT_EQ(body[0], 8);  // sample precision
            EXPECT_EQ(body[5], 3);  // components
        }
        if (marker == 0xDB && (body[0] & 0x0F) == 0) {
            sawLuminance = true;
            for (int k = 0; k < 64; ++k) {
                const int scaled = std::clamp((kLuminance[kZigzag[k]] * 20 + 50) / 100, 1, 255);
                EXPECT_EQ(body[1 + k], scaled) << "entry " << k;
            }
        }
        if (marker == 0xDA) break;  // the scan follows
        at += 2 + length;
    }
    EXPECT_EQ(frameMarkers, std::vector<int>{0xC0});
    EXPECT_TRUE(sawLuminance);
}

TEST(Export, EmptyPictureGivesAnEmptyFileInEveryFormat) {
    TempDir dir;
    TJpegEncoder jpeg;
    const TBitmap none;
    const TBitmap noRows(5, 0, TPixelFormat::Bit24);
    for (const TBitmap* picture : {&none, &noRows}) {
        for (const char* name : {"e.bmp", "e.jpg", "e.png"}) WriteBytes(dir.File(name), {1, 2, 3});
        SaveAsBmp(*picture, dir.File("e.bmp"));
        SaveAsJpeg(jpeg, *picture, dir.File("e.jpg"));
        SaveAsPng(*picture, dir.File("e.png"), true, kWhite);
        for (const char* name : {"e.bmp", "e.jpg", "e.png"}) EXPECT_TRUE(ReadBytes(dir.File(name)).empty()) << name;
    }
}

TEST(Export, FailuresNameThePathAndLeaveTheJpegObjectUsable) {
    TempDir dir;
    WriteBytes(dir.File("file"), {0});
    const std::string blocked = dir.File("file") + "/p";  // a folder that is a file
    TBitmap picture;
    FillBitmap(picture, 2, 2, Smooth);
    TJpegEncoder jpeg;
    const std::function<void()> saves[] = {
        [&] { SaveAsBmp(picture, blocked + ".bmp"); },
        [&] { SaveAsJpeg(jpeg, picture, blocked + ".jpg"); },
        [&] { SaveAsPng(picture, blocked + ".png", false, kWhite); },
    };
    for (const auto& save : saves) {
        try {
            save();
            ADD_FAILURE() << "saved into a file";
        } catch (const EFCreateError& e) {
            EXPECT_NE(e.Message().find(blocked), std::string::npos) << e.Message();
        }
    }

    // Wider than JPEG allows: libjpeg's failure arrives as an exception, and the object codes the
    // next picture as if nothing had happened.
    TBitmap tooWide(65501, 1, TPixelFormat::Bit24);
    try {
        jpeg.Encode(tooWide);
        ADD_FAILURE() << "coded a picture wider than JPEG allows";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message().rfind("JPEG error: ", 0), 0u) << e.Message();
    }
    SaveAsJpeg(jpeg, picture, dir.File("after.jpg"));
    EXPECT_EQ(QImage(QString::fromStdString(dir.File("after.jpg"))).size(), QSize(2, 2));
}

// Rows made as they are asked for, so that a picture larger than any the savers deflate whole
// is never held by the test either.
class MadeRows : public TPictureRows {
public:
    MadeRows(int width, int height) : m_Width(width), m_Height(height), m_Row(static_cast<size_t>(width) * 3) {}
    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    const uint8_t* Row(int y) override {
        for (int x = 0; x < m_Width; ++x) {
            const TColor c = Colour(x, y);
            m_Row[3 * static_cast<size_t>(x)] = BlueOf(c);
            m_Row[3 * static_cast<size_t>(x) + 1] = GreenOf(c);
            m_Row[3 * static_cast<size_t>(x) + 2] = RedOf(c);
        }
        return m_Row.data();
    }
    // Bands of colour with a noisy column every 64 pixels.
    static TColor Colour(int x, int y) { return x % 64 == 0 ? Noise(x, y) : Busy(x / 16, y / 16); }

private:
    int m_Width, m_Height;
    Bytes m_Row;
};

TEST(Export, PicturesTooLargeToDeflateWholeAreWrittenAsTheirRowsCome) {
    // 3400 x 3400: 34.7 MB of image data, above what is deflated whole.
    const int side = 3400;
    TempDir dir;
    MadeRows rows(side, side);
    SaveAsPng(rows, dir.File("big.png"), false, kWhite);
    SaveAsBmp(rows, dir.File("big.bmp"));
    for (const char* name : {"big.png", "big.bmp"}) {
        SCOPED_TRACE(name);
        const QImage image = QImage(QString::fromStdString(dir.File(name))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        int wrong = 0;
        for (int y = 0; y < side; y += 7) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < side; ++x) {
                const TColor c = MadeRows::Colour(x, y);
                if (line[x] != qRgb(RedOf(c), GreenOf(c), BlueOf(c))) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // A full disk part way: the failure names the file and the reason, and nothing is left.
    {
        const FileSizeLimit limit(1 << 20);
        try {
            SaveAsPng(rows, dir.File("full.png"), false, kWhite);
            ADD_FAILURE() << "wrote past the file-size limit";
        } catch (const EStreamError& e) {
            EXPECT_NE(e.Message().find(dir.File("full.png")), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("File too large"), std::string::npos) << e.Message();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("full.png")));
}

TEST(Export, JpegWrittenToAFileAsItIsCodedHasTheBytesOfTheOneCodedInMemory) {
    TempDir dir;
    TJpegEncoder jpeg;
    TBitmap picture;
    // Larger than one piece of the file's window, several times over.
    FillBitmap(picture, 700, 500, Noise);
    SaveAsJpeg(jpeg, picture, dir.File("n.jpg"));
    const std::span<const uint8_t> inMemory = jpeg.Encode(picture);
    ASSERT_GT(inMemory.size(), size_t{200} << 10);
    EXPECT_EQ(ReadBytes(dir.File("n.jpg")), Bytes(inMemory.begin(), inMemory.end()));

    const FileSizeLimit limit(100000);
    try {
        SaveAsJpeg(jpeg, picture, dir.File("full.jpg"));
        ADD_FAILURE() << "wrote past the file-size limit";
    } catch (const EStreamError& e) {
        EXPECT_NE(e.Message().find("File too large"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("full.jpg")));
    // The object codes the next picture as if nothing had happened.
    const std::span<const uint8_t> again = jpeg.Encode(picture);
    EXPECT_EQ(again.size(), inMemory.size());
}

}  // namespace
