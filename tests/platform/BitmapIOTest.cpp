/*
 * Checks that TBitmap writes and reads the BMP file layout. Pictures are saved into a
 * TMemoryStream, the bytes are compared or patched, and then they are loaded into a fresh TBitmap.
 * Saved and Loaded form that round trip. Put32 patches little-endian header fields at fixed
 * offsets. LoadFailure turns an EInvalidGraphic into its message so each case can compare text.
 * The tests cover exact output for 24-bit and indexed pictures, round trips of each fixed-depth
 * format, top-down rows, core headers and bit-field masks, and the rejection of truncated or
 * inconsistent files.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "support/Random.h"

namespace {

// Serialises the bitmap into an in-memory stream and returns the whole contents, which begin with
// the 14-byte file header.
std::vector<uint8_t> Saved(const TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

// Writes the bytes, then rewinds so loading begins at the signature. The bitmap is heap-owned so
// callers can keep it after the stream is gone.
std::unique_ptr<TBitmap> Loaded(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(stream);
    return bitmap;
}

// Stores v least significant byte first, as BMP header fields are laid out; v = 66 at offset 10
// gives bytes 66, 0, 0, 0. The caller must keep at + 4 within the vector.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Returns the EInvalidGraphic message, or the word "loaded" when loading succeeds. Any other
// exception type escapes and fails the test.
std::string LoadFailure(const std::vector<uint8_t>& bytes) {
    try {
        Loaded(bytes);
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "loaded";
}

}  // namespace

// Expects byte-exact output for a 2 x 2 picture at 24 bits. Each row needs 6 bytes and is padded
// to 8, so 16 bytes of rows follow the 54 header bytes, making 70 in all.
TEST(BitmapIOTest, TwentyFourBitLayoutByteForByte) {
    TBitmap bitmap(2, 2, TPixelFormat::Bit24);
    bitmap.SetPixelColor(0, 0, MakeColor(1, 2, 3));     // top-left
    bitmap.SetPixelColor(1, 1, MakeColor(4, 5, 6));     // bottom-right
    // Pixels are stored blue, green, red, so colour (1, 2, 3) appears as 3, 2, 1. Pixels never set
    // stay white, written as 255, 255, 255.
    const std::vector<uint8_t> expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,       // file header: size 70, rows at 54
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,     // 40-byte header, 2 x 2, 1 plane, 24 bits
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,      // no compression, 16 bytes of rows, no resolution
        0, 0, 0, 0, 0, 0, 0, 0,                               // no colour table
        255, 255, 255, 6, 5, 4, 0, 0,                          // bottom row first, padded to 8 bytes
        3, 2, 1, 255, 255, 255, 0, 0,                          // top row
    };
    EXPECT_EQ(Saved(bitmap), expected);
}

// Expects an 8-bit picture to write only its two palette entries, not 256. The file is 14 + 40
// header bytes, 8 bytes of table and one row of three indices padded to 4.
TEST(BitmapIOTest, IndexedLayoutCarriesItsColourTable) {
    TBitmap bitmap(3, 1, TPixelFormat::Bit8);
    const TPaletteEntry entries[] = {{10, 20, 30, 4}, {40, 50, 60, 0}};
    bitmap.SetPalette(TPalette(entries));
    bitmap.ScanLine(0)[0] = 0, bitmap.ScanLine(0)[1] = 1, bitmap.ScanLine(0)[2] = 1;
    const auto bytes = Saved(bitmap);
    ASSERT_EQ(bytes.size(), 14u + 40 + 8 + 4);
    EXPECT_EQ(bytes[10], 62);                          // rows after the 2-entry table
    // Offsets 14 + 14 and 14 + 32 are the bit-count and colours-used fields of the 40-byte info
    // header.
    EXPECT_EQ(bytes[14 + 14], 8);                      // bits per pixel
    EXPECT_EQ(bytes[14 + 32], 2);                      // colours used
    const std::vector<uint8_t> table(bytes.begin() + 54, bytes.begin() + 62);
    // Entries are written blue, green, red and a zero byte, so the 4 in the first entry's last
    // field does not reach the file.
    EXPECT_EQ(table, (std::vector<uint8_t>{30, 20, 10, 0, 60, 50, 40, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 62, bytes.end()), (std::vector<uint8_t>{0, 1, 1, 0}));
}

// Fills 13 x 7 pictures of each fixed-depth format with random bytes. Saving then loading must
// keep the format, size, palette and every pixel's colour.
TEST(BitmapIOTest, EveryFormatSurvivesARoundTrip) {
    const TPixelFormat formats[] = {TPixelFormat::Bit1,  TPixelFormat::Bit4,  TPixelFormat::Bit8, TPixelFormat::Bit15,
                                    TPixelFormat::Bit16, TPixelFormat::Bit24, TPixelFormat::Bit32};
    for (const TPixelFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap bitmap(13, 7, format);
        // Counts the bytes a 13-pixel row actually uses, rounded up: 1 bit gives (13 + 7) / 8 = 2,
        // 4 bits gives 7 and 24 bits gives 39. The padding after them is left as the bitmap made
        // it.
        const size_t used = (13 * static_cast<size_t>(BitsPerPixel(format)) + 7) / 8;
        for (int y = 0; y < 7; ++y) {
            // Seeding by row gives each row different but repeatable bytes.
            const auto bytes = test_support::RandomBytes(used, static_cast<uint32_t>(y));
            std::memcpy(bitmap.ScanLine(y), bytes.data(), used);
        }
        const auto copy = Loaded(Saved(bitmap));
        ASSERT_EQ(copy->PixelFormat(), format);
        ASSERT_EQ(copy->Width(), 13);
        ASSERT_EQ(copy->Height(), 7);
        EXPECT_EQ(copy->Palette(), bitmap.Palette());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(copy->PixelColor(x, y), bitmap.PixelColor(x, y)) << x << "," << y;
    }
}

// Builds two files by hand. The first is a top-down 32-bit picture with explicit masks; the second
// uses a 12-byte core header with 3-byte table entries.
TEST(BitmapIOTest, ReadsTopDownRowsCoreHeadersAndBitFields) {
    // 1 x 2, top-down (negative height), 32 bits with red in the low byte.
    std::vector<uint8_t> topDown(14 + 40 + 12 + 8, 0);
    topDown[0] = 'B', topDown[1] = 'M';
    Put32(topDown, 10, 66);
    Put32(topDown, 14, 40);
    Put32(topDown, 18, 1);
    // A negative height marks rows stored top to bottom, so the row at offset 66 is row 0 and the
    // one at 70 is row 1.
    Put32(topDown, 22, static_cast<uint32_t>(-2));
    topDown[26] = 1, topDown[28] = 32;
    // Compression 3 makes the three masks at offsets 54, 58 and 62 select the red, green and blue
    // bits. With red in the low byte, 0x00332211 reads as red 0x11.
    Put32(topDown, 30, 3);                                 // bit fields follow the header
    Put32(topDown, 54, 0x000000FF), Put32(topDown, 58, 0x0000FF00), Put32(topDown, 62, 0x00FF0000);
    Put32(topDown, 66, 0x00332211);                        // top row: red 0x11, green 0x22, blue 0x33
    Put32(topDown, 70, 0x000000FF);                        // bottom row: pure red
    const auto bitmap = Loaded(topDown);
    EXPECT_EQ(bitmap->PixelColor(0, 0), MakeColor(0x11, 0x22, 0x33));
    EXPECT_EQ(bitmap->PixelColor(0, 1), MakeColor(255, 0, 0));

    // A 12-byte core header with a 3-byte colour table, 1 bit per pixel.
    std::vector<uint8_t> core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,
                                 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0,
                                 0, 0, 255, 0, 255, 0,                  // red, green (blue, green, red order)
                                 0x40, 0, 0, 0};
    // The core header holds a 16-bit width of 2 and height of 1. Pixels begin at offset 32, after
    // 14 + 12 header bytes and two 3-byte entries. Row byte 0x40 sets only the second pixel's bit,
    // so that pixel takes entry 1.
    const auto coreBitmap = Loaded(core);
    EXPECT_EQ(coreBitmap->PixelFormat(), TPixelFormat::Bit1);
    EXPECT_EQ(coreBitmap->PixelColor(0, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(coreBitmap->PixelColor(1, 0), MakeColor(0, 255, 0));
}

// Cuts a valid 8-bit file at every length from 0 up to one byte short. Each cut must fail with
// EInvalidGraphic rather than load.
TEST(BitmapIOTest, EveryCutOfAValidFileFailsClearly) {
    TBitmap bitmap(5, 3, TPixelFormat::Bit8);
    const auto bytes = Saved(bitmap);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> shortened(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_NE(LoadFailure(shortened), "loaded") << cut;
    }
}

// A picture of no rows whose width would take gigabytes a row: nothing is read, nothing is set
// aside for rows that do not exist.
TEST(BitmapIOTest, NoRowsOfAHugeWidthLoadEmpty) {
    // Starts from a valid 1 x 1 file so that only width and height differ.
    TBitmap bitmap(1, 1, TPixelFormat::Bit24);
    std::vector<uint8_t> bytes = Saved(bitmap);
    Put32(bytes, 18, 0x3A000000);  // width 973078528
    Put32(bytes, 22, 0);           // no rows
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TBitmap loaded;
    EXPECT_NO_THROW(loaded.LoadFromStream(stream));
    EXPECT_EQ(loaded.Height(), 0);
}

// Patches one field of a valid 4 x 4 8-bit file at a time and expects the exact message for each.
// Sizes too large for the bytes that follow read as cut short, while a width that reads as
// negative is an impossible size.
TEST(BitmapIOTest, HeadersThatLieFailClearly) {
    TBitmap bitmap(4, 4, TPixelFormat::Bit8);
    const auto valid = Saved(bitmap);
    struct LieCase { const char* name; size_t at; uint32_t value; const char* message; };
    const LieCase cases[] = {
        {"signature", 0, 0x4141, "Bitmap image is not valid: no BMP signature"},
        {"huge width", 18, 0x7FFFFFFF, "Bitmap image is not valid: the pixel data is cut short"},
        {"huge height", 22, 0x7FFFFFFF, "Bitmap image is not valid: the pixel data is cut short"},
        {"negative width", 18, 0xFFFFFFFF, "Bitmap image is not valid: impossible picture size"},
        {"header size", 14, 41, "Bitmap image is not valid: unsupported header size 41"},
        {"bit depth", 28, 7, "Bitmap image is not valid: unsupported bit depth 7"},
        {"run-length coding", 30, 1, "Bitmap image is not valid: unsupported compression 1"},
        {"colour count", 46, 1000, "Bitmap image is not valid: colour table of 1000 entries"},
        {"pixel offset", 10, 20, "Bitmap image is not valid: pixel data offset inside the header"},
    };
    for (const LieCase& c : cases) {
        std::vector<uint8_t> bytes = valid;
        // The signature at offset 0 and the bit count at 28 are 16-bit fields, so only two bytes
        // are written there. Writing four would also overwrite the file size or the compression
        // field that follows.
        if (c.at == 0 || c.at == 28)
            bytes[c.at] = static_cast<uint8_t>(c.value), bytes[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
        else
            Put32(bytes, c.at, c.value);
        EXPECT_EQ(LoadFailure(bytes), c.message) << c.name;
    }
}
