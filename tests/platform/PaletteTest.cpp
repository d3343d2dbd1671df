/*
 * Checks TPalette's nearest-colour search against a plain scan of every entry, both for single
 * colours and for whole arrays of BGR pixels. It also checks the built-in halftone and stock
 * palettes, absent and oversized palettes, and comparison by content. PalettesUnderTest gathers
 * the built-in tables and random ones, some coarse enough to hold duplicates, and each is tried on
 * many random colours.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/Exceptions.h"
#include "platform/Palette.h"

namespace {

// Uses squared RGB distance with a strict less-than, so among equal distances the first, lowest
// index wins. An empty palette gives 0.
int BruteNearest(const TPalette& palette, int r, int g, int b) {
    int best = 0, bestDistance = INT32_MAX;
    for (int i = 0; i < palette.Count(); ++i) {
        const TPaletteEntry& e = palette.Entry(i);
        const int d = (e.Red - r) * (e.Red - r) + (e.Green - g) * (e.Green - g) + (e.Blue - b) * (e.Blue - b);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

// levels limits each channel to multiples of 256 / levels. With 4 levels values are 0, 64, 128 or
// 192, so 60 entries share only 64 possible colours and duplicates and ties are likely.
TPalette RandomPalette(int count, uint32_t seed, int levels = 256) {
    std::mt19937 generator(seed);
    std::vector<TPaletteEntry> entries(static_cast<size_t>(count));
    const int step = 256 / levels;
    for (auto& e : entries)
        e = {static_cast<uint8_t>(generator() % levels * step), static_cast<uint8_t>(generator() % levels * step),
             static_cast<uint8_t>(generator() % levels * step), 0};
    return TPalette(entries);
}

struct NamedPalette {
    const char* Name;
    TPalette Palette;
};

std::vector<NamedPalette> PalettesUnderTest() {
    return {
        {"halftone", HalftonePalette()},
        {"stock", StockDefaultPalette()},
        {"standard16", Standard16Palette()},
        {"random256", RandomPalette(256, 1)},
        {"random5", RandomPalette(5, 2)},
        // Few levels give many duplicate entries and equal distances: ties must go to the lowest index.
        {"coarseWithTies", RandomPalette(60, 3, 4)},
        {"single", RandomPalette(1, 4)},
    };
}

}  // namespace

TEST(PaletteTest, NearestIndexMatchesAFullScanWithLowestIndexOnTies) {
    std::mt19937 generator(42);
    for (const auto& [name, palette] : PalettesUnderTest()) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 20000; ++i) {
            const int r = generator() & 255, g = generator() & 255, b = generator() & 255;
            ASSERT_EQ(palette.NearestIndex(r, g, b), BruteNearest(palette, r, g, b)) << r << "," << g << "," << b;
        }
    }
}

TEST(PaletteTest, WholePictureMappingMatchesAFullScan) {
    std::mt19937 generator(7);
    std::vector<uint8_t> bgr(3 * 50000);
    for (auto& v : bgr) v = static_cast<uint8_t>(generator());
    std::vector<uint8_t> indices(50000);
    for (const auto& [name, palette] : PalettesUnderTest()) {
        SCOPED_TRACE(name);
        // Pixels are read 3 bytes apart in blue, green, red order, matching how the full scan
        // indexes them.
        palette.MapBgrPixels(bgr.data(), 3, indices.data(), 50000);
        for (int i = 0; i < 50000; ++i)
            ASSERT_EQ(indices[i], BruteNearest(palette, bgr[i * 3 + 2], bgr[i * 3 + 1], bgr[i * 3]));
    }
}

// Every halftone entry, mapped in bulk or singly, must find its own index. Because ties go to the
// lowest index, this also means the 256 entries hold no duplicate colours.
TEST(PaletteTest, EveryHalftoneEntryMapsToItself) {
    const TPalette& halftone = HalftonePalette();
    ASSERT_EQ(halftone.Count(), 256);
    std::vector<uint8_t> bgr;
    for (const TPaletteEntry& e : halftone.Entries()) bgr.insert(bgr.end(), {e.Blue, e.Green, e.Red});
    std::vector<uint8_t> indices(256);
    halftone.MapBgrPixels(bgr.data(), 3, indices.data(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(indices[i], i);
        EXPECT_EQ(halftone.NearestIndex(halftone.ColorAt(i)), i);
    }
    EXPECT_EQ(halftone.ColorAt(halftone.NearestIndex(kBlack)), kBlack);
    EXPECT_EQ(halftone.ColorAt(halftone.NearestIndex(kWhite)), kWhite);
}

TEST(PaletteTest, StockPaletteHoldsTheTwentySystemColours) {
    const TPalette& stock = StockDefaultPalette();
    ASSERT_EQ(stock.Count(), 20);
    EXPECT_EQ(stock.ColorAt(0), kBlack);
    EXPECT_EQ(stock.ColorAt(8), MakeColor(192, 220, 192));
    EXPECT_EQ(stock.ColorAt(9), MakeColor(166, 202, 240));
    EXPECT_EQ(stock.ColorAt(10), MakeColor(255, 251, 240));
    EXPECT_EQ(stock.ColorAt(11), MakeColor(160, 160, 164));
    EXPECT_EQ(stock.ColorAt(19), kWhite);
}

// An absent palette is false, has no entries and maps any colour to index 0. Building one with 257
// entries or reading entry 256 throws.
TEST(PaletteTest, AbsentAndOversizedPalettes) {
    const TPalette absent;
    EXPECT_FALSE(absent);
    EXPECT_EQ(absent.Count(), 0);
    EXPECT_EQ(absent.NearestIndex(kWhite), 0);
    EXPECT_FALSE(TPalette(std::span<const TPaletteEntry>()));
    const std::vector<TPaletteEntry> tooMany(257);
    EXPECT_THROW(TPalette{tooMany}, EInvalidGraphicOperation);
    EXPECT_THROW(HalftonePalette().Entry(256), EInvalidGraphicOperation);
}

// Equality compares entries, not identity. A palette built from a copied vector equals the
// halftone palette but not the stock one.
TEST(PaletteTest, CopiesShareEntriesAndCompareByContent) {
    const TPalette copy = HalftonePalette();
    EXPECT_EQ(copy, HalftonePalette());
    const std::vector<TPaletteEntry> same(HalftonePalette().Entries().begin(), HalftonePalette().Entries().end());
    EXPECT_EQ(TPalette(same), HalftonePalette());
    EXPECT_FALSE(TPalette(same) == StockDefaultPalette());
}
