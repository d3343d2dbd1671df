/*
 * Checks the writer that builds an uncompressed BMP picture in memory and hands it to a target
 * bitmap, and the reader that works on a bitmap's own rows. Little helpers append and read
 * little-endian 16- and 32-bit fields, so each test can assemble the expected bytes by hand and
 * compare them with what SaveToStream produces. The writer tests cover the header and colour
 * table, row padding and bottom-up order, rejected depths and sizes, and the hand-over through
 * Finish or the destructor. They expect the storage to come only from the first RowStart call, so
 * saving, finishing or failing before it leaves the target as it was.
 */
#include "colour/DIB.h"

#include <climits>
#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "colour/GIFException.h"
#include "colour/Palettes.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using Bytes = std::vector<uint8_t>;

// Writes the low byte first; the casts keep only the low 8 bits, so 1086 (0x43E) becomes 0x3E then
// 0x04.
void Append16(Bytes& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Two 16-bit halves, low half first, give the four bytes in little-endian order.
void Append32(Bytes& bytes, uint32_t value) {
    Append16(bytes, value);
    Append16(bytes, value >> 16);
}

void Append(Bytes& bytes, std::initializer_list<uint8_t> values) { bytes.insert(bytes.end(), values); }

// Assembles four bytes low first; the last byte is widened to uint32_t before the shift by 24, so
// a byte of 128 or more is not shifted into the sign bit of an int.
uint32_t Read32(const Bytes& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t{bytes[offset + 3]} << 24;
}

// Returns the whole picture as the writer would save it, so tests can compare it byte for byte.
Bytes ImageOf(const TDIBWriter& writer) {
    TMemoryStream stream;
    writer.SaveToStream(stream);
    return stream.Bytes();
}

// Copies the bytes to the start of one row; the count must not exceed the stride. Calling RowStart
// is also what makes the writer create its storage.
void WriteRow(TDIB& dib, int row, std::initializer_list<uint8_t> bytes) {
    std::memcpy(dib.RowStart(row), bytes.begin(), bytes.size());
}

// The colour table bytes carry only red, green and blue of each entry, stored blue first with a
// zero fourth byte; the fourth field here does not appear there.
const TPaletteEntry kFourColours[] = {{10, 20, 30, 4}, {40, 50, 60, 4}, {70, 80, 90, 0}, {255, 254, 253, 4}};

// ---- The assembled BMP image ----

TEST(DIBWriterImage, EightBitsWithAFourEntryPalette) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::Bit8, 3, 2, TPalette(kFourColours));
    WriteRow(writer, 0, {1, 2, 3});
    WriteRow(writer, 1, {0, 1, 2});

    Bytes expected;
    // File header: signature, total size 14 + 1064 + 2 rows of 4, reserved, offset of the rows.
    Append(expected, {'B', 'M'});
    // 1064 is the 40-byte information header plus 256 table entries of 4 bytes; each row of 3
    // pixels is padded to 4.
    Append32(expected, 1086);
    Append32(expected, 0);
    // The rows start after the 14-byte file header, the 40-byte information header and the
    // 1024-byte table: 14 + 40 + 1024 = 1078.
    Append32(expected, 1078);
    // Information header.
    Append32(expected, 40);   // header size
    Append32(expected, 3);    // width
    Append32(expected, 2);    // height, bottom-up
    Append16(expected, 1);    // planes
    Append16(expected, 8);    // bits per pixel
    Append32(expected, 0);    // compression
    Append32(expected, 0);    // image size
    Append32(expected, 0);    // horizontal resolution
    Append32(expected, 0);    // vertical resolution
    // An 8-bit picture always reports 256 colours used, while colours important is the palette's
    // own count.
    Append32(expected, 256);  // colours used
    Append32(expected, 4);    // colours important
    // Colour table: blue, green, red, 0; the other 252 entries zero.
    Append(expected, {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0, 253, 254, 255, 0});
    // The table always has 256 entries, so the four given ones are followed by 252 zero entries.
    expected.resize(expected.size() + 252 * 4, 0);
    // Rows bottom-up, each padded to 4 bytes.
    Append(expected, {0, 1, 2, 0});
    Append(expected, {1, 2, 3, 0});

    EXPECT_EQ(ImageOf(writer), expected);
}

