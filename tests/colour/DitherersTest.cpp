/*
 * Checks the error-diffusion ditherers against a plain reference written in the test, one kernel
 * at a time. RunEngine drives an engine as the base engine is driven, through a lookup wrapper
 * that keeps the corrected colour each pixel was mapped from; ReferenceRun recomputes the same
 * picture with a full error array, kernels mirrored on odd rows, rounding by each case's Rounding
 * and Divisor, and clamping to 0 .. 255. Tests compare the indices and corrected colours of both,
 * probe each kernel's weights with one marked pixel, show a skipped pixel acting as an error of
 * zero, and count heap allocations during a run through a replaced global operator new.
 */
#include "colour/Ditherers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/ColorLookup.h"

// Counts allocations while a test asks for it, to show that the engines allocate nothing as they run.
namespace {
// Counting is off except inside the allocation test; both are atomic, as operator new may be
// called from any thread.
std::atomic<bool> g_CountAllocations{false};
std::atomic<int> g_Allocations{0};
}  // namespace

// A size of 0 asks malloc for 1 byte, so a successful new returns a usable pointer; a failed
// malloc throws std::bad_alloc as operator new must.
void* operator new(std::size_t size) {
    if (g_CountAllocations) ++g_Allocations;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// The replaced operator new allocates with malloc, so free is the matching release; the compiler
// cannot see that pairing through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
// The sized form frees the same way, so every form of delete matches the malloc above.
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using Grid = std::vector<std::vector<int>>;

// A picture of red, green, blue pixels, rows top first.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::array<uint8_t, 3>> Pixels;
    // Pixels are stored row by row, so (x, y) is at y * Width + x.
    const std::array<uint8_t, 3>& At(int x, int y) const { return Pixels[static_cast<size_t>(y * Width + x)]; }
};

Picture GrayPicture(const Grid& rows) {
    // The width comes from the first row, so rows must be non-empty and all of one length.
    Picture picture{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
    for (const auto& row : rows)
        for (const int value : row) picture.Pixels.push_back({uint8_t(value), uint8_t(value), uint8_t(value)});
    return picture;
}

// Wraps a lookup and keeps the colour it was last asked to map: the corrected pixel.
class TRecordingLookup : public TColorLookup {
public:
    // Reports the wrapped lookup's colour count, so an engine sees the same count through the
    // wrapper.
    explicit TRecordingLookup(const TColorLookup& inner) : TColorLookup(inner.ColorCount()), m_Inner(inner) {}
    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) const override {
        // After the engine's correction this is the corrected pixel; the field is mutable because
        // MapColor is const.
        LastInput = {red, green, blue};
        return m_Inner.MapColor(red, green, blue, outRed, outGreen, outBlue);
    }
    // Holds the colour of the last MapColor call only, so it must be read right after each pixel.
    mutable std::array<uint8_t, 3> LastInput{};

private:
    const TColorLookup& m_Inner;
};

// Reports every colour exactly (so its error is 0), except the marked gray, which it reports as black.
class TMarkingLookup : public TColorLookup {
public:
    explicit TMarkingLookup(int marked) : TColorLookup(256), m_Marked(marked) {}
    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) const override {
        // Only a gray whose three channels all equal the marked value is changed.
        const bool marked = red == m_Marked && green == m_Marked && blue == m_Marked;
        outRed = marked ? 0 : red;
        outGreen = marked ? 0 : green;
        outBlue = marked ? 0 : blue;
        // The red channel serves as the index, so a gray maps to its own level.
        return red;
    }

private:
    int m_Marked;
};

// The test's own copy of the kernels: row, offset in the scan direction, weight.
struct Tap {
    int Row;
    int Offset;
    int Weight;
};

using EngineFactory = std::function<std::unique_ptr<TDitherEngine>(int width, const TColorLookup& lookup)>;

template <typename Engine>
EngineFactory Make() {
    return [](int width, const TColorLookup& lookup) { return std::make_unique<Engine>(width, lookup); };
}

