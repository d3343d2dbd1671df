/*
 * Checks the base dithering engine, which walks the rows of a picture in serpentine order and maps
 * each pixel through a colour lookup on its own, with no error carried to its neighbours. The
 * engine starts at column 0 moving right; BeginNextRow flips the direction and puts the column at
 * the far end of the row, and each DitherPixel or SkipPixel moves one column on. A caller loops
 * while CurrentColumn lies within the row, then calls BeginNextRow. A subclass hook, PixelSkipped,
 * runs after a skip has moved the column.
 */
#include "colour/DitherEngine.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "colour/ColorLookup.h"

namespace {

using StepAndColumn = std::pair<int, int>;

// Pairs the scan step, +1 or -1, with the current column so one comparison checks both.
StepAndColumn StateOf(const TDitherEngine& engine) { return {engine.ScanStep(), engine.CurrentColumn()}; }

TEST(DitherEngine, StartsAtColumnZeroRunningRight) {
    const TMonochromeLookup lookup;
    const TDitherEngine engine(5, lookup);
    EXPECT_EQ(StateOf(engine), StepAndColumn(1, 0));
    EXPECT_EQ(engine.RowWidth(), 5);
    EXPECT_EQ(&engine.Lookup(), &lookup);
}

TEST(DitherEngine, BeginNextRowAlternatesDirection) {
    struct RowCase { int width; std::vector<StepAndColumn> afterEachRow; };
    // On a right-to-left row the column starts at width - 1, which for width 0 is -1, already
    // outside the row.
    const RowCase cases[] = {
        {5, {{-1, 4}, {1, 0}, {-1, 4}, {1, 0}}},
        {1, {{-1, 0}, {1, 0}}},
        // An empty row leaves no column to visit in either direction.
        {0, {{-1, -1}, {1, 0}}},
    };
    const TMonochromeLookup lookup;
    for (const RowCase& c : cases) {
        TDitherEngine engine(c.width, lookup);
        for (size_t row = 0; row < c.afterEachRow.size(); ++row) {
            engine.BeginNextRow();
            EXPECT_EQ(StateOf(engine), c.afterEachRow[row]) << "width " << c.width << ", row " << row;
        }
    }
}

TEST(DitherEngine, SerpentineWalkVisitsEveryColumnOnce) {
    // Mixes mapped and skipped pixels; both move one column in the row's direction.
    const TGrayScaleLookup lookup;
    TDitherEngine engine(5, lookup);
    std::vector<std::vector<int>> visited(3);
    for (auto& row : visited) {
        // The row ends once the column leaves 0 .. width - 1, at either end.
        while (engine.CurrentColumn() >= 0 && engine.CurrentColumn() < engine.RowWidth()) {
            row.push_back(engine.CurrentColumn());
            // Even columns are mapped and odd ones skipped, so both calls must move the column the
            // same way.
            if (engine.CurrentColumn() % 2 == 0) {
                uint8_t r = 0, g = 0, b = 0;
                engine.DitherPixel(10, 20, 30, r, g, b);
            } else {
                engine.SkipPixel();
            }
        }
        engine.BeginNextRow();
    }
    const std::vector<std::vector<int>> expected = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}};
    EXPECT_EQ(visited, expected);
}

TEST(DitherEngine, MapsEachPixelAloneWithoutSpreadingError) {
    // Mid gray is white to the monochrome lookup; an engine that diffused the error would
    // alternate black and white here.
    const TMonochromeLookup lookup;
    TDitherEngine engine(4, lookup);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            uint8_t r = 0, g = 0, b = 0;
            // The monochrome lookup gives index 1 for white.
            EXPECT_EQ(engine.DitherPixel(128, 128, 128, r, g, b), 1) << "row " << row << ", column " << column;
            EXPECT_EQ((std::vector<uint8_t>{r, g, b}), (std::vector<uint8_t>{255, 255, 255}));
        }
        engine.BeginNextRow();
    }
}

TEST(DitherEngine, ReportsTheLookupsColour) {
    const TNetscapeColorLookup lookup;
    TDitherEngine engine(3, lookup);
    uint8_t r = 0, g = 0, b = 0;
    // The engine returns the lookup's own index and reports its colour unchanged.
    EXPECT_EQ(engine.DitherPixel(47, 48, 252, r, g, b), 11);
    EXPECT_EQ((std::vector<uint8_t>{r, g, b}), (std::vector<uint8_t>{0, 51, 255}));
}

// Records what the skip hook sees, as the error-diffusion engines will use it.
class TRecordingEngine : public TDitherEngine {
public:
    using TDitherEngine::TDitherEngine;
    std::vector<StepAndColumn> Skips;

protected:
    // Records the step and column as they stand when the hook runs.
    void PixelSkipped() override { Skips.push_back(StateOf(*this)); }
};

TEST(DitherEngine, SkipHookRunsAfterTheColumnMoved) {
    const TGrayScaleLookup lookup;
    TRecordingEngine engine(3, lookup);
    uint8_t r = 0, g = 0, b = 0;
    engine.SkipPixel();
    engine.DitherPixel(1, 2, 3, r, g, b);
    engine.SkipPixel();
    engine.BeginNextRow();
    engine.SkipPixel();
    // Traced: a skip from (1, 0) records (1, 1); the pixel moves to column 2; the next skip
    // records (1, 3), already past a row of 3; BeginNextRow gives (-1, 2), and the skip records
    // (-1, 1).
    const std::vector<StepAndColumn> expected = {{1, 1}, {1, 3}, {-1, 1}};
    EXPECT_EQ(engine.Skips, expected);
}

}  // namespace
