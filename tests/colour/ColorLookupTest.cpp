/*
 * Tests the colour lookups, which turn an RGB triple into a palette index and report that entry's
 * colour through three out-parameters. The fixed lookups (the 216-colour cube, 256 grays and black
 * and white) are checked at their level boundaries with hand-worked cases and swept against the
 * palette constructors they must agree with. TSlowColorLookup, which searches a palette it is
 * given, is checked for picking the nearest entry, for mapping every stock entry to itself, for
 * keeping its own copy of the palette and for an empty palette. ExpectMaps checks one case, and
 * ExpectReportsItsEntry sweeps a grid of colours.
 */
#include "colour/ColorLookup.h"

#include <array>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "colour/Palettes.h"

namespace {

// pixel is the input; index and reported are the expected palette index and the colour written to
// the out-parameters.
struct MapCase {
    std::string name;
    std::array<uint8_t, 3> pixel;
    uint8_t index;
    std::array<uint8_t, 3> reported;
};

void ExpectMaps(const TColorLookup& lookup, const MapCase& c) {
    // Zeroed first, so a lookup that writes nothing reads as 0,0,0.
    std::array<uint8_t, 3> reported{};
    const uint8_t index = lookup.MapColor(c.pixel[0], c.pixel[1], c.pixel[2], reported[0], reported[1], reported[2]);
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
}

// Visits a grid of colours that includes both ends of every channel.
template <typename F>
void ForColourGrid(F&& visit) {
    // A step of 15 lands on 255 (17 * 15), giving 18 values per channel and 5832 colours in all.
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15)
                visit(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

// The reported colour must be the entry at the returned index of the palette the lookup serves.
void ExpectReportsItsEntry(const TColorLookup& lookup, const TPalette& palette) {
    ForColourGrid([&](uint8_t r, uint8_t g, uint8_t b) {
        uint8_t outR = 0, outG = 0, outB = 0;
        const uint8_t index = lookup.MapColor(r, g, b, outR, outG, outB);
        ASSERT_LT(index, palette.Count());
        const TPaletteEntry& entry = palette.Entry(index);
        ASSERT_EQ((std::array{outR, outG, outB}), (std::array{entry.Red, entry.Green, entry.Blue}))
            << "colour " << +r << "," << +g << "," << +b;
    });
}

TEST(FixedLookups, ColorCounts) {
    EXPECT_EQ(TNetscapeColorLookup().ColorCount(), 216);
    EXPECT_EQ(TGrayScaleLookup().ColorCount(), 256);
    EXPECT_EQ(TMonochromeLookup().ColorCount(), 2);
}

// Levels are multiples of 51, and the index is 36 * red level + 6 * green level + blue level. A
// level steps up at 48, 99, 150, 201 and 252, so {47, 48, 252} gives levels 0, 1 and 5, which is
// index 11.
TEST(NetscapeColorLookup, LevelsChangeThreeBelowEachMultipleOf51) {
    const MapCase cases[] = {
        {"black", {0, 0, 0}, 0, {0, 0, 0}},
        {"mixed edges", {47, 48, 252}, 11, {0, 51, 255}},
        {"white", {255, 255, 255}, 215, {255, 255, 255}},
        {"red 98", {98, 0, 0}, 36, {51, 0, 0}},
        {"red 99", {99, 0, 0}, 72, {102, 0, 0}},
        {"red 149", {149, 0, 0}, 72, {102, 0, 0}},
        {"red 150", {150, 0, 0}, 108, {153, 0, 0}},
        {"red 200", {200, 0, 0}, 108, {153, 0, 0}},
        {"red 201", {201, 0, 0}, 144, {204, 0, 0}},
        {"red 251", {251, 0, 0}, 144, {204, 0, 0}},
        {"green 252", {0, 252, 0}, 30, {0, 255, 0}},
        {"blue 48", {0, 0, 48}, 1, {0, 0, 51}},
    };
    const TNetscapeColorLookup lookup;
    for (const MapCase& c : cases)
        ExpectMaps(lookup, c);
}

TEST(NetscapeColorLookup, IndexMatchesTheCubePalette) {
    ExpectReportsItsEntry(TNetscapeColorLookup(), MakeCubePalette());
}

// The expected values fit s = 77r + 150g + 29b (the weights sum to 256) with gray = s / 256
// truncated: pure red gives 19635 / 256 = 76, and 1,1,1 gives 256 / 256 = 1.
TEST(GrayScaleLookup, WeightedLuminance) {
    const MapCase cases[] = {
        {"white", {255, 255, 255}, 255, {255, 255, 255}},
        {"near black", {1, 1, 1}, 1, {1, 1, 1}},
        {"black", {0, 0, 0}, 0, {0, 0, 0}},
        {"red", {255, 0, 0}, 76, {76, 76, 76}},
        {"green", {0, 255, 0}, 149, {149, 149, 149}},
        {"blue", {0, 0, 255}, 28, {28, 28, 28}},
    };
    const TGrayScaleLookup lookup;
    for (const MapCase& c : cases)
        ExpectMaps(lookup, c);
}

TEST(GrayScaleLookup, IndexMatchesTheGray256Palette) {
    ExpectReportsItsEntry(TGrayScaleLookup(), MakeGray256Palette());
}

// The same weighted sum is used here; the cases put the white threshold above 32512 (gray 127) and
// at or below 32560.
TEST(MonochromeLookup, ThresholdIsExclusive) {
    const MapCase cases[] = {
        {"s = 32768", {128, 128, 128}, 1, {255, 255, 255}},
        {"s = 32512", {127, 127, 127}, 0, {0, 0, 0}},
        {"s = 32560", {128, 127, 126}, 1, {255, 255, 255}},
        {"black", {0, 0, 0}, 0, {0, 0, 0}},
        {"white", {255, 255, 255}, 1, {255, 255, 255}},
        {"pure green, s = 38250", {0, 255, 0}, 1, {255, 255, 255}},
        {"pure red, s = 19635", {255, 0, 0}, 0, {0, 0, 0}},
    };
    const TMonochromeLookup lookup;
    for (const MapCase& c : cases)
        ExpectMaps(lookup, c);
}

TEST(MonochromeLookup, IndexMatchesTheBlackWhitePalette) {
    ExpectReportsItsEntry(TMonochromeLookup(), MakeBlackWhitePalette());
}

// Gray4 holds the grays 0, 128, 192 and 255, so every reported colour must be one of them with
// equal channels.
TEST(SlowColorLookup, Gray4ReportsOnlyItsFourGrays) {
    const TPalette palette = MakeGray4Palette();
    const TSlowColorLookup lookup(palette);
    EXPECT_EQ(lookup.ColorCount(), 4);
    const std::set<uint8_t> grays = {0, 128, 192, 255};
    ForColourGrid([&](uint8_t r, uint8_t g, uint8_t b) {
        uint8_t outR = 0, outG = 0, outB = 0;
        lookup.MapColor(r, g, b, outR, outG, outB);
        ASSERT_TRUE(grays.contains(outR) && outG == outR && outB == outR)
            << +r << "," << +g << "," << +b << " reported " << +outR << "," << +outG << "," << +outB;
    });
    ExpectReportsItsEntry(lookup, palette);
}

// Each gray is chosen by its distance: 63 is 63 from 0 and 65 from 128, and 223 is 31 from 192 and
// 32 from 255. Pure red fits squared distance, with 48897 to gray 128 against 65025 to 0.
TEST(SlowColorLookup, Gray4PicksTheNearestGray) {
    const MapCase cases[] = {
        {"63 nearer 0", {63, 63, 63}, 0, {0, 0, 0}},
        {"65 nearer 128", {65, 65, 65}, 1, {128, 128, 128}},
        {"exact 192", {192, 192, 192}, 2, {192, 192, 192}},
        {"223 nearer 192", {223, 223, 223}, 2, {192, 192, 192}},
        {"224 nearer 255", {224, 224, 224}, 3, {255, 255, 255}},
        {"red", {255, 0, 0}, 1, {128, 128, 128}},
    };
    const TSlowColorLookup lookup(MakeGray4Palette());
    for (const MapCase& c : cases)
        ExpectMaps(lookup, c);
}

// Each of the 20 stock entries maps back to its own index, which also needs the entries to be
// distinct.
TEST(SlowColorLookup, EveryEntryOfTheStockPaletteMapsToItself) {
    const TPalette& palette = StockDefaultPalette();
    const TSlowColorLookup lookup(palette);
    ASSERT_EQ(lookup.ColorCount(), 20);
    for (int i = 0; i < palette.Count(); ++i) {
        const TPaletteEntry& entry = palette.Entry(i);
        ExpectMaps(lookup, {"entry " + std::to_string(i), {entry.Red, entry.Green, entry.Blue},
                            static_cast<uint8_t>(i), {entry.Red, entry.Green, entry.Blue}});
    }
}

TEST(SlowColorLookup, ServesTheHalftonePalette) {
    const TPalette palette = MakeHalftonePalette();
    const TSlowColorLookup lookup(palette);
    EXPECT_EQ(lookup.ColorCount(), palette.Count());
    ExpectReportsItsEntry(lookup, palette);
}

// The palette is destroyed before mapping, so the lookup must hold its own copy. Here 200 is 8
// from 192 and 55 from 255.
TEST(SlowColorLookup, OutlivesTheCallersPalette) {
    auto palette = std::make_unique<TPalette>(MakeGray4Palette());
    const TSlowColorLookup lookup(*palette);
    palette.reset();
    ExpectMaps(lookup, {"after release", {200, 200, 200}, 2, {192, 192, 192}});
}

// An empty palette reports no colours, and mapping still returns 0 with 0,0,0 reported.
TEST(SlowColorLookup, AbsentPaletteIsUnusableButHarmless) {
    const TSlowColorLookup lookup{TPalette()};
    EXPECT_EQ(lookup.ColorCount(), 0);
    ExpectMaps(lookup, {"absent", {10, 20, 30}, 0, {0, 0, 0}});
}

}  // namespace
