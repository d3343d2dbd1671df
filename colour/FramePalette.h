#pragma once
// Optimised colours for turning true-colour pictures into GIF frames: a palette chosen for the
// pictures' colours (a median cut of their weighted colours, refined by a few k-means passes) and
// the mapping of pixels to it, plain or with error diffusion.
//
// Exact colours stay exact: pure black and pure white when the pictures hold them (text and white
// bands stay crisp), and a key colour that must map to an entry of its own, so that transparency by
// colour marks exactly the key's pixels and no neighbour of theirs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "colour/Octree.h"
#include "colour/ReduceKinds.h"

// The pixels a palette is chosen from: whole pictures or every n-th pixel of many.
class TColourSample {
public:
    // Adds every step-th pixel (counted through the rows, top row first) of width x height pixels
    // of blue, green, red rows whose starts lie stride bytes apart.
    void AddPixels(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, int step = 1);
    bool Empty() const { return m_Bgr.empty(); }
    size_t PixelCount() const { return m_Bgr.size() / 3; }
    bool HasBlack() const { return m_HasBlack; }
    bool HasWhite() const { return m_HasWhite; }
    const std::vector<uint8_t>& Bgr() const { return m_Bgr; }
    void Clear();

private:
    std::vector<uint8_t> m_Bgr;
    bool m_HasBlack = false;
    bool m_HasWhite = false;
};

// At most maxColors (1..256) colours for the sample; fewer when the sample holds fewer distinct
// colours, which are then the palette exactly. Black and white are among them when the sample
// holds them; key, when given, is among them exactly once and no other entry has its colour.
std::vector<TRgb> ChoosePalette(const TColourSample& sample, int maxColors, std::optional<TRgb> key);

// Palettes for pictures that follow one another, as the frames of a clip do. Each palette is
// chosen as ChoosePalette chooses it, except that its k-means starts from the entries chosen for
// the picture before, which already sit close to where they settle: a few passes do what ten do
// from a median cut. A picture of other colours than the one before (a cut to another scene), or
// one that those entries serve much worse than they served their own, starts afresh.
class TPaletteChooser {
public:
    std::vector<TRgb> Choose(const TColourSample& sample, int maxColors, std::optional<TRgb> key);

private:
    std::vector<TRgb> m_Previous;  // the last palette the k-means left, entries that repeat included
    double m_Error = 0;  // how well it served its own picture
    std::vector<float> m_Shares;  // that picture's colours, coarsely
    std::vector<uint64_t> m_Bins;  // the histogram's, kept between pictures
};

// Maps width x height pixels of blue, green, red rows (stride bytes apart) to indices of the
// palette, written width bytes a row into indices (indexStride bytes apart). Rows are walked
// serpentine; with a dither other than Nearest the error of each pixel is spread to its neighbours
// by the kernel of that kind. Pixels of exactly the key's colour take keyIndex and spread no error;
// no other pixel takes keyIndex. The palette holds 1..256 entries.
void MapToPalette(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, const std::vector<TRgb>& palette,
                  DitherKind dither, std::optional<int> keyIndex, uint8_t* indices, ptrdiff_t indexStride);

// As MapToPalette, with the calm diffusion of frames that store only what changed: pixels marked
// in keep (non-zero, one byte a pixel, rows indexStride bytes apart; none: no pixel) are mapped to
// the nearest entry and neither take nor pass on error, since they show what they showed before;
// an error pushes a pixel a limited way, and a pixel mapped close enough passes none on, so that
// flat areas get no stray dots.
void MapChangedToPalette(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride,
                         const std::vector<TRgb>& palette, DitherKind dither, std::optional<int> keyIndex,
                         const uint8_t* keep, uint8_t* indices, ptrdiff_t indexStride);

// The mean squared distance (summed over red, green and blue) from every step-th of count pixels
// of blue, green, red bytes to their nearest entries of the palette (1..256 entries).
double MappingError(const uint8_t* bgr, size_t count, const std::vector<TRgb>& palette, size_t step = 1);
