/*
 * Fixed palettes are built at compile time as constant tables and wrapped in a fresh TPalette on
 * each request. An absent palette handle is turned into an EOutOfResources exception.
 */
#include "colour/Palettes.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

constexpr std::array<uint8_t, 4> kGray4Levels = {0, 128, 192, 255};
constexpr int kCubeLevels = 6;
// Six levels 51 apart span 0..255 exactly: 5 x 51 = 255.
constexpr int kCubeStep = 51;

constexpr std::array<TPaletteEntry, 4> kGray4Entries = [] {
    std::array<TPaletteEntry, 4> entries{};
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {kGray4Levels[i], kGray4Levels[i], kGray4Levels[i], kPaletteNoCollapse};
    return entries;
}();

constexpr std::array<TPaletteEntry, 2> kBlackWhiteEntries = {{
    {0, 0, 0, kPaletteNoCollapse},
    {255, 255, 255, kPaletteNoCollapse},
}};

// Entry i is gray level i, so a gray pixel's value is its own index.
constexpr std::array<TPaletteEntry, 256> kGray256Entries = [] {
    std::array<TPaletteEntry, 256> entries{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto level = static_cast<uint8_t>(i);
        entries[i] = {level, level, level, kPaletteNoCollapse};
    }
    return entries;
}();

constexpr std::array<TPaletteEntry, kCubeLevels * kCubeLevels * kCubeLevels> kCubeEntries = [] {
    std::array<TPaletteEntry, kCubeLevels * kCubeLevels * kCubeLevels> entries{};
    size_t i = 0;
    // Blue varies fastest, so entry 36r + 6g + b holds levels r, g, b; entry 215 is white.
    for (int r = 0; r < kCubeLevels; ++r)
        for (int g = 0; g < kCubeLevels; ++g)
            for (int b = 0; b < kCubeLevels; ++b)
                entries[i++] = {static_cast<uint8_t>(r * kCubeStep), static_cast<uint8_t>(g * kCubeStep),
                                static_cast<uint8_t>(b * kCubeStep), 0};
    return entries;
}();

}  // namespace

TPalette MakeGray4Palette() { return TPalette(kGray4Entries); }
TPalette MakeBlackWhitePalette() { return TPalette(kBlackWhiteEntries); }
TPalette MakeGray256Palette() { return TPalette(kGray256Entries); }
TPalette MakeCubePalette() { return TPalette(kCubeEntries); }
TPalette MakeHalftonePalette() { return HalftonePalette(); }

const TPalette& CheckGraphicsHandle(const TPalette& palette) {
    // A present palette is returned as the same reference it came in as.
    if (palette)
        return palette;
    // Read errno before anything else can overwrite it.
    const int error = errno;
    // An errno of 0 means the failure left no system error, so the fixed text is used instead.
    if (error != 0)
        throw EOutOfResources(std::strerror(error));
    throw EOutOfResources("Out of system resources");
}
