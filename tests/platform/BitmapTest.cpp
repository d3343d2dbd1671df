/*
 * Checks TBitmap in memory: sizes and row padding, out-of-range errors, conversions between pixel
 * formats and the palettes they choose, lookup of indexed colours, the transparency mask, and
 * Assign and Swap. Pictures are built with RowOf as one 24-bit row of given colours, or filled by
 * FillRandom with repeatable random bytes through ScanLine. They are then converted with
 * SetPixelFormat and inspected either as colours through PixelColor or as raw packed bytes through
 * ScanLine.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "support/Random.h"

namespace {

// Lists every pixel format, including Device and Custom; their bit counts come from BitsPerPixel
// and are not written here.
const TPixelFormat kAllFormats[] = {TPixelFormat::Bit1,  TPixelFormat::Bit4,  TPixelFormat::Bit8,
                                    TPixelFormat::Bit15, TPixelFormat::Bit16, TPixelFormat::Bit24,
                                    TPixelFormat::Bit32, TPixelFormat::Device, TPixelFormat::Custom};

// A 24-bit picture whose pixels are the given colours, one row.
std::unique_ptr<TBitmap> RowOf(const std::vector<TColor>& colors) {
    auto bitmap = std::make_unique<TBitmap>(static_cast<int>(colors.size()), 1, TPixelFormat::Bit24);
    for (size_t x = 0; x < colors.size(); ++x) bitmap->SetPixelColor(static_cast<int>(x), 0, colors[x]);
    return bitmap;
}

// Writes only the bytes a row's pixels occupy, (width x bits + 7) / 8, so padding bytes keep what
// the bitmap put there. Adding y to the seed gives each row its own repeatable bytes.
void FillRandom(TBitmap& bitmap, uint32_t seed) {
    const size_t used = (static_cast<size_t>(bitmap.Width()) * BitsPerPixel(bitmap.PixelFormat()) + 7) / 8;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto bytes = test_support::RandomBytes(used, seed + static_cast<uint32_t>(y));
        std::memcpy(bitmap.ScanLine(y), bytes.data(), used);
    }
}

}  // namespace

// A new picture must be white in every format. Growing it with SetSize keeps the old pixels and
// fills the new columns and rows with white.
TEST(BitmapTest, NewAndGrownAreasAreWhiteInEveryFormat) {
    for (const TPixelFormat format : kAllFormats) {
        SCOPED_TRACE(BitsPerPixel(format));
        TBitmap bitmap(5, 3, format);
        EXPECT_EQ(bitmap.PixelColor(0, 0), kWhite);
        EXPECT_EQ(bitmap.PixelColor(4, 2), kWhite);
        bitmap.SetPixelColor(1, 1, kBlack);
        bitmap.SetSize(9, 4);
        EXPECT_EQ(bitmap.PixelColor(1, 1), kBlack) << "pixels inside the old area are kept";
        EXPECT_EQ(bitmap.PixelColor(0, 0), kWhite);
        for (int x = 5; x < 9; ++x) EXPECT_EQ(bitmap.PixelColor(x, 1), kWhite) << x;
        EXPECT_EQ(bitmap.PixelColor(3, 3), kWhite);
    }
}

// Each row's byte length is the bits it needs rounded up to a multiple of 4. For example, 33
// one-bit pixels need 5 bytes and take 8, three 15-bit pixels need 6 and take 8, and five 24-bit
// pixels need 15 and take 16.
TEST(BitmapTest, RowsArePaddedToFourBytes) {
    struct StrideCase { int width; TPixelFormat format; size_t stride; };
    const StrideCase cases[] = {
        {1, TPixelFormat::Bit1, 4},   {33, TPixelFormat::Bit1, 8},  {9, TPixelFormat::Bit4, 8},
        {3, TPixelFormat::Bit8, 4},   {5, TPixelFormat::Bit8, 8},   {3, TPixelFormat::Bit15, 8},
        {3, TPixelFormat::Bit24, 12}, {5, TPixelFormat::Bit24, 16}, {3, TPixelFormat::Device, 12},
    };
    for (const StrideCase& c : cases) {
        TBitmap bitmap(c.width, 2, c.format);
        EXPECT_EQ(bitmap.Stride(), c.stride) << c.width << " px at " << BitsPerPixel(c.format);
        // Row 1 must start exactly one stride after row 0, so rows lie contiguously in memory.
        EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), static_cast<ptrdiff_t>(c.stride));
    }
}

// Negative sizes are rejected as invalid, while sizes whose storage cannot be had raise
// EOutOfMemory. INT_MAX x 2 pixels at 32 bits would need about 16 GiB.
TEST(BitmapTest, ImpossibleSizesFailClearly) {
    EXPECT_THROW(TBitmap(-1, 5, TPixelFormat::Bit24), EInvalidGraphic);
    EXPECT_THROW(TBitmap(5, -1, TPixelFormat::Bit24), EInvalidGraphic);
    EXPECT_THROW(TBitmap(INT_MAX, INT_MAX, TPixelFormat::Bit32), EOutOfMemory);
    EXPECT_THROW(TBitmap(INT_MAX, 2, TPixelFormat::Bit32), EOutOfMemory);
    TBitmap bitmap(4, 4, TPixelFormat::Bit24);
    // A 65535 x 131070 picture at 24 bits would need about 25.8 billion bytes. The failed resize
    // must leave the width and pixels as they were.
    EXPECT_THROW(bitmap.SetSize(65535, 65535 * 2), EOutOfMemory);
    EXPECT_EQ(bitmap.Width(), 4) << "a failed resize leaves the picture as it was";
    EXPECT_EQ(bitmap.PixelColor(3, 3), kWhite);
}

// Rows -1 and 10 lie just outside the valid range 0 to 9. Each must throw EInvalidGraphicOperation
// with its exact message.
TEST(BitmapTest, ScanLineOutsideThePictureFails) {
    TBitmap bitmap(3, 10, TPixelFormat::Bit8);
    for (const int row : {-1, 10}) {
        try {
            bitmap.ScanLine(row);
            ADD_FAILURE() << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
}

// A row holding every halftone colour must convert to 8 bits with the halftone palette and with
// pixel x stored as index x. Colours off the palette take their nearest entry, so (52, 40, 100)
// becomes (51, 42, 102).
TEST(BitmapTest, ToEightBitsTakesTheHalftonePaletteExactlyForItsColours) {
    const TPalette& halftone = HalftonePalette();
    std::vector<TColor> colors;
    for (int i = 0; i < 256; ++i) colors.push_back(halftone.ColorAt(i));
    auto bitmap = RowOf(colors);
    bitmap->SetPixelFormat(TPixelFormat::Bit8);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::Bit8);
    EXPECT_EQ(bitmap->Palette(), halftone);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(bitmap->ScanLine(0)[x], x);

    auto nearby = RowOf({MakeColor(3, 2, 1), MakeColor(250, 254, 252), MakeColor(52, 40, 100)});
    nearby->SetPixelFormat(TPixelFormat::Bit8);
    EXPECT_EQ(nearby->PixelColor(0, 0), kBlack);
    EXPECT_EQ(nearby->PixelColor(1, 0), kWhite);
    EXPECT_EQ(nearby->PixelColor(2, 0), MakeColor(51, 42, 102));
}

// Pixels are packed most significant bit first, so white at positions 1 and 3 gives the top five
// bits 01010. Grey 127 goes black, 128 goes white and pure red goes black. A copy widened to 8
// bits takes the halftone palette, and both pictures keep pure black and white.
TEST(BitmapTest, ToOneBitIsBlackOrWhiteByTheNearer) {
    auto bitmap = RowOf({kBlack, kWhite, MakeColor(127, 127, 127), MakeColor(128, 128, 128), MakeColor(255, 0, 0)});
    bitmap->SetPixelFormat(TPixelFormat::Bit1);
    EXPECT_EQ(bitmap->ScanLine(0)[0] >> 3, 0b01010);
    const TColor expected[] = {kBlack, kWhite, kBlack, kWhite, kBlack};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap->PixelColor(x, 0), expected[x]) << x;
    TBitmap eightBits;
    eightBits.Assign(*bitmap);
    eightBits.SetPixelFormat(TPixelFormat::Bit8);
    EXPECT_EQ(eightBits.Palette(), HalftonePalette());
    bitmap->SetPixelFormat(TPixelFormat::Bit24);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(bitmap->PixelColor(x, 0), expected[x]) << x;
        EXPECT_EQ(eightBits.PixelColor(x, 0), expected[x]) << x;
    }
}

// Each byte packs two 4-bit indices, with the left pixel in the high nibble. 0x98 holds 9 and 8
// for the red and grey pixels, and 0xF4 holds 15 and 4 for white and dark blue.
TEST(BitmapTest, ToFourBitsTakesTheNearestStandardColour) {
    auto bitmap = RowOf({MakeColor(200, 10, 10), MakeColor(100, 100, 100), kWhite, MakeColor(0, 0, 120)});
    bitmap->SetPixelFormat(TPixelFormat::Bit4);
    EXPECT_EQ(bitmap->ScanLine(0)[0], 0x98);
    EXPECT_EQ(bitmap->ScanLine(0)[1], 0xF4);
}

// 16 bits keep the top 5, 6 and 5 bits, so 255 gives 31, 130 gives 32 and 7 gives 0; 32 reads back
// as 128 + 2 = 130. The 15-bit form keeps 5 bits each, so 130 gives 16, which reads back as 132.
TEST(BitmapTest, SixteenBitsTruncateAndExpandBack) {
    auto bitmap = RowOf({MakeColor(255, 130, 7)});
    bitmap->SetPixelFormat(TPixelFormat::Bit16);
    EXPECT_EQ(bitmap->ScanLine(0)[0] | (bitmap->ScanLine(0)[1] << 8), (31 << 11) | (32 << 5) | 0);
    EXPECT_EQ(bitmap->PixelColor(0, 0), MakeColor(255, 130, 0));
    auto fifteen = RowOf({MakeColor(255, 130, 7)});
    fifteen->SetPixelFormat(TPixelFormat::Bit15);
    EXPECT_EQ(fifteen->ScanLine(0)[0] | (fifteen->ScanLine(0)[1] << 8), (31 << 10) | (16 << 5) | 0);
    EXPECT_EQ(fifteen->PixelColor(0, 0), MakeColor(255, 132, 0));
}

// Going from 24 to 32 bits, then Device, then back to 24 must leave the 37 x 3 = 111 used bytes of
// every row unchanged.
TEST(BitmapTest, TwentyFourAndThirtyTwoBitsConvertLosslessly) {
    TBitmap bitmap(37, 11, TPixelFormat::Bit24);
    FillRandom(bitmap, 5);
    TBitmap original;
    original.Assign(bitmap);
    bitmap.SetPixelFormat(TPixelFormat::Bit32);
    bitmap.SetPixelFormat(TPixelFormat::Device);
    bitmap.SetPixelFormat(TPixelFormat::Bit24);
    for (int y = 0; y < 11; ++y) ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), original.ScanLine(y), 37 * 3), 0) << y;
}

// An 8-bit picture given no palette reads through the halftone palette. Widening it must give each
// pixel the halftone colour of its index.
TEST(BitmapTest, IndexedPicturesKeepTheirColoursWhenWidened) {
    TBitmap bitmap(20, 3, TPixelFormat::Bit8);
    FillRandom(bitmap, 9);
    TBitmap widened;
    widened.Assign(bitmap);
    widened.SetPixelFormat(TPixelFormat::Bit24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(widened.PixelColor(x, y), HalftonePalette().ColorAt(bitmap.ScanLine(y)[x]));
}

// Index 7 lies past a two-entry table and must read as black, not as any entry.
TEST(BitmapTest, IndicesPastTheColourTableReadAsBlack) {
    TBitmap bitmap(2, 1, TPixelFormat::Bit8);
    const TPaletteEntry entries[] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    bitmap.SetPalette(TPalette(entries));
    bitmap.ScanLine(0)[0] = 1;
    bitmap.ScanLine(0)[1] = 7;
    EXPECT_EQ(bitmap.PixelColor(0, 0), MakeColor(40, 50, 60));
    EXPECT_EQ(bitmap.PixelColor(1, 0), kBlack);
}

// With no colour set, the transparent colour is read from the bottom-left pixel (0, 1). The 1-bit
// mask sets a bit, most significant first, for each pixel of that colour, and an empty bitmap has
// no mask.
TEST(BitmapTest, MaskMarksTheTransparentColourBottomLeftByDefault) {
    TBitmap bitmap(3, 2, TPixelFormat::Bit24);
    bitmap.SetPixelColor(0, 1, MakeColor(1, 2, 3));
    bitmap.SetPixelColor(2, 0, MakeColor(1, 2, 3));
    EXPECT_EQ(bitmap.TransparentColor(), MakeColor(1, 2, 3));
    auto mask = bitmap.MaskHandle();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->PixelFormat(), TPixelFormat::Bit1);
    EXPECT_EQ(mask->ScanLine(0)[0] >> 5, 0b001);
    EXPECT_EQ(mask->ScanLine(1)[0] >> 5, 0b100);
    bitmap.SetTransparentColor(kWhite);
    EXPECT_EQ(bitmap.MaskHandle()->ScanLine(1)[0] >> 5, 0b011);
    EXPECT_FALSE(TBitmap().MaskHandle());
}

// Compares all 4 bytes of each row, since 7 pixels at 4 bits fill exactly 4 bytes.
TEST(BitmapTest, AssignCopiesSizeFormatPixelsAndTable) {
    TBitmap source(7, 5, TPixelFormat::Bit4);
    FillRandom(source, 3);
    const TPaletteEntry entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    source.SetPalette(TPalette(entries));
    TBitmap copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Width(), 7);
    EXPECT_EQ(copy.Height(), 5);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::Bit4);
    EXPECT_EQ(copy.Palette(), source.Palette());
    for (int y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(copy.ScanLine(y), source.ScanLine(y), 4), 0);
}

// Swap exchanges size, format and pixels, but each bitmap keeps its own canvas, and that canvas
// still refers back to the same bitmap.
TEST(BitmapTest, SwapExchangesPicturesAndKeepsCanvases) {
    TBitmap a(3, 1, TPixelFormat::Bit24);
    TBitmap b(1, 2, TPixelFormat::Bit8);
    a.SetPixelColor(0, 0, kBlack);
    TCanvas& canvasOfA = a.Canvas();
    a.Swap(b);
    EXPECT_EQ(a.Width(), 1);
    EXPECT_EQ(a.PixelFormat(), TPixelFormat::Bit8);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelColor(0, 0), kBlack);
    EXPECT_EQ(&a.Canvas(), &canvasOfA);
    EXPECT_EQ(&canvasOfA.Bitmap(), &a);
}

// Width 0 makes the picture empty but keeps the height of 3. Growing it again yields white pixels.
TEST(BitmapTest, ZeroWidthKeepsNothingAndStaysValid) {
    TBitmap bitmap(4, 3, TPixelFormat::Bit24);
    bitmap.SetWidth(0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Height(), 3);
    bitmap.SetWidth(2);
    EXPECT_EQ(bitmap.PixelColor(1, 2), kWhite);
}
