/*
 * Tests ReduceBitmapColors, which makes an indexed copy of a bitmap. The ReduceMode picks where
 * the palette comes from (a fixed table, colours quantised from the picture, or a palette the
 * caller gives), and the DitherKind picks the error-diffusion engine that walks the pixels. Every
 * mode except Off also converts the source itself to 24 bits. Picture and RandomPicture build the
 * sources, Indices reads back one index per pixel, and ByHand replays an engine outside the driver
 * to give the expected indices. The tests also cover invalid choices, the large-picture pre-set
 * result, and empty, one-pixel-wide and one-pixel pictures.
 */
#include "colour/ColorReduction.h"

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "colour/ColorLookup.h"
#include "colour/Ditherers.h"
#include "colour/GIFException.h"
#include "colour/Palettes.h"

namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

// A 24-bit picture from red, green, blue triples, rows top first.
std::unique_ptr<TBitmap> Picture(int width, const std::vector<std::vector<uint8_t>>& rows) {
    auto bitmap = std::make_unique<TBitmap>(width, static_cast<int>(rows.size()), TPixelFormat::Bit24);
    for (size_t y = 0; y < rows.size(); ++y) {
        std::vector<uint8_t> bgr;
        // WriteBgr takes blue first, so each RGB triple is reversed. Leftover bytes that do not
        // make a whole triple are ignored.
        for (size_t i = 0; i + 2 < rows[y].size(); i += 3) bgr.insert(bgr.end(), {rows[y][i + 2], rows[y][i + 1], rows[y][i]});
        bitmap->WriteBgr(static_cast<int>(y), 0, width, bgr.data());
    }
    return bitmap;
}

std::unique_ptr<TBitmap> RandomPicture(int width, int height, TPixelFormat format, uint32_t seed) {
    // Random bytes are written at 24 bits and then converted, so tests can start from 16- or
    // 32-bit sources.
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::Bit24);
    std::mt19937 generator(seed);
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (auto& b : bgr) b = static_cast<uint8_t>(generator());
        bitmap->WriteBgr(y, 0, width, bgr.data());
    }
    bitmap->SetPixelFormat(format);
    return bitmap;
}

// Reads the first Width bytes of each row as indices, which fits only 8-bit results.
std::vector<std::vector<int>> Indices(const TBitmap& bitmap) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        rows.emplace_back(row, row + bitmap.Width());
    }
    return rows;
}

// The palette argument is used only by ReduceMode::GivenPalette; it defaults to empty.
std::unique_ptr<TBitmap> Reduce(TBitmap& source, ReduceMode mode, DitherKind dither = DitherKind::Nearest,
                                int depth = 8, const TPalette& palette = {}) {
    return ReduceBitmapColors(source, mode, dither, depth, palette);
}

// The fixed palette sources: the result's colour table is the palette, padded with zero entries to
// 256, and black and white land on their entries.
struct FixedPaletteCase {
    const char* name;
    ReduceMode mode;
    TPalette palette;
    // The index white should land on; black is expected at 0.
    int whiteIndex;
};

// gtest prints a failing parameter by its name instead of its bytes.
void PrintTo(const FixedPaletteCase& c, std::ostream* os) { *os << c.name; }

class FixedPaletteTest : public ::testing::TestWithParam<FixedPaletteCase> {};

