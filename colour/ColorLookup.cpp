/*
 * Implements the four colour lookups. TSlowColorLookup asks the palette for the nearest entry and
 * keeps each answer in a hashed table of recent colours. The cube, gray and monochrome lookups
 * compute the index from the channels alone and ignore the palette.
 */
#include "colour/ColorLookup.h"

#include <cassert>

namespace {

constexpr int kCubeColors = 216;
constexpr int kCubeStep = 51;
// The level changes 3 values below each multiple of 51; this is not rounding to the nearest level.
constexpr int kCubeBias = 3;

constexpr int kRedWeight = 77;
constexpr int kGreenWeight = 150;
constexpr int kBlueWeight = 29;
constexpr int kMonochromeThreshold = 127 * 256;

// The recent colours of TSlowColorLookup: 2^16 slots indexed by a multiplicative hash. Larger
// tables spill out of the processor caches and cost more than the searches they save.
constexpr int kRecentBits = 16;
constexpr uint32_t kHashFactor = 2654435761u;

// 48 gives (48 + 3) / 51 = 1 while 47 gives 0; 255 gives 5, so a level is 0..5 and the index at
// most 215.
constexpr int CubeLevel(uint8_t value) { return (value + kCubeBias) / kCubeStep; }

constexpr int WeightedSum(uint8_t red, uint8_t green, uint8_t blue) {
    return kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
}

}  // namespace

TSlowColorLookup::TSlowColorLookup(const TPalette& palette)
    : TColorLookup(palette ? palette.Count() : 0), m_Palette(palette) {
    if (palette) {
        const auto entries = palette.Entries();
        m_Entries.assign(entries.begin(), entries.end());
        m_Recent.resize(size_t{1} << kRecentBits);
    }
}

uint8_t TSlowColorLookup::MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) const {
    if (m_Entries.empty()) {
        outRed = outGreen = outBlue = 0;
        return 0;
    }
    // Packed into 24 bits, so a colour never equals the UINT32_MAX that marks an unused slot.
    const uint32_t color =
        static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue) << 16;
    // The top 16 bits of the product, wrapped to 32 bits, pick the slot; a colour that lands on a
    // taken slot replaces its occupant.
    RecentColor& recent = m_Recent[(color * kHashFactor) >> (32 - kRecentBits)];
    // A miss runs the search and overwrites the slot, even from this const method.
    if (recent.Color != color) {
        const int found = m_Palette.NearestIndex(red, green, blue);
        assert(found >= 0 && found < static_cast<int>(m_Entries.size()));
        recent = {color, static_cast<uint8_t>(found)};
    }
    const int index = recent.Index;
    const TPaletteEntry& entry = m_Entries[index];
    outRed = entry.Red;
    outGreen = entry.Green;
    outBlue = entry.Blue;
    return static_cast<uint8_t>(index);
}

TNetscapeColorLookup::TNetscapeColorLookup(const TPalette&) : TColorLookup(kCubeColors) {}

uint8_t TNetscapeColorLookup::MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                       uint8_t& outGreen, uint8_t& outBlue) const {
    const int r = CubeLevel(red);
    const int g = CubeLevel(green);
    const int b = CubeLevel(blue);
    outRed = static_cast<uint8_t>(r * kCubeStep);
    outGreen = static_cast<uint8_t>(g * kCubeStep);
    outBlue = static_cast<uint8_t>(b * kCubeStep);
    // (255, 0, 0) gives levels 5, 0, 0, index 180 and outRed 255.
    return static_cast<uint8_t>(36 * r + 6 * g + b);
}

TGrayScaleLookup::TGrayScaleLookup(const TPalette&) : TColorLookup(256) {}

uint8_t TGrayScaleLookup::MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) const {
    // The weights sum to 256, so the shifted sum stays within 0..255.
    const auto gray = static_cast<uint8_t>(WeightedSum(red, green, blue) >> 8);
    // White gives 256 x 255 = 65280, shifted down to 255.
    outRed = outGreen = outBlue = gray;
    return gray;
}

TMonochromeLookup::TMonochromeLookup(const TPalette&) : TColorLookup(2) {}

uint8_t TMonochromeLookup::MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                    uint8_t& outBlue) const {
    // (128, 128, 128) sums to 32768, above 32512, so it is white; (127, 127, 127) sums to exactly
    // 32512 and stays black.
    const bool white = WeightedSum(red, green, blue) > kMonochromeThreshold;
    outRed = outGreen = outBlue = white ? 255 : 0;
    return white ? 1 : 0;
}
