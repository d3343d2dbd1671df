#pragma once
// Palette objects: an immutable list of up to 256 entries with a fast nearest-entry search.
// A TPalette is a cheap handle; copies share the entries and the search structures, so the
// acceleration built for one copy serves all of them. A default-constructed palette is absent.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Types.h"

struct TPaletteEntry {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Flags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// Entry flag that asks the platform to keep the entry as given.
inline constexpr uint8_t kPaletteNoCollapse = 4;

class TPalette {
public:
    TPalette() = default;
    // An empty list gives an absent palette; more than 256 entries fail with EInvalidGraphicOperation.
    explicit TPalette(std::span<const TPaletteEntry> entries);

    explicit operator bool() const { return m_Shared != nullptr; }
    int Count() const;
    std::span<const TPaletteEntry> Entries() const;
    const TPaletteEntry& Entry(int index) const;
    TColor ColorAt(int index) const;

    // The entry with the smallest squared RGB distance, the lowest index among equals; an exact
    // colour of the palette maps to its entry. 0 for an absent palette.
    int NearestIndex(uint8_t red, uint8_t green, uint8_t blue) const;
    int NearestIndex(TColor color) const { return NearestIndex(RedOf(color), GreenOf(color), BlueOf(color)); }

    // Maps count pixels of blue, green, red rows (pixelBytes 3 or 4) to nearest indices through an
    // exact 2^24-entry table built on first use. Meant for whole pictures: the table costs 16 MiB
    // and a fraction of a second, once per palette.
    void MapBgrPixels(const uint8_t* bgr, int pixelBytes, uint8_t* indices, int count) const;

    friend bool operator==(const TPalette& a, const TPalette& b);

private:
    friend const TPalette& HalftonePalette();
    // A palette whose exact table is filled by fillTable instead of the general search.
    TPalette(std::span<const TPaletteEntry> entries, void (*fillTable)(uint8_t* table));

    struct Shared;
    std::shared_ptr<const Shared> m_Shared;
};

// The 20 system colours; shared by everyone, never released.
const TPalette& StockDefaultPalette();
// The screen's halftone palette: a 6 x 7 x 6 colour cube (red slowest, blue fastest; red and blue
// levels 0, 51, ..., 255, green levels 0, 42, 85, 128, 170, 213, 255) followed by the grays 64, 128,
// 192 and 224. Black is entry 0 and white entry 251.
const TPalette& HalftonePalette();
// The 16 standard colours of 4-bit pictures, in their conventional order.
const TPalette& Standard16Palette();
// Black (0) and white (1).
const TPalette& BlackWhitePalette();

// Bits per pixel times planes of the screen; a true-colour screen here.
int ScreenColorDepth();