TEST_P(FixedPaletteTest, TableIsThePalettePaddedTo256) {
    const FixedPaletteCase& c = GetParam();
    // Three pixels: black, white, black.
    auto source = Picture(3, {{0, 0, 0, 255, 255, 255, 0, 0, 0}});
    const auto result = Reduce(*source, c.mode);

    ASSERT_EQ(result->PixelFormat(), TPixelFormat::Bit8);
    const TPalette table = result->Palette();
    ASSERT_EQ(table.Count(), 256);
    const auto expected = c.palette.Entries();
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry entry = table.Entry(i);
        if (i < static_cast<int>(expected.size())) {
            EXPECT_EQ(entry.Red, expected[static_cast<size_t>(i)].Red) << i;
            EXPECT_EQ(entry.Green, expected[static_cast<size_t>(i)].Green) << i;
            EXPECT_EQ(entry.Blue, expected[static_cast<size_t>(i)].Blue) << i;
        } else {
            // Padding entries must equal a default-constructed entry.
            EXPECT_EQ(entry, TPaletteEntry{}) << i;
        }
    }
    EXPECT_THAT(Indices(*result), ElementsAre(ElementsAre(0, c.whiteIndex, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    ColorReduction, FixedPaletteTest,
    ::testing::Values(FixedPaletteCase{"System20", ReduceMode::System20, StockDefaultPalette(), 19},
                      FixedPaletteCase{"Halftone256", ReduceMode::Halftone256, HalftonePalette(), 251},
                      FixedPaletteCase{"Gray4", ReduceMode::Gray4, MakeGray4Palette(), 3},
                      FixedPaletteCase{"BlackWhite", ReduceMode::BlackWhite, MakeBlackWhitePalette(), 1},
                      FixedPaletteCase{"Gray256", ReduceMode::Gray256, MakeGray256Palette(), 255},
                      FixedPaletteCase{"WebCube216", ReduceMode::WebCube216, MakeCubePalette(), 215}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorReduction, QuantizedPalettesComeFromThePicture) {
    // The colours are (200,10,10), (9,9,9), (1,2,3) and (9,9,9) again; the tree orders them 1,2,3,
    // then 9,9,9, then 200,10,10.
    const std::vector<std::vector<uint8_t>> rows = {{200, 10, 10, 9, 9, 9}, {1, 2, 3, 9, 9, 9}};

    // 3 colours in tree order, then black; every pixel finds its own colour.
    auto source = Picture(2, rows);
    const auto quantized = Reduce(*source, ReduceMode::Quantized);
    const TPalette table = quantized->Palette();
    ASSERT_EQ(table.Count(), 256);
    EXPECT_EQ(table.ColorAt(0), MakeColor(1, 2, 3));
    EXPECT_EQ(table.ColorAt(1), MakeColor(9, 9, 9));
    EXPECT_EQ(table.ColorAt(2), MakeColor(200, 10, 10));
    for (int i = 3; i < 256; ++i) EXPECT_EQ(table.ColorAt(i), kBlack) << i;
    EXPECT_THAT(Indices(*quantized), ElementsAre(ElementsAre(2, 1), ElementsAre(0, 1)));

    // A depth of 1 asks for two colours.
    const auto twoColours = Reduce(*source, ReduceMode::Quantized, DitherKind::Nearest, 1);
    // The two darker colours merge by count-weighted mean, truncated: (1 + 9 + 9) / 3 = 6, (2 + 9
    // + 9) / 3 = 6 and (3 + 9 + 9) / 3 = 7.
    EXPECT_EQ(twoColours->Palette().ColorAt(0), MakeColor(6, 6, 7));
    EXPECT_EQ(twoColours->Palette().ColorAt(1), MakeColor(200, 10, 10));
    EXPECT_EQ(twoColours->Palette().ColorAt(2), kBlack);

    // Framed: the picture's colours start at entry 10, between the stock colours.
    const auto framed = Reduce(*source, ReduceMode::QuantizedPlusSystem20);
    const TPalette framedTable = framed->Palette();
    ASSERT_EQ(framedTable.Count(), 256);
    EXPECT_EQ(framedTable.ColorAt(9), StockDefaultPalette().ColorAt(9));
    EXPECT_EQ(framedTable.ColorAt(10), MakeColor(1, 2, 3));
    EXPECT_EQ(framedTable.ColorAt(13), kBlack);
    EXPECT_EQ(framedTable.ColorAt(255), kWhite);
    // The same indices as before, shifted up by 10.
    EXPECT_THAT(Indices(*framed), ElementsAre(ElementsAre(12, 11), ElementsAre(10, 11)));
}

TEST(ColorReduction, GivenPaletteIsUsedAndItsAbsenceGivesAnEmptyBitmap) {
    auto source = Picture(2, {{250, 0, 0, 0, 0, 240}});
    const auto reduced = Reduce(*source, ReduceMode::GivenPalette, DitherKind::Nearest, 8,
                                TPalette(std::vector<TPaletteEntry>{{0, 0, 255, 0}, {255, 0, 0, 0}}));
    // The entry's first field is red, so 250,0,0 picks entry 1 and 0,0,240 picks entry 0.
    EXPECT_EQ(reduced->Palette().ColorAt(1), MakeColor(255, 0, 0));
    EXPECT_THAT(Indices(*reduced), ElementsAre(ElementsAre(1, 0)));

    std::unique_ptr<TBitmap> none;
    EXPECT_NO_THROW(none = Reduce(*source, ReduceMode::GivenPalette));
    EXPECT_TRUE(none->Empty());
}

// Every engine walks serpentine and the driver places each pixel at the engine's column: the driver
// gives what the engine class gives when run by hand in the same walk.
template <typename Engine>
std::vector<std::vector<int>> ByHand(const TBitmap& source, const TColorLookup& lookup) {
    Engine engine(source.Width(), lookup);
    std::vector<std::vector<int>> rows(static_cast<size_t>(source.Height()), std::vector<int>(static_cast<size_t>(source.Width())));
    for (int y = 0; y < source.Height(); ++y) {
        const uint8_t* row = source.ScanLine(y);
        for (int i = 0; i < source.Width(); ++i) {
            const int x = engine.CurrentColumn();
            uint8_t r, g, b;
            rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = engine.DitherPixel(row[3 * x + 2], row[3 * x + 1], row[3 * x], r, g, b);
        }
        engine.BeginNextRow();
    }
    return rows;
}

TEST(ColorReduction, EachDitherKindRunsItsEngine) {
    const auto source = RandomPicture(16, 12, TPixelFormat::Bit24, 3);
    const TPalette gray4 = MakeGray4Palette();
    const TSlowColorLookup lookup(gray4);
    const std::vector<std::vector<int>> expected[] = {
        ByHand<TDitherEngine>(*source, lookup),     ByHand<TFloydSteinbergDitherer>(*source, lookup),
        ByHand<TStuckiDitherer>(*source, lookup),   ByHand<TSierraDitherer>(*source, lookup),
        ByHand<TJaJuNiDitherer>(*source, lookup),   ByHand<TSteveArcheDitherer>(*source, lookup),
        ByHand<TBurkesDitherer>(*source, lookup),
    };
    for (int kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        const auto result = Reduce(*source, ReduceMode::Gray4, static_cast<DitherKind>(kind));
        EXPECT_EQ(Indices(*result), expected[kind]);
    }
    // The kernels differ enough on this picture for the table to tell every engine apart.
    for (int a = 0; a <= 6; ++a)
        for (int b = a + 1; b <= 6; ++b) EXPECT_NE(expected[a], expected[b]) << a << " and " << b;
}

TEST(ColorReduction, SerpentineWalk) {
    // Nearest: the same pixels as a plain left-to-right walk, row 1 stored from its right end.
    auto source = Picture(3, {{0, 0, 0, 128, 128, 128, 255, 255, 255}, {255, 255, 255, 192, 192, 192, 1, 1, 1}});
    // Gray4 nearest: 0→0, 128→1, 255→3, 192→2 and 1→0, each stored at its own column whatever the
    // walk direction.
    EXPECT_THAT(Indices(*Reduce(*source, ReduceMode::Gray4)), ElementsAre(ElementsAre(0, 1, 3), ElementsAre(3, 2, 0)));

    // Floyd-Steinberg on gray 128: row 1 runs right to left, so its pattern is row 0's mirrored.
    auto gray = Picture(4, {std::vector<uint8_t>(12, 128), std::vector<uint8_t>(12, 128)});
    EXPECT_THAT(Indices(*Reduce(*gray, ReduceMode::BlackWhite, DitherKind::FloydSteinberg)),
                ElementsAre(ElementsAre(1, 0, 1, 0), ElementsAre(0, 1, 0, 1)));
}

TEST(ColorReduction, OffCopiesAtTwentyFourBitsAndLeavesTheSourceAlone) {
    // Off returns a 24-bit copy and, unlike the other modes, leaves the 32-bit source unconverted.
    const auto source = RandomPicture(5, 3, TPixelFormat::Bit32, 9);
    const auto copy = Reduce(*source, ReduceMode::Off);
    EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit32);
    ASSERT_EQ(copy->PixelFormat(), TPixelFormat::Bit24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(copy->PixelColor(x, y), source->PixelColor(x, y)) << x << "," << y;

    TBitmap empty(0, 10, TPixelFormat::Bit32);
    const auto emptyCopy = Reduce(empty, ReduceMode::Off);
    EXPECT_TRUE(emptyCopy->Empty());
    EXPECT_EQ(emptyCopy->PixelFormat(), TPixelFormat::Bit24);
}

TEST(ColorReduction, InvalidChoicesGiveAnEmptyBitmapAndStillConvertTheSource) {
    struct Choice {
        ReduceMode mode;
        DitherKind dither;
    };
    // Cases: an out-of-range mode, an out-of-range dither kind, and GivenPalette with no palette.
    // Each returns an empty bitmap without throwing, yet the source is still converted.
    for (const Choice choice : {Choice{static_cast<ReduceMode>(10), DitherKind::Nearest},
                                Choice{ReduceMode::Gray4, static_cast<DitherKind>(7)},
                                Choice{ReduceMode::GivenPalette, DitherKind::FloydSteinberg}}) {
        SCOPED_TRACE(static_cast<int>(choice.mode));
        auto source = RandomPicture(4, 4, TPixelFormat::Bit32, 1);
        std::unique_ptr<TBitmap> result;
        EXPECT_NO_THROW(result = Reduce(*source, choice.mode, choice.dither));
        EXPECT_TRUE(result->Empty());
        EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit24);
    }
}

TEST(ColorReduction, EveryModeButOffLeavesTheSourceAtTwentyFourBits) {
    // Modes 1 to 9 are every mode except Off; the Gray4 palette serves GivenPalette.
    for (int mode = 1; mode <= 9; ++mode) {
        SCOPED_TRACE(mode);
        auto source = RandomPicture(3, 2, TPixelFormat::Bit16, 4);
        Reduce(*source, static_cast<ReduceMode>(mode), DitherKind::FloydSteinberg, 8, MakeGray4Palette());
        EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit24);
    }
}

TEST(ColorReduction, LargePicturesStartFromAOneBitResult) {
    // 1000 x 500 is exactly 500000 pixels and gets no pre-setting; 1001 x 500 does.
    TBitmap atLimit(1000, 500, TPixelFormat::Bit24);
    // An invalid mode leaves the result as first created, which shows whether it was pre-set to 1
    // bit.
    EXPECT_NE(Reduce(atLimit, static_cast<ReduceMode>(10))->PixelFormat(), TPixelFormat::Bit1);
    TBitmap aboveLimit(1001, 500, TPixelFormat::Bit24);
    EXPECT_EQ(Reduce(aboveLimit, static_cast<ReduceMode>(10))->PixelFormat(), TPixelFormat::Bit1);

    // A reduction that succeeds replaces the pre-set result entirely.
    const auto reduced = Reduce(aboveLimit, ReduceMode::Gray256);
    EXPECT_EQ(reduced->PixelFormat(), TPixelFormat::Bit8);
    EXPECT_EQ(reduced->Width(), 1001);
    EXPECT_EQ(reduced->Height(), 500);
    // The untouched source reduces to gray 255 in its last pixel.
    EXPECT_EQ(reduced->ScanLine(499)[1000], 255) << "a new picture is white";
}

TEST(ColorReduction, PictureWithoutPixelsFailsOnceRowsAreWritten) {
    TBitmap empty(0, 10, TPixelFormat::Bit24);
    // A zero-width source throws once rows are written, with this exact message, in both the plain
    // and the framed dithered path.
    EXPECT_THAT([&] { Reduce(empty, ReduceMode::Gray256); },
                ThrowsMessage<GIFException>(StrEq("Invalid image dimensions")));
    EXPECT_THAT([&] { Reduce(empty, ReduceMode::QuantizedPlusSystem20, DitherKind::FloydSteinberg); },
                ThrowsMessage<GIFException>(StrEq("Invalid image dimensions")));
}

TEST(ColorReduction, OnePixelWideAndOnePixelPictures) {
    auto column = RandomPicture(1, 6, TPixelFormat::Bit24, 5);
    // A one-pixel-wide column through every engine keeps its size even though each row is a single
    // step.
    for (int kind = 0; kind <= 6; ++kind) {
        const auto result = Reduce(*column, ReduceMode::QuantizedPlusSystem20, static_cast<DitherKind>(kind));
        EXPECT_EQ(result->Width(), 1);
        EXPECT_EQ(result->Height(), 6);
    }
    auto dot = Picture(1, {{17, 34, 51}});
    const auto result = Reduce(*dot, ReduceMode::QuantizedPlusSystem20, DitherKind::FloydSteinberg);
    // A single pixel's colour survives exactly into the framed palette.
    EXPECT_EQ(result->Palette().ColorAt(result->ScanLine(0)[0]), MakeColor(17, 34, 51));
}

}  // namespace
