/*
 * Checks the fixed palettes entry by entry, the copy of the platform's halftone palette, and how
 * CheckGraphicsHandle treats a present or an absent palette. Whole palettes are compared as
 * vectors through EntriesOf, while the 216-colour cube is checked at chosen indices plus a sweep
 * over its flags. Builders are expected to hand out independent palettes, so dropping one leaves
 * another intact. An absent palette makes CheckGraphicsHandle throw EOutOfResources, whose message
 * depends on errno at the time of the call.
 */
#include "colour/Palettes.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Copying the entries into a vector lets a single EXPECT_EQ compare a whole palette and print it
// element by element on failure.
std::vector<TPaletteEntry> EntriesOf(const TPalette& palette) {
    return {palette.Entries().begin(), palette.Entries().end()};
}

TEST(FixedPalettes, Gray4IsTheFourUnevenGrays) {
    const std::vector<TPaletteEntry> expected = {
        {0, 0, 0, 4}, {128, 128, 128, 4}, {192, 192, 192, 4}, {255, 255, 255, 4}};
    EXPECT_EQ(EntriesOf(MakeGray4Palette()), expected);
}

TEST(FixedPalettes, BlackWhiteIsBlackThenWhite) {
    const std::vector<TPaletteEntry> expected = {{0, 0, 0, 4}, {255, 255, 255, 4}};
    EXPECT_EQ(EntriesOf(MakeBlackWhitePalette()), expected);
}

TEST(FixedPalettes, Gray256EntryIsItsOwnLevel) {
    const TPalette palette = MakeGray256Palette();
    ASSERT_EQ(palette.Count(), 256);
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<uint8_t>(i);
        EXPECT_EQ(palette.Entry(i), (TPaletteEntry{level, level, level, 4})) << "entry " << i;
    }
}

TEST(FixedPalettes, CubeRunsRedSlowestBlueFastest) {
    const TPalette palette = MakeCubePalette();
    ASSERT_EQ(palette.Count(), 216);
    struct CubeCase { int index; TPaletteEntry entry; };
    // Index = 36*r + 6*g + b in steps of 51: 43 = 36 + 6 + 1 gives (51, 51, 51), and 210 = 5*36 +
    // 5*6 gives (255, 255, 0).
    const CubeCase cases[] = {
        {0, {0, 0, 0, 0}},       {1, {0, 0, 51, 0}},         {5, {0, 0, 255, 0}},
        {6, {0, 51, 0, 0}},      {36, {51, 0, 0, 0}},        {43, {51, 51, 51, 0}},
        {180, {255, 0, 0, 0}},   {210, {255, 255, 0, 0}},    {215, {255, 255, 255, 0}},
    };
    for (const CubeCase& c : cases)
        EXPECT_EQ(palette.Entry(c.index), c.entry) << "entry " << c.index;
    for (const TPaletteEntry& entry : palette.Entries())
        EXPECT_EQ(entry.Flags, 0);
}

TEST(FixedPalettes, EachBuilderReturnsAPaletteOfItsOwn) {
    // A caller may drop its palette while another copy from the same builder is still in use.
    TPalette first = MakeCubePalette();
    const TPalette second = MakeCubePalette();
    // Reassigning first gives up its palette; second must stay whole.
    first = TPalette();
    EXPECT_EQ(second.Count(), 216);
    EXPECT_EQ(second.Entry(215), (TPaletteEntry{255, 255, 255, 0}));
}

TEST(HalftonePaletteCopy, HasThePlatformEntries) {
    const TPalette palette = MakeHalftonePalette();
    ASSERT_TRUE(palette);
    EXPECT_EQ(EntriesOf(palette), EntriesOf(HalftonePalette()));
}

TEST(CheckGraphicsHandle, ReturnsAPresentPalette) {
    const TPalette palette = MakeGray4Palette();
    // Compares addresses: the same object must come back, not a copy.
    EXPECT_EQ(&CheckGraphicsHandle(palette), &palette);
}

TEST(CheckGraphicsHandle, AbsentPaletteWithoutErrorCode) {
    EXPECT_THAT(
        [] {
            // With errno cleared, the message falls back to the fixed text.
            errno = 0;
            CheckGraphicsHandle(TPalette());
        },
                ThrowsMessage<EOutOfResources>(StrEq("Out of system resources")));
}

TEST(CheckGraphicsHandle, AbsentPaletteReportsTheErrorCode) {
    // The expected text comes from strerror, so it matches the platform's wording for ENOMEM.
    const std::string expected = std::strerror(ENOMEM);
    EXPECT_THAT(
        [] {
            errno = ENOMEM;
            CheckGraphicsHandle(TPalette());
        },
        ThrowsMessage<EOutOfResources>(StrEq(expected)));
}

}  // namespace