TEST(DIBWriterImage, TwentyFourBitsHasNoColourTable) {
    TBitmap target;
    // The gray palette is ignored at 24 bits: no table is written and the rows start at offset 54.
    TDIBWriter writer(target, TPixelFormat::Bit24, 5, 2, MakeGray4Palette());
    WriteRow(writer, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    WriteRow(writer, 1, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35});

    Bytes expected;
    Append(expected, {'B', 'M'});
    Append32(expected, 86);  // 14 + 40 + 2 rows of 16
    Append32(expected, 0);
    Append32(expected, 54);
    Append32(expected, 40);
    Append32(expected, 5);
    Append32(expected, 2);
    Append16(expected, 1);
    Append16(expected, 24);
    for (int field = 0; field < 6; ++field)  // compression .. colours important
        Append32(expected, 0);
    // Each row of 15 bytes is padded to 16, and the bytes come out in the order they were written.
    Append(expected, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 0});
    Append(expected, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0});

    EXPECT_EQ(ImageOf(writer), expected);
}

TEST(DIBWriterImage, ColourTableWithoutAPaletteIsAllZero) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::Bit8, 2, 1, TPalette());
    writer.RowStart(0);
    const Bytes image = ImageOf(writer);
    // Two 8-bit pixels still take a padded row of 4 bytes; the assertion guards the reads at fixed
    // offsets below.
    ASSERT_EQ(image.size(), 14u + 1064u + 4u);
    EXPECT_EQ(Read32(image, 14 + 32), 256u);  // colours used
    EXPECT_EQ(Read32(image, 14 + 36), 0u);    // colours important
    // Offset 54 is the start of the table, 14 + 40.
    EXPECT_EQ(Bytes(image.begin() + 54, image.begin() + 54 + 1024), Bytes(1024, 0));
}

TEST(DIBWriterImage, FullPaletteFillsTheTable) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::Bit8, 1, 1, MakeGray256Palette());
    writer.RowStart(0);
    const Bytes image = ImageOf(writer);
    EXPECT_EQ(Read32(image, 14 + 36), 256u);
    // Each gray entry has blue, green and red equal to i and a zero fourth byte, so it reads back
    // as i | i << 8 | i << 16.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(Read32(image, 54 + 4 * i), i | i << 8 | i << 16) << "entry " << i;
}

TEST(DIBWriterImage, NothingToSaveBeforeTheFirstRow) {
    TBitmap target;
    // No RowStart is ever called on this writer, so there is no picture to save.
    const TDIBWriter writer(target, TPixelFormat::Bit8, 2, 2, TPalette());
    EXPECT_THAT([&] { ImageOf(writer); }, ThrowsMessage<GIFException>(StrEq("Image has no DIB")));
}

// ---- Row layout ----

TEST(DIBWriterRows, StrideIsPaddedToFourBytes) {
    struct StrideCase { int width; TPixelFormat depth; uint64_t stride; };
    // The stride is the row's byte count rounded up to a multiple of 4: 5 pixels of 24 bits are 15
    // bytes, giving 16.
    const StrideCase cases[] = {
        {1, TPixelFormat::Bit8, 4},   {3, TPixelFormat::Bit8, 4},   {4, TPixelFormat::Bit8, 4},
        {5, TPixelFormat::Bit8, 8},   {1, TPixelFormat::Bit24, 4},  {3, TPixelFormat::Bit24, 12},
        {4, TPixelFormat::Bit24, 12}, {5, TPixelFormat::Bit24, 16},
    };
    for (const StrideCase& c : cases) {
        TBitmap target;
        TDIBWriter writer(target, c.depth, c.width, 3, TPalette());
        EXPECT_EQ(writer.Stride(), c.stride) << c.width << " pixels";
        // Row 0 is the top row, stored last.
        EXPECT_EQ(writer.RowStart(0) - writer.RowStart(1), static_cast<ptrdiff_t>(c.stride)) << c.width << " pixels";
        // Rows are evenly spaced, each one stride before the row above it.
        EXPECT_EQ(writer.RowStart(1) - writer.RowStart(2), static_cast<ptrdiff_t>(c.stride)) << c.width << " pixels";
    }
}

TEST(DIBWriterRows, RowOutsideThePictureFails) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::Bit8, 4, 10, TPalette());
    // Both ends of the range are refused, including the int extremes.
    for (int row : {-1, 10, INT_MIN, INT_MAX})
        EXPECT_THAT([&] { writer.RowStart(row); },
                    ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")))
            << "row " << row;
    // The first and last valid rows both give storage.
    EXPECT_NE(writer.RowStart(0), nullptr);
    EXPECT_NE(writer.RowStart(9), nullptr);
}