// Rounding is half the Divisor, added to the gathered error before the division.
struct EngineCase {
    std::string Name;
    EngineFactory Create;
    std::vector<Tap> Kernel;
    int Divisor;
    int Rounding;
};

const std::vector<EngineCase>& Engines() {
    // A static local, so the table is built once and shared by every test. In every case the
    // weights add up to the Divisor, e.g. 7 + 3 + 5 + 1 = 16.
    static const std::vector<EngineCase> engines = {
        {"FloydSteinberg", Make<TFloydSteinbergDitherer>(), {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}, 16, 8},
        {"Stucki", Make<TStuckiDitherer>(),
         {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
          {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}},
         42, 21},
        {"Sierra", Make<TSierraDitherer>(),
         {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
          {2, -1, 2}, {2, 0, 3}, {2, 1, 2}},
         32, 16},
        {"JarvisJudiceNinke", Make<TJaJuNiDitherer>(),
         {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
          {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}},
         48, 24},
        {"StevensonArce", Make<TSteveArcheDitherer>(),
         {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
          {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}},
         200, 100},
        {"Burkes", Make<TBurkesDitherer>(),
         {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}, 32, 16},
    };
    return engines;
}

// What a run shows for every pixel: the index, and the corrected colour the lookup was asked for.
// Skipped pixels show index -1 and colour (-1, -1, -1).
struct Outcome {
    Grid Indices;
    std::vector<std::vector<std::array<int, 3>>> Corrected;
    // The defaulted equality compares indices and corrected colours cell by cell.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome EmptyOutcome(const Picture& picture) {
    Outcome run;
    // Every cell starts as skipped; only pixels that are mapped overwrite it.
    run.Indices.assign(static_cast<size_t>(picture.Height), std::vector<int>(static_cast<size_t>(picture.Width), -1));
    run.Corrected.assign(static_cast<size_t>(picture.Height),
                         std::vector<std::array<int, 3>>(static_cast<size_t>(picture.Width), {-1, -1, -1}));
    return run;
}

using SkipSet = std::vector<std::vector<bool>>;

