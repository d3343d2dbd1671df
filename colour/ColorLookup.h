#pragma once
// Colour lookups: turn a red, green, blue triple into a palette index and report the colour of the
// chosen entry. Every lookup is constructed from a palette so the class can be picked at run time;
// only TSlowColorLookup reads it. The fixed lookups assume the entry order of their own palette.

#include <cstdint>
#include <vector>

#include "platform/Palette.h"

class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // The number of entries the lookup can return; 0 means it is unusable.
    int ColorCount() const { return m_ColorCount; }

    // Returns the index of the chosen entry and reports its colour through the out-parameters.
    virtual uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                             uint8_t& outBlue) const = 0;

protected:
    explicit TColorLookup(int colorCount) : m_ColorCount(colorCount) {}

private:
    int m_ColorCount;
};

// Any palette, through the platform's nearest-entry search. An absent palette gives ColorCount 0.
// It remembers the colours it was asked for, so one object serves one thread at a time.
class TSlowColorLookup : public TColorLookup {
public:
    explicit TSlowColorLookup(const TPalette& palette);

    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) const override;

private:
    // Kept so that reporting the chosen colour needs no call into the palette.
    std::vector<TPaletteEntry> m_Entries;
    TPalette m_Palette;
    // Colours met recently, by a hash of the colour: the nearest-entry search is the costly part
    // of a reduction, and neighbouring pixels repeat their colours.
    struct RecentColor {
        uint32_t Color = UINT32_MAX;  // red + 256 green + 65536 blue; never UINT32_MAX
        uint8_t Index = 0;
    };
    mutable std::vector<RecentColor> m_Recent;
};

// MakeCubePalette: each channel to level (v + 3) / 51, index 36 r + 6 g + b.
class TNetscapeColorLookup : public TColorLookup {
public:
    explicit TNetscapeColorLookup(const TPalette& palette = {});

    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) const override;
};

// MakeGray256Palette: the luminance (77 r + 150 g + 29 b) >> 8.
class TGrayScaleLookup : public TColorLookup {
public:
    explicit TGrayScaleLookup(const TPalette& palette = {});

    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) const override;
};

// MakeBlackWhitePalette: white when 77 r + 150 g + 29 b exceeds 127 x 256, else black.
class TMonochromeLookup : public TColorLookup {
public:
    explicit TMonochromeLookup(const TPalette& palette = {});

    uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) const override;
};