// ---- Creation ----

TEST(DIBWriterCreate, RejectsDepthsAndSizes) {
    struct CreateCase { const char* name; TPixelFormat depth; int width; int height; const char* message; };
    // The "depth before size" case has both a refused depth and a zero size and expects the depth
    // message, so the depth is checked first; only 8 and 24 bits pass.
    const CreateCase cases[] = {
        {"4 bits", TPixelFormat::Bit4, 3, 3, "Unsupported PixelFormat"},
        {"1 bit", TPixelFormat::Bit1, 3, 3, "Unsupported PixelFormat"},
        {"16 bits", TPixelFormat::Bit16, 3, 3, "Unsupported PixelFormat"},
        {"32 bits", TPixelFormat::Bit32, 3, 3, "Unsupported PixelFormat"},
        {"device", TPixelFormat::Device, 3, 3, "Unsupported PixelFormat"},
        {"depth before size", TPixelFormat::Bit4, 0, 0, "Unsupported PixelFormat"},
        {"width 0", TPixelFormat::Bit8, 0, 3, "Invalid image dimensions"},
        {"height 0", TPixelFormat::Bit24, 3, 0, "Invalid image dimensions"},
        {"negative width", TPixelFormat::Bit8, -3, 3, "Invalid image dimensions"},
        {"negative height", TPixelFormat::Bit8, 3, -3, "Invalid image dimensions"},
        {"most negative", TPixelFormat::Bit24, INT_MIN, INT_MIN, "Invalid image dimensions"},
    };
    for (const CreateCase& c : cases) {
        TBitmap target;
        // These failures come from the constructor itself, before any row is asked for.
        EXPECT_THAT([&] { TDIBWriter(target, c.depth, c.width, c.height, TPalette()); },
                    ThrowsMessage<GIFException>(StrEq(c.message)))
            << c.name;
    }
}

// These sizes pass construction; 100000 x 100000 at 8 bits alone needs 10^10 bytes, and the
// failure is reported when the first row creates the storage.
TEST(DIBWriterCreate, PictureTooLargeToHoldFailsOnFirstRow) {
    struct SizeCase { TPixelFormat depth; int width; int height; };
    const SizeCase cases[] = {
        {TPixelFormat::Bit24, INT_MAX, INT_MAX},
        {TPixelFormat::Bit24, INT_MAX, 1},
        {TPixelFormat::Bit8, 100000, 100000},
        {TPixelFormat::Bit8, 1, INT_MAX},
    };
    for (const SizeCase& c : cases) {
        // The target starts at 2 x 2 so its width can show afterwards that the failed writer
        // changed nothing.
        TBitmap target(2, 2, TPixelFormat::Bit24);
        {
            // The inner scope runs the writer's destructor before the target is checked.
            TDIBWriter writer(target, c.depth, c.width, c.height, TPalette());
            EXPECT_THAT([&] { writer.RowStart(0); },
                        ThrowsMessage<EOutOfMemory>(StrEq("Failed to allocate memory for GIF DIB")))
                << c.width << " x " << c.height;
        }
        EXPECT_EQ(target.Width(), 2);
    }
}

// ---- Handing the picture to the target ----