bool Skipped(const SkipSet& skip, int x, int y) {
    // An empty skip set means no pixel is skipped.
    return !skip.empty() && skip[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

// Drives an engine over the picture in the calling order of the base engine.
Outcome RunEngine(const EngineFactory& create, const TColorLookup& inner, const Picture& picture, const SkipSet& skip = {}) {
    const TRecordingLookup lookup(inner);
    const std::unique_ptr<TDitherEngine> engine = create(picture.Width, lookup);
    Outcome run = EmptyOutcome(picture);
    for (int y = 0; y < picture.Height; ++y) {
        // The column comes from the engine each time, so the engine decides the direction of every
        // row and where it ends.
        for (int x = engine->CurrentColumn(); x >= 0 && x < picture.Width; x = engine->CurrentColumn()) {
            if (Skipped(skip, x, y)) {
                engine->SkipPixel();
                continue;
            }
            const auto& pixel = picture.At(x, y);
            uint8_t r = 0, g = 0, b = 0;
            run.Indices[y][x] = engine->DitherPixel(pixel[0], pixel[1], pixel[2], r, g, b);
            // Read straight after DitherPixel, LastInput is the colour the engine gave the lookup
            // for this pixel.
            run.Corrected[y][x] = {lookup.LastInput[0], lookup.LastInput[1], lookup.LastInput[2]};
        }
        // Called after every row, including the last, as the base engine's calling order needs.
        engine->BeginNextRow();
    }
    return run;
}

// Error diffusion written the plain way: a full error array, the kernel mirrored on odd rows,
// contributions outside the picture dropped, a skipped pixel sending nothing.
Outcome ReferenceRun(const EngineCase& engine, const TColorLookup& lookup, const Picture& picture, const SkipSet& skip = {}) {
    // Errors are kept as weighted sums and divided only when a pixel uses them.
    std::vector<std::array<int, 3>> errors(picture.Pixels.size(), {0, 0, 0});
    Outcome run = EmptyOutcome(picture);
    for (int y = 0; y < picture.Height; ++y) {
        // Even rows run left to right, odd rows right to left.
        const int direction = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < picture.Width; ++i) {
            const int x = direction > 0 ? i : picture.Width - 1 - i;
            if (Skipped(skip, x, y)) continue;
            std::array<int, 3> value{};
            for (int c = 0; c < 3; ++c) {
                const int gathered = errors[static_cast<size_t>(y * picture.Width + x)][c];
                // Division in C++ truncates toward zero: with Floyd-Steinberg a gathered 24 gives
                // (24 + 8) / 16 = 2, and the sum is then clamped.
                value[c] = std::clamp(picture.At(x, y)[c] + (gathered + engine.Rounding) / engine.Divisor, 0, 255);
            }
            uint8_t reported[3];
            run.Indices[y][x] = lookup.MapColor(uint8_t(value[0]), uint8_t(value[1]), uint8_t(value[2]), reported[0],
                                                reported[1], reported[2]);
            run.Corrected[y][x] = value;
            for (const Tap& tap : engine.Kernel) {
                // Multiplying the offset by the direction mirrors the kernel on right-to-left
                // rows.
                const int tx = x + tap.Offset * direction;
                const int ty = y + tap.Row;
                // Kernel rows are never negative, so only the right, left and bottom edges need a
                // check; parts that fall outside are dropped.
                if (tx < 0 || tx >= picture.Width || ty >= picture.Height) continue;
                for (int c = 0; c < 3; ++c)
                    errors[static_cast<size_t>(ty * picture.Width + tx)][c] += tap.Weight * (value[c] - reported[c]);
            }
        }
    }
    return run;
}

// The pictures here are gray, so the first channel stands for the whole colour.
Grid CorrectedGrays(const Outcome& run) {
    Grid grays;
    for (const auto& row : run.Corrected) {
        grays.emplace_back();
        for (const auto& colour : row) grays.back().push_back(colour[0]);
    }
    return grays;
}

TEST(Ditherers, FloydSteinbergGrayOnMonochrome) {
    const Picture gray = GrayPicture({{128, 128, 128, 128}, {128, 128, 128, 128}});
    const TMonochromeLookup monochrome;
    const Outcome run = RunEngine(Make<TFloydSteinbergDitherer>(), monochrome, gray);
    // Gray 128 alternates white and black, and the second row continues the pattern offset by one.
    EXPECT_EQ(run.Indices, (Grid{{1, 0, 1, 0}, {0, 1, 0, 1}}));
    // The second pixel receives 7 x (128 - 255) = -889: 128 + (-881 div 16), truncated toward 0.
    EXPECT_EQ(run.Corrected[0][1][0], 73);
}

TEST(Ditherers, FloydSteinbergClampsAndMeasuresTheErrorFromTheClampedValue) {
    // The middle pixel is pushed past the range; once clamped it matches its palette colour
    // exactly, so the third pixel receives nothing.
    const TMonochromeLookup monochrome;
    // Traced: 200 maps to white, error -55; the middle pixel gets (7 x -55 + 8) / 16 = -23, so 10
    // - 23 clamps to 0, which is black exactly; with error 0 the third pixel stays 100.
    const Outcome low = RunEngine(Make<TFloydSteinbergDitherer>(), monochrome, GrayPicture({{200, 10, 100}}));
    EXPECT_EQ(CorrectedGrays(low), (Grid{{200, 0, 100}}));
    const Outcome high = RunEngine(Make<TFloydSteinbergDitherer>(), monochrome, GrayPicture({{50, 245, 100}}));
    EXPECT_EQ(CorrectedGrays(high), (Grid{{50, 255, 100}}));
}

TEST(Ditherers, KernelsMirrorOnRightToLeftRows) {
    // One pixel of row 1, which runs right to left, sends an error equal to the divisor; every
    // other pixel maps exactly. The corrected grays then show the weights where they landed.
    struct ProbeCase { std::string name; Grid expected; };
    const ProbeCase cases[] = {
        {"FloydSteinberg", {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                            {0, 0, 0, 7, 16, 0, 0, 0, 0},
                            {0, 0, 0, 1, 5, 3, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"Stucki", {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {0, 0, 4, 8, 42, 0, 0, 0, 0},
                    {0, 0, 2, 4, 8, 4, 2, 0, 0},
                    {0, 0, 1, 2, 4, 2, 1, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"Sierra", {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {0, 0, 3, 5, 32, 0, 0, 0, 0},
                    {0, 0, 2, 4, 5, 4, 2, 0, 0},
                    {0, 0, 0, 2, 3, 2, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"JarvisJudiceNinke", {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                               {0, 0, 5, 7, 48, 0, 0, 0, 0},
                               {0, 0, 3, 5, 7, 5, 3, 0, 0},
                               {0, 0, 1, 3, 5, 3, 1, 0, 0},
                               {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"StevensonArce", {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                           {0, 0, 32, 0, 200, 0, 0, 0, 0},
                           {0, 16, 0, 30, 0, 26, 0, 12, 0},
                           {0, 0, 12, 0, 26, 0, 12, 0, 0},
                           {0, 5, 0, 12, 0, 12, 0, 5, 0}}},
        {"Burkes", {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {0, 0, 4, 8, 32, 0, 0, 0, 0},
                    {0, 0, 2, 4, 8, 4, 2, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const ProbeCase& c : cases) {
        const auto engine = std::find_if(Engines().begin(), Engines().end(), [&](const EngineCase& e) { return e.Name == c.name; });
        ASSERT_NE(engine, Engines().end());
        // The marked pixel on row 1 maps to black, so its error equals the Divisor; with weight w,
        // (w x Divisor + Rounding) / Divisor is w, and the receiving pixels show w.
        Grid rows(5, std::vector<int>(9, 0));
        rows[1][4] = engine->Divisor;
        // Every other pixel stays below the Divisor after correction, so the lookup maps it
        // exactly and sends no error of its own.
        const TMarkingLookup lookup(engine->Divisor);
        EXPECT_EQ(CorrectedGrays(RunEngine(engine->Create, lookup, GrayPicture(rows))), c.expected) << c.name;
    }
}

TEST(Ditherers, SkippingAPixelActsAsAnErrorOfZero) {
    // Two pixels send errors; three others are skipped in one run and mapped exactly (error 0)
    // in the other. Every pixel seen by both runs must be corrected alike.
    for (const EngineCase& engine : Engines()) {
        Grid rows(4, std::vector<int>(9, 0));
        rows[0][1] = engine.Divisor;
        rows[2][7] = engine.Divisor;
        SkipSet skip(4, std::vector<bool>(9, false));
        // Skipped cells sit next to the kernels of both sending pixels, so they would pass error
        // on if they sent any.
        skip[0][2] = skip[1][4] = skip[2][6] = true;
        const TMarkingLookup lookup(engine.Divisor);
        const Picture picture = GrayPicture(rows);
        const Outcome skipping = RunEngine(engine.Create, lookup, picture, skip);
        Outcome mapping = RunEngine(engine.Create, lookup, picture);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                if (skip[y][x]) {
                    // If the skipped cell reached the marked value it would send an error in the
                    // mapping run, and the two runs would differ for another reason.
                    EXPECT_NE(mapping.Corrected[y][x][0], engine.Divisor) << engine.Name << ": the skipped pixel must map exactly";
                    // Skipped cells are blanked in the mapping run so the two outcomes can be
                    // compared whole.
                    mapping.Indices[y][x] = -1;
                    mapping.Corrected[y][x] = {-1, -1, -1};
                }
        EXPECT_EQ(skipping, mapping) << engine.Name;
    }
}

TEST(Ditherers, PaletteColoursMapAsTheBaseEngineDoes) {
    // Every colour is a cube entry, so every error is 0.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 5);
    Picture picture{13, 6, {}};
    // Channels of 51 x level are cube colours, so every pixel maps exactly and no error spreads.
    for (int i = 0; i < picture.Width * picture.Height; ++i)
        picture.Pixels.push_back({uint8_t(51 * level(random)), uint8_t(51 * level(random)), uint8_t(51 * level(random))});
    const TNetscapeColorLookup cube;
    // The base engine, with no diffusion, gives the expected indices.
    const Outcome nearest = RunEngine(Make<TDitherEngine>(), cube, picture);
    for (const EngineCase& engine : Engines())
        EXPECT_EQ(RunEngine(engine.Create, cube, picture).Indices, nearest.Indices) << engine.Name;
}

TEST(Ditherers, EveryEngineMatchesThePlainReference) {
    // Random pictures, narrow ones included (one pixel wide, every kernel offset away from the
    // column falls outside), some pushed to the extremes so that corrections clamp, with random
    // skipped pixels.
    const TNetscapeColorLookup cube;
    const TMonochromeLookup monochrome;
    const TGrayScaleLookup grays;
    struct LookupCase { const char* name; const TColorLookup& lookup; };
    const LookupCase lookups[] = {{"cube", cube}, {"monochrome", monochrome}, {"gray", grays}};
    // A width of 1 puts every sideways kernel offset outside the picture; a height of 1 drops
    // every lower row.
    const int sizes[][2] = {{1, 7}, {2, 5}, {3, 4}, {5, 1}, {8, 8}, {17, 9}, {64, 3}};
    std::mt19937 random(2024);
    for (const EngineCase& engine : Engines())
        for (const LookupCase& lookup : lookups)
            for (const auto& size : sizes)
                for (const bool extremes : {false, true}) {
                    Picture picture{size[0], size[1], {}};
                    // The extremes keep channels near 0 or 255, so corrections push past the range
                    // and clamp.
                    std::uniform_int_distribution<int> any(0, 255), low(0, 24), high(231, 255), coin(0, 1);
                    SkipSet skip(static_cast<size_t>(size[1]), std::vector<bool>(static_cast<size_t>(size[0])));
                    for (int y = 0; y < size[1]; ++y)
                        for (int x = 0; x < size[0]; ++x) {
                            std::array<uint8_t, 3> pixel{};
                            for (auto& channel : pixel)
                                channel = uint8_t(!extremes ? any(random) : coin(random) ? high(random) : low(random));
                            picture.Pixels.push_back(pixel);
                            // About one pixel in six is skipped.
                            skip[y][x] = std::uniform_int_distribution<int>(0, 5)(random) == 0;
                        }
                    EXPECT_EQ(RunEngine(engine.Create, lookup.lookup, picture, skip),
                              ReferenceRun(engine, lookup.lookup, picture, skip))
                        << engine.Name << " with the " << lookup.name << " lookup on " << size[0] << " x " << size[1]
                        << (extremes ? ", extremes" : "");
                }
}

TEST(Ditherers, AllocateNothingWhileRunning) {
    const TNetscapeColorLookup cube;
    for (const EngineCase& engine : Engines()) {
        // The engine is created before counting starts, so its own setup allocations are not
        // counted.
        const std::unique_ptr<TDitherEngine> ditherer = engine.Create(300, cube);
        g_Allocations = 0;
        g_CountAllocations = true;
        for (int y = 0; y < 40; ++y) {
            while (ditherer->CurrentColumn() >= 0 && ditherer->CurrentColumn() < 300) {
                const int x = ditherer->CurrentColumn();
                uint8_t r = 0, g = 0, b = 0;
                // Every seventh column is skipped, so the skip path is counted too.
                if (x % 7 == 3)
                    ditherer->SkipPixel();
                else
                    ditherer->DitherPixel(uint8_t(x * 7 + y), uint8_t(x * 3), uint8_t(255 - x), r, g, b);
            }
            ditherer->BeginNextRow();
        }
        // Counting stops before the check, whose message may allocate.
        g_CountAllocations = false;
        EXPECT_EQ(g_Allocations, 0) << engine.Name;
    }
}

}  // namespace