TEST(DIBWriterFinish, TargetReceivesRowsAndColourTable) {
    TBitmap target;
    TDIBWriter writer(target, TPixelFormat::Bit8, 3, 2, TPalette(kFourColours));
    WriteRow(writer, 0, {1, 2, 3});
    WriteRow(writer, 1, {0, 1, 2});
    writer.Finish();

    ASSERT_EQ(target.PixelFormat(), TPixelFormat::Bit8);
    ASSERT_EQ(target.Width(), 3);
    ASSERT_EQ(target.Height(), 2);
    EXPECT_EQ(Bytes(target.ScanLine(0), target.ScanLine(0) + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(target.ScanLine(1), target.ScanLine(1) + 3), (Bytes{0, 1, 2}));
    const TPalette table = target.Palette();
    ASSERT_EQ(table.Count(), 256);
    for (int i = 0; i < 256; ++i) {
        // Entries past the palette's four read back as black.
        const TColor expected = i < 4 ? MakeColor(kFourColours[i].Red, kFourColours[i].Green, kFourColours[i].Blue)
                                      : kBlack;
        EXPECT_EQ(table.ColorAt(i), expected) << "entry " << i;
    }
}

// Without Finish, the destructor hands the picture over.
TEST(DIBWriterFinish, DestructorHandsOverTwentyFourBits) {
    TBitmap target;
    {
        TDIBWriter writer(target, TPixelFormat::Bit24, 2, 2, TPalette());
        // At 24 bits a pixel is stored blue, green, red, so 0, 0, 255 is red.
        WriteRow(writer, 0, {0, 0, 255, 0, 255, 0});    // red, green
        WriteRow(writer, 1, {255, 0, 0, 10, 20, 30});   // blue, (30, 20, 10)
    }
    ASSERT_EQ(target.PixelFormat(), TPixelFormat::Bit24);
    EXPECT_EQ(target.PixelColor(0, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(target.PixelColor(1, 0), MakeColor(0, 255, 0));
    EXPECT_EQ(target.PixelColor(0, 1), MakeColor(0, 0, 255));
    EXPECT_EQ(target.PixelColor(1, 1), MakeColor(30, 20, 10));
}

TEST(DIBWriterFinish, HandsOverOnlyOnce) {
    TBitmap target;
    {
        TDIBWriter writer(target, TPixelFormat::Bit24, 1, 1, TPalette());
        WriteRow(writer, 0, {1, 2, 3});
        writer.Finish();
        // The change made after Finish survives the destructor, so the picture is not handed over
        // a second time.
        target.SetPixelColor(0, 0, kWhite);
    }
    EXPECT_EQ(target.PixelColor(0, 0), kWhite);
}

TEST(DIBWriterFinish, TargetUntouchedWithoutRows) {
    TBitmap target(7, 5, TPixelFormat::Bit24);
    target.SetPixelColor(3, 3, MakeColor(1, 2, 3));
    {
        TDIBWriter writer(target, TPixelFormat::Bit8, 2, 2, MakeGray4Palette());
        // A refused first row builds nothing either.
        EXPECT_THROW(writer.RowStart(2), EInvalidGraphicOperation);
        // Finish with no storage created leaves the target untouched.
        writer.Finish();
    }
    EXPECT_EQ(target.Width(), 7);
    EXPECT_EQ(target.Height(), 5);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::Bit24);
    EXPECT_EQ(target.PixelColor(3, 3), MakeColor(1, 2, 3));
}

// ---- Reader ----

TEST(DIBReader, ConvertsInPlaceAndReadsTheBitmapsRows) {
    // Constructing the reader converts the 32-bit bitmap to 24 bits in place, and its rows are the
    // bitmap's own scan lines, bytes in blue, green, red order.
    TBitmap bitmap(2, 2, TPixelFormat::Bit32);
    bitmap.SetPixelColor(0, 0, MakeColor(255, 0, 0));
    bitmap.SetPixelColor(1, 1, MakeColor(10, 20, 30));
    TDIBReader reader(bitmap, TPixelFormat::Bit24);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::Bit24);
    EXPECT_EQ(reader.RowStart(0), bitmap.ScanLine(0));
    EXPECT_EQ(reader.RowStart(1), bitmap.ScanLine(1));
    EXPECT_EQ(Bytes(reader.RowStart(0), reader.RowStart(0) + 3), (Bytes{0, 0, 255}));
    EXPECT_EQ(Bytes(reader.RowStart(1) + 3, reader.RowStart(1) + 6), (Bytes{30, 20, 10}));
}

TEST(DIBReader, KeepsABitmapAlreadyAtTheDepth) {
    TBitmap bitmap(3, 1, TPixelFormat::Bit8);
    bitmap.SetPalette(MakeGray4Palette());
    bitmap.ScanLine(0)[2] = 3;
    // A bitmap already at the asked depth keeps its palette and pixel data.
    TDIBReader reader(bitmap, TPixelFormat::Bit8);
    EXPECT_EQ(bitmap.Palette().Count(), 4);
    EXPECT_EQ(reader.RowStart(0)[2], 3);
}

TEST(DIBReader, RowOutsideThePictureFails) {
    TBitmap bitmap(2, 3, TPixelFormat::Bit24);
    TDIBReader reader(bitmap, TPixelFormat::Bit24);
    // The reader refuses rows outside the picture with the same message as the writer.
    for (int row : {-1, 3})
        EXPECT_THAT([&] { reader.RowStart(row); },
                    ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")))
            << "row " << row;
}

}  // namespace
