#include "colour/FramePalette.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_set>

#include "colour/ColourTree.h"
#include "colour/DitherKernels.h"

namespace {

constexpr int kMaxEntries = 256;
// k-means passes after the median cut, at most: on photographs the gain flattens out after about 10.
constexpr int kRefinePasses = 10;
// Passes from the entries of the picture before, at most: they start close to where they settle.
constexpr int kWarmPasses = 3;
// A start that serves the picture more than this many times worse than the entries served their
// own (in mean squared distance, with a floor for pictures served almost exactly) is a cut.
constexpr double kCutRatio = 2;
constexpr double kCutFloor = 16;
// Pictures that share less of their colours than this are not started from each other's entries.
constexpr double kSimilarShare = 0.8;
// The histogram the passes run over: 6 bits a channel, so smooth gradients keep their steps apart.
constexpr int kBinBits = 6;
constexpr int kBinCount = 1 << (3 * kBinBits);
// A frame's bins come from this many of its changed pixels at most, spread over them all: their
// means come out nearly the same (within a twentieth of a decibel on clips) at a fraction of the
// points to refine.
constexpr size_t kFrameHistogramPixels = 65536;
// Samples of up to this many distinct colours (drawings, screens, flat graphics) are refined over
// the colours themselves. A frame beyond 4096 holds the colours of a camera or a photograph, which
// the histogram's means serve better, with smaller files and in a fraction of the time; the many
// frames of one shared palette keep the exact colours of anti-aliased graphics up to 32768.
constexpr size_t kMaxFrameExactPoints = 4096;
constexpr size_t kMaxExactPoints = 32768;
// A colour cache in front of the nearest-entry search while mapping.
constexpr int kCacheBits = 15;

constexpr TRgb kBlackRgb{0, 0, 0};
constexpr TRgb kWhiteRgb{255, 255, 255};

uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) {
    return (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}

// The nearest entry of a palette by squared distance in RGB, ties to the lowest index.
class TNearestSearch {
public:
    // Entries whose index is `excluded` are never chosen.
    TNearestSearch(std::span<const TRgb> palette, int excluded = -1) {
        std::vector<TColourTree::Colour> colours;
        colours.reserve(palette.size());
        for (const TRgb& entry : palette) colours.push_back({float(entry.Red), float(entry.Green), float(entry.Blue)});
        m_Tree.Build(colours, excluded);
    }

    bool Empty() const { return m_Tree.Empty(); }

    // guess, an index of the palette, is usually the answer: starting from its distance, the
    // search stops sooner.
    int Find(int red, int green, int blue, int guess = -1) const {
        return m_Tree.Nearest(float(red), float(green), float(blue), guess);
    }

private:
    TColourTree m_Tree;
};

// The sample's distinct colours in order of first appearance, or nothing when there are more
// than limit of them.
std::optional<std::vector<TRgb>> DistinctColours(const std::vector<uint8_t>& bgr, int limit) {
    std::unordered_set<uint32_t> seen;
    std::vector<TRgb> colours;
    for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
        if (!seen.insert(Pack(bgr[i + 2], bgr[i + 1], bgr[i])).second) continue;
        if (static_cast<int>(colours.size()) == limit) return std::nullopt;
        colours.push_back({bgr[i + 2], bgr[i + 1], bgr[i]});
    }
    return colours;
}

struct WeightedColour {
    float Red, Green, Blue;
    double Weight;
};

// The sample's distinct colours with their counts, or nothing when there are more than maxPoints
// of them: an open-addressed table of packed colours, at most half full.
std::optional<std::vector<WeightedColour>> ExactPoints(const std::vector<uint8_t>& bgr, size_t maxPoints) {
    constexpr uint32_t kEmpty = UINT32_MAX;
    const int slotBits = std::bit_width(2 * maxPoints - 1);
    const size_t kSlots = size_t{1} << slotBits;
    std::vector<uint32_t> keys(kSlots, kEmpty);
    std::vector<uint32_t> counts(kSlots, 0);
    size_t distinct = 0;
    for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
        const uint32_t colour = Pack(bgr[i + 2], bgr[i + 1], bgr[i]);
        size_t slot = (colour * 2654435761u) >> (32 - slotBits);
        while (keys[slot] != kEmpty && keys[slot] != colour) slot = (slot + 1) & (kSlots - 1);
        if (keys[slot] == kEmpty) {
            if (++distinct > maxPoints) return std::nullopt;
            keys[slot] = colour;
        }
        ++counts[slot];
    }
    std::vector<WeightedColour> points;
    points.reserve(distinct);
    for (size_t slot = 0; slot < kSlots; ++slot)
        if (keys[slot] != kEmpty)
            points.push_back({float(keys[slot] >> 16), float((keys[slot] >> 8) & 0xFF), float(keys[slot] & 0xFF),
                              double(counts[slot])});
    return points;
}

// The sample as weighted points: its very colours, or the means of its histogram bins.
struct SamplePoints {
    std::vector<WeightedColour> Points;
    bool Exact;  // the very colours
};

// Samples of up to maxExact distinct colours come as those colours. scratch, when given, holds the
// bins between calls, all zero: a many-coloured picture's histogram then costs the bins it uses,
// not the zeroing of them all. The histogram of more than histogramPixels pixels is taken from
// every n-th of them.
SamplePoints HistogramPoints(const std::vector<uint8_t>& bgr, size_t maxExact = kMaxExactPoints,
                             std::vector<uint64_t>* scratch = nullptr, size_t histogramPixels = SIZE_MAX) {
    // Pictures of few colours (drawings, screens, graphics) are refined over their very colours,
    // so that anti-aliased edges and soft gradients keep their exact steps.
    if (auto exact = ExactPoints(bgr, maxExact)) return {std::move(*exact), true};
    // 64-bit sums: one bin of a large picture may hold many millions of pixels.
    struct Bin {
        uint64_t Count, Red, Green, Blue;
    };
    static_assert(sizeof(Bin) == 4 * sizeof(uint64_t));
    std::vector<uint64_t> own;
    std::vector<uint64_t>& storage = scratch ? *scratch : own;
    storage.resize(size_t{kBinCount} * 4);
    const std::span<Bin> bins(reinterpret_cast<Bin*>(storage.data()), kBinCount);
    std::vector<uint32_t> used;
    constexpr int shift = 8 - kBinBits;
    const size_t pixels = bgr.size() / 3;
    const size_t step = 3 * std::max<size_t>(1, pixels / histogramPixels + (pixels % histogramPixels != 0));
    for (size_t i = 0; i + 2 < bgr.size(); i += step) {
        const uint8_t blue = bgr[i], green = bgr[i + 1], red = bgr[i + 2];
        const uint32_t key = ((uint32_t{red} >> shift) << (2 * kBinBits)) | ((uint32_t{green} >> shift) << kBinBits) |
                             (uint32_t{blue} >> shift);
        Bin& bin = bins[key];
        if (bin.Count == 0) used.push_back(key);
        ++bin.Count;
        bin.Red += red;
        bin.Green += green;
        bin.Blue += blue;
    }
    std::vector<WeightedColour> points;
    points.reserve(used.size());
    for (const uint32_t key : used) {
        const Bin& bin = bins[key];
        const float count = static_cast<float>(bin.Count);
        points.push_back({bin.Red / count, bin.Green / count, bin.Blue / count, static_cast<double>(bin.Count)});
    }
    for (const uint32_t key : used) bins[key] = {};
    return {std::move(points), false};
}

uint8_t ToByte(double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

// Lloyd's k-means over the histogram points: every free entry moves to the weighted mean of the
// points nearest to it; pinned entries stay. Bounds on each point's distance to its own entry and
// to the next nearest (Hamerly's) let most points skip the search once the entries settle.
// Returns a bound on the weighted mean squared distance of the points to their entries at the end,
// or nothing, leaving the palette alone, when the entries as given serve the points with a mean
// squared distance above abandonAbove.
// exactColours: the points are a picture's very colours, few of them, refined with the walk along
// green below rather than the tree. Such colours sit on whole levels and tie often; which centre
// wins a tie then steers where the passes settle, and the walk's order (the centre nearest in
// green first) settles screens and drawings closer to their colours (0.8 dB on a screen
// recording) than the tree's lowest index.
std::optional<double> Refine(std::vector<TRgb>& palette, const std::vector<bool>& pinned,
                             const std::vector<WeightedColour>& points, int passes, bool exactColours,
                             double abandonAbove = INFINITY) {
    using Centre = TColourTree::Colour;
    const size_t k = palette.size();
    std::vector<Centre> centres(k);
    for (size_t j = 0; j < k; ++j) centres[j] = {float(palette[j].Red), float(palette[j].Green), float(palette[j].Blue)};
    const auto distance = [](const WeightedColour& point, const Centre& centre) {
        const float dr = point.Red - centre.Red, dg = point.Green - centre.Green, db = point.Blue - centre.Blue;
        return std::sqrt(dr * dr + dg * dg + db * db);
    };

    std::vector<int> owner(points.size(), -1);
    std::vector<float> upper(points.size()), lower(points.size());
    TColourTree tree;
    // The centres sorted by green: a walk for the two nearest stops once green alone is farther
    // than the second best.
    std::vector<int> byGreen(exactColours ? k : 0);
    std::vector<float> greens(exactColours ? k : 0);
    const auto rebuildTree = [&] {
        tree.Build(centres);
        if (!exactColours) return;
        for (size_t j = 0; j < k; ++j) byGreen[j] = static_cast<int>(j);
        std::sort(byGreen.begin(), byGreen.end(), [&](int a, int b) { return centres[a].Green < centres[b].Green; });
        for (size_t j = 0; j < k; ++j) greens[j] = centres[byGreen[j]].Green;
    };
    const auto walk = [&](const WeightedColour& point, int& nearest, float& best, float& second) {
        best = second = INFINITY;
        nearest = 0;
        const auto consider = [&](int j) {
            const float dr = point.Red - centres[j].Red, dg = point.Green - centres[j].Green,
                        db = point.Blue - centres[j].Blue;
            const float d = dr * dr + dg * dg + db * db;
            if (d < best) {
                second = best;
                best = d;
                nearest = j;
            } else if (d < second) {
                second = d;
            }
        };
        const int count = static_cast<int>(k);
        int up = static_cast<int>(std::lower_bound(greens.begin(), greens.end(), point.Green) - greens.begin());
        int down = up - 1;
        while (up < count || down >= 0) {
            if (up < count) {
                const float dg = greens[up] - point.Green;
                if (dg * dg > second) up = count;
                else consider(byGreen[up++]);
            }
            if (down >= 0) {
                const float dg = point.Green - greens[down];
                if (dg * dg > second) down = -1;
                else consider(byGreen[down--]);
            }
        }
    };
    // The nearest entry and the distances to it and to the next nearest.
    const auto assign = [&](size_t p) {
        float best = 0, second = 0;  // squared
        if (exactColours) {
            walk(points[p], owner[p], best, second);
        } else {
            // A point as near to another centre as to its own stays with its own: the passes settle.
            tree.NearestTwo(points[p].Red, points[p].Green, points[p].Blue, owner[p], best, second, owner[p]);
        }
        upper[p] = std::sqrt(best);
        lower[p] = std::sqrt(second);
    };
    const auto meanSquared = [&] {
        double sum = 0, weight = 0;
        for (size_t p = 0; p < points.size(); ++p) {
            sum += points[p].Weight * double{upper[p]} * upper[p];
            weight += points[p].Weight;
        }
        return weight > 0 ? sum / weight : 0.0;
    };
    rebuildTree();
    for (size_t p = 0; p < points.size(); ++p) assign(p);
    if (meanSquared() > abandonAbove) return std::nullopt;

    struct Sum {
        double Red = 0, Green = 0, Blue = 0, Weight = 0;
    };
    std::vector<Sum> sums(k);
    std::vector<float> moves(k), halfGap(k);
    for (int pass = 0; pass < passes; ++pass) {
        std::fill(sums.begin(), sums.end(), Sum{});
        for (size_t p = 0; p < points.size(); ++p) {
            Sum& sum = sums[owner[p]];
            sum.Red += double{points[p].Red} * points[p].Weight;
            sum.Green += double{points[p].Green} * points[p].Weight;
            sum.Blue += double{points[p].Blue} * points[p].Weight;
            sum.Weight += points[p].Weight;
        }
        float largestMove = 0, secondMove = 0;
        size_t movedMost = 0;
        for (size_t j = 0; j < k; ++j) {
            moves[j] = 0;
            if (pinned[j] || sums[j].Weight == 0) continue;
            const Centre mean{float(sums[j].Red / sums[j].Weight), float(sums[j].Green / sums[j].Weight),
                              float(sums[j].Blue / sums[j].Weight)};
            const float dr = mean.Red - centres[j].Red, dg = mean.Green - centres[j].Green, db = mean.Blue - centres[j].Blue;
            moves[j] = std::sqrt(dr * dr + dg * dg + db * db);
            if (moves[j] > largestMove) {
                secondMove = largestMove;
                largestMove = moves[j];
                movedMost = j;
            } else {
                secondMove = std::max(secondMove, moves[j]);
            }
            centres[j] = mean;
        }
        // Entries that move less than a twentieth of a level change no byte of the result.
        if (largestMove < 0.05f) break;
        if (pass + 1 == passes) {
            // The last pass: the bounds are all that is still wanted of the points.
            for (size_t p = 0; p < points.size(); ++p) upper[p] += moves[owner[p]];
            break;
        }
        rebuildTree();
        // Each centre's nearest other: the second nearest to the centre itself.
        for (size_t j = 0; j < k; ++j) {
            int nearest = 0;
            float self = 0, gap = 0;
            tree.NearestTwo(centres[j].Red, centres[j].Green, centres[j].Blue, nearest, self, gap);
            halfGap[j] = std::isinf(gap) ? INFINITY : std::sqrt(gap) / 2;
        }
        for (size_t p = 0; p < points.size(); ++p) {
            upper[p] += moves[owner[p]];
            // Only a centre other than the point's own can have come nearer than its second.
            lower[p] -= static_cast<size_t>(owner[p]) == movedMost ? secondMove : largestMove;
            const float bound = std::max(lower[p], halfGap[owner[p]]);
            if (upper[p] <= bound) continue;
            upper[p] = distance(points[p], centres[owner[p]]);
            if (upper[p] <= bound) continue;
            assign(p);
        }
    }
    for (size_t j = 0; j < k; ++j)
        if (!pinned[j]) palette[j] = {ToByte(centres[j].Red), ToByte(centres[j].Green), ToByte(centres[j].Blue)};
    // The distances to the entries as they ended, not the bounds the passes kept.
    for (size_t p = 0; p < points.size(); ++p) upper[p] = distance(points[p], centres[owner[p]]);
    return meanSquared();
}

// Median cut over the weighted points: the box whose colours are spread widest (weighted sum of
// squares along its longest axis) is split at the weighted median of that axis, until there are
// count boxes; each box gives its weighted mean.
std::vector<TRgb> MedianCut(std::vector<WeightedColour> points, int count) {
    struct Box {
        size_t Begin, End;
        int Axis;
        double Spread;
    };
    const auto channel = [](const WeightedColour& point, int axis) {
        return axis == 0 ? point.Red : axis == 1 ? point.Green : point.Blue;
    };
    const auto measure = [&](size_t begin, size_t end) {
        Box box{begin, end, 0, 0};
        double weight = 0, sum[3] = {}, squares[3] = {};
        for (size_t i = begin; i < end; ++i) {
            weight += points[i].Weight;
            for (int axis = 0; axis < 3; ++axis) {
                const double value = channel(points[i], axis);
                sum[axis] += points[i].Weight * value;
                squares[axis] += points[i].Weight * value * value;
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            const double spread = squares[axis] - sum[axis] * sum[axis] / std::max(weight, 1e-9);
            if (spread > box.Spread) box.Spread = spread, box.Axis = axis;
        }
        if (end - begin < 2) box.Spread = 0;
        return box;
    };
    std::vector<Box> boxes;
    if (!points.empty()) boxes.push_back(measure(0, points.size()));
    while (static_cast<int>(boxes.size()) < count) {
        const auto widest = std::max_element(boxes.begin(), boxes.end(),
                                             [](const Box& a, const Box& b) { return a.Spread < b.Spread; });
        if (widest->Spread <= 0) break;
        const Box box = *widest;
        std::sort(points.begin() + box.Begin, points.begin() + box.End,
                  [&](const WeightedColour& a, const WeightedColour& b) { return channel(a, box.Axis) < channel(b, box.Axis); });
        double total = 0;
        for (size_t i = box.Begin; i < box.End; ++i) total += points[i].Weight;
        double running = 0;
        size_t cut = box.Begin + 1;
        for (size_t i = box.Begin; i + 1 < box.End; ++i) {
            running += points[i].Weight;
            cut = i + 1;
            if (running >= total / 2) break;
        }
        *widest = measure(box.Begin, cut);
        boxes.push_back(measure(cut, box.End));
    }
    std::vector<TRgb> colours;
    for (const Box& box : boxes) {
        double weight = 0, red = 0, green = 0, blue = 0;
        for (size_t i = box.Begin; i < box.End; ++i) {
            weight += points[i].Weight;
            red += points[i].Weight * points[i].Red;
            green += points[i].Weight * points[i].Green;
            blue += points[i].Weight * points[i].Blue;
        }
        colours.push_back({ToByte(red / weight), ToByte(green / weight), ToByte(blue / weight)});
    }
    return colours;
}

// A merge folds all children of a node at once, so the octree may leave entries unused. They go,
// one at a time, to the colour that the palette serves worst (most pixels times the squared
// distance to their nearest entry).
void FillFreeEntries(std::vector<TRgb>& palette, std::vector<bool>& pinned, const std::vector<WeightedColour>& points,
                     int maxColors) {
    if (static_cast<int>(palette.size()) >= maxColors || points.empty()) return;
    std::vector<float> nearest(points.size(), INFINITY);
    const auto account = [&](const TRgb& entry) {
        for (size_t p = 0; p < points.size(); ++p) {
            const float dr = points[p].Red - entry.Red, dg = points[p].Green - entry.Green, db = points[p].Blue - entry.Blue;
            nearest[p] = std::min(nearest[p], dr * dr + dg * dg + db * db);
        }
    };
    for (const TRgb& entry : palette) account(entry);
    while (static_cast<int>(palette.size()) < maxColors) {
        size_t worst = 0;
        double worstCost = 0;
        for (size_t p = 0; p < points.size(); ++p) {
            const double cost = points[p].Weight * nearest[p];
            if (cost > worstCost) {
                worstCost = cost;
                worst = p;
            }
        }
        // Every colour is served exactly (within rounding): nothing to gain.
        if (worstCost < 0.5) break;
        const TRgb entry{ToByte(points[worst].Red), ToByte(points[worst].Green), ToByte(points[worst].Blue)};
        palette.push_back(entry);
        pinned.push_back(false);
        account(entry);
        nearest[worst] = 0;
    }
}

// Free entries that settled on the colour of an earlier entry serve no pixel: the earlier one wins
// every tie.
void DropRepeatedEntries(std::vector<TRgb>& palette, std::vector<bool>& pinned) {
    std::unordered_set<uint32_t> seen;
    size_t kept = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        const bool fresh = seen.insert(Pack(palette[i].Red, palette[i].Green, palette[i].Blue)).second;
        if (!fresh && !pinned[i]) continue;
        palette[kept] = palette[i];
        pinned[kept] = pinned[i];
        ++kept;
    }
    palette.resize(kept);
    pinned.resize(kept);
}

// One error-diffusion kernel at run time.
struct Kernel {
    std::span<const TKernelTap> Taps;
    int32_t Divisor = 1;
    int Rows = 1;     // rows reached, the current one included
    int Reach = 0;    // columns reached on either side
};

Kernel KernelOf(DitherKind dither) {
    const auto make = [](std::span<const TKernelTap> taps) {
        Kernel kernel;
        kernel.Taps = taps;
        kernel.Divisor = 0;
        for (const TKernelTap& tap : taps) {
            kernel.Divisor += tap.Weight;
            kernel.Rows = std::max(kernel.Rows, tap.Row + 1);
            kernel.Reach = std::max(kernel.Reach, std::abs(tap.Offset));
        }
        return kernel;
    };
    switch (dither) {
    case DitherKind::FloydSteinberg: return make(kFloydSteinberg);
    case DitherKind::Stucki: return make(kStucki);
    case DitherKind::Sierra: return make(kSierra);
    case DitherKind::JarvisJudiceNinke: return make(kJarvisJudiceNinke);
    case DitherKind::StevensonArce: return make(kStevensonArce);
    case DitherKind::Burkes: return make(kBurkes);
    case DitherKind::Nearest: break;
    }
    return {};
}

// The nearest-entry search behind a direct-mapped cache of recent colours.
class TCachedSearch {
public:
    TCachedSearch(const std::vector<TRgb>& palette, int excluded)
        : m_Search(palette, excluded), m_Keys(size_t{1} << kCacheBits, UINT32_MAX), m_Values(size_t{1} << kCacheBits) {}

    int Find(uint8_t red, uint8_t green, uint8_t blue) {
        const uint32_t colour = Pack(red, green, blue);
        // Runs of one colour are common: no hashing for them.
        if (colour == m_LastColour) return m_Last;
        m_LastColour = colour;
        const uint32_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
        if (m_Keys[slot] == colour) return m_Last = m_Values[slot];
        // Neighbours mostly take the same entry or one near it: starting from the last answer, the
        // search stops sooner.
        m_Last = m_Search.Find(red, green, blue, m_Last);
        m_Keys[slot] = colour;
        m_Values[slot] = static_cast<uint8_t>(m_Last);
        return m_Last;
    }

private:
    TNearestSearch m_Search;
    std::vector<uint32_t> m_Keys;
    std::vector<uint8_t> m_Values;
    int m_Last = -1;
    uint32_t m_LastColour = UINT32_MAX;  // no colour: packed colours stay below 2^24
};

// The calm diffusion: an error pushes a pixel by at most this much per channel, and a pixel whose
// own error is within the dead zone passes none on, so that flat areas stay flat.
constexpr int32_t kCalmPush = 24;
constexpr int32_t kCalmDeadZone = 6;

void MapPixels(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, const std::vector<TRgb>& palette,
               DitherKind dither, std::optional<int> keyIndex, uint8_t* indices, ptrdiff_t indexStride,
               const uint8_t* keep, bool calm);

}  // namespace

void TColourSample::AddPixels(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, int step) {
    if (width <= 0 || height <= 0) return;
    step = std::max(step, 1);
    const int64_t total = int64_t{width} * height;
    m_Bgr.reserve(m_Bgr.size() + static_cast<size_t>((total + step - 1) / step) * 3);
    for (int64_t n = 0; n < total; n += step) {
        const uint8_t* pixel = bgrRows + (n / width) * stride + (n % width) * 3;
        m_Bgr.insert(m_Bgr.end(), pixel, pixel + 3);
        const uint32_t colour = Pack(pixel[2], pixel[1], pixel[0]);
        m_HasBlack = m_HasBlack || colour == 0;
        m_HasWhite = m_HasWhite || colour == 0xFFFFFF;
    }
}

void TColourSample::Clear() {
    m_Bgr.clear();
    m_HasBlack = m_HasWhite = false;
}

namespace {

// Colours that must come out exactly: the key, and black and white where the pictures use them.
std::vector<TRgb> PinnedColours(const TColourSample& sample, int maxColors, std::optional<TRgb> key) {
    std::vector<TRgb> exact;
    if (key) exact.push_back(*key);
    if (sample.HasBlack() && !(key && *key == kBlackRgb)) exact.push_back(kBlackRgb);
    if (sample.HasWhite() && !(key && *key == kWhiteRgb)) exact.push_back(kWhiteRgb);
    exact.resize(std::min<size_t>(exact.size(), static_cast<size_t>(maxColors)));
    return exact;
}

// The pinned colours and maxColors entries more from a median cut, refined. error receives how well
// they serve the points.
std::vector<TRgb> FreshPalette(const std::vector<TRgb>& pinnedColours, const SamplePoints& sampled, int maxColors,
                               double& error) {
    const std::vector<WeightedColour>& points = sampled.Points;
    std::vector<TRgb> palette = pinnedColours;
    std::vector<bool> pinned(palette.size(), true);
    for (const TRgb& colour : MedianCut(points, maxColors - static_cast<int>(pinnedColours.size()))) {
        palette.push_back(colour);
        pinned.push_back(false);
    }
    FillFreeEntries(palette, pinned, points, maxColors);
    error = *Refine(palette, pinned, points, kRefinePasses, sampled.Exact);
    return palette;
}

// The palette as the k-means left it, made ready for mapping.
std::vector<TRgb> Finished(std::vector<TRgb> palette, size_t pinnedCount, std::optional<TRgb> key) {
    std::vector<bool> pinned(palette.size(), false);
    std::fill_n(pinned.begin(), std::min(pinnedCount, pinned.size()), true);
    DropRepeatedEntries(palette, pinned);
    // Only the key's own entry may have the key's colour: a free entry that settled on it would
    // make the pixels mapped to it transparent too.
    if (key)
        for (size_t i = pinnedCount; i < palette.size(); ++i)
            if (palette[i] == *key) palette[i].Blue = static_cast<uint8_t>(key->Blue == 255 ? 254 : key->Blue + 1);
    return palette;
}

// The share of the points' weight two pictures have in common, in coarse cells of colour: 1 for
// pictures of the same colours in the same amounts, 0 for pictures with no colour in common.
constexpr int kCellBits = 4;
std::vector<float> CellShares(const std::vector<WeightedColour>& points) {
    std::vector<float> shares(size_t{1} << (3 * kCellBits), 0.0f);
    double total = 0;
    for (const WeightedColour& point : points) total += point.Weight;
    if (total <= 0) return shares;
    constexpr int shift = 8 - kCellBits;
    for (const WeightedColour& point : points) {
        const auto cell = [](float value) { return static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f)) >> shift; };
        shares[(cell(point.Red) << (2 * kCellBits)) | (cell(point.Green) << kCellBits) | cell(point.Blue)] +=
            static_cast<float>(point.Weight / total);
    }
    return shares;
}

double SharedWeight(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    double shared = 0;
    for (size_t i = 0; i < a.size(); ++i) shared += std::min(a[i], b[i]);
    return shared;
}

}  // namespace

std::vector<TRgb> ChoosePalette(const TColourSample& sample, int maxColors, std::optional<TRgb> key) {
    maxColors = std::clamp(maxColors, 1, kMaxEntries);
    if (sample.Empty()) return {key.value_or(kBlackRgb)};
    if (auto exact = DistinctColours(sample.Bgr(), maxColors)) return std::move(*exact);
    const std::vector<TRgb> pinnedColours = PinnedColours(sample, maxColors, key);
    if (static_cast<int>(pinnedColours.size()) == maxColors) return Finished(pinnedColours, pinnedColours.size(), key);
    double error = 0;
    return Finished(FreshPalette(pinnedColours, HistogramPoints(sample.Bgr()), maxColors, error),
                    pinnedColours.size(), key);
}

std::vector<TRgb> TPaletteChooser::Choose(const TColourSample& sample, int maxColors, std::optional<TRgb> key) {
    maxColors = std::clamp(maxColors, 1, kMaxEntries);
    if (sample.Empty()) return {key.value_or(kBlackRgb)};
    if (auto exact = DistinctColours(sample.Bgr(), maxColors)) return std::move(*exact);
    const std::vector<TRgb> pinnedColours = PinnedColours(sample, maxColors, key);
    if (static_cast<int>(pinnedColours.size()) == maxColors) return Finished(pinnedColours, pinnedColours.size(), key);

    const SamplePoints sampled = HistogramPoints(sample.Bgr(), kMaxFrameExactPoints, &m_Bins, kFrameHistogramPixels);
    // Pictures of few colours are chosen afresh: it is quick, and where every entry counts, ten
    // passes from a median cut do better than a few from elsewhere.
    std::vector<float> shares = sampled.Exact ? std::vector<float>{} : CellShares(sampled.Points);
    std::vector<TRgb> palette;
    std::optional<double> error;
    if (!shares.empty() && SharedWeight(shares, m_Shares) >= kSimilarShare && m_Previous.size() == size_t(maxColors) &&
        std::equal(pinnedColours.begin(), pinnedColours.end(), m_Previous.begin())) {
        palette = m_Previous;
        std::vector<bool> pinned(palette.size(), false);
        std::fill_n(pinned.begin(), pinnedColours.size(), true);
        error = Refine(palette, pinned, sampled.Points, kWarmPasses, false, std::max(m_Error * kCutRatio, kCutFloor));
    }
    if (!error) {
        double fresh = 0;
        palette = FreshPalette(pinnedColours, sampled, maxColors, fresh);
        error = fresh;
    }
    m_Previous = palette;
    m_Error = *error;
    m_Shares = std::move(shares);
    return Finished(std::move(palette), pinnedColours.size(), key);
}

double MappingError(const uint8_t* bgr, size_t count, const std::vector<TRgb>& palette, size_t step) {
    assert(!palette.empty() && palette.size() <= kMaxEntries);
    if (count == 0) return 0;
    step = std::max<size_t>(step, 1);
    TCachedSearch search(palette, -1);
    double sum = 0;
    size_t taken = 0;
    for (size_t i = 0; i < count; i += step, ++taken) {
        const uint8_t* pixel = bgr + 3 * i;
        const TRgb& entry = palette[search.Find(pixel[2], pixel[1], pixel[0])];
        const int dr = entry.Red - pixel[2], dg = entry.Green - pixel[1], db = entry.Blue - pixel[0];
        sum += dr * dr + dg * dg + db * db;
    }
    return sum / static_cast<double>(taken);
}

void MapToPalette(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, const std::vector<TRgb>& palette,
                  DitherKind dither, std::optional<int> keyIndex, uint8_t* indices, ptrdiff_t indexStride) {
    MapPixels(bgrRows, width, height, stride, palette, dither, keyIndex, indices, indexStride, nullptr, false);
}

void MapChangedToPalette(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride,
                         const std::vector<TRgb>& palette, DitherKind dither, std::optional<int> keyIndex,
                         const uint8_t* keep, uint8_t* indices, ptrdiff_t indexStride) {
    MapPixels(bgrRows, width, height, stride, palette, dither, keyIndex, indices, indexStride, keep, true);
}

namespace {

void MapPixels(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, const std::vector<TRgb>& palette,
               DitherKind dither, std::optional<int> keyIndex, uint8_t* indices, ptrdiff_t indexStride,
               const uint8_t* keep, bool calm) {
    assert(!palette.empty() && palette.size() <= kMaxEntries);
    if (width <= 0 || height <= 0) return;
    const int excluded = keyIndex.value_or(-1);
    // No packed colour reaches UINT32_MAX, so it stands for no key.
    const uint32_t keyColour =
        keyIndex ? Pack(palette[*keyIndex].Red, palette[*keyIndex].Green, palette[*keyIndex].Blue) : UINT32_MAX;
    // A palette holding only the key leaves the other pixels nowhere else to go.
    const bool onlyKey = keyIndex && palette.size() == 1;
    TCachedSearch search(palette, onlyKey ? -1 : excluded);
    const Kernel kernel = KernelOf(dither);
    if (kernel.Taps.empty()) {
        // Without diffusion every pixel takes its nearest entry, kept or not, in any order.
        for (int y = 0; y < height; ++y) {
            const uint8_t* pixel = bgrRows + y * stride;
            uint8_t* target = indices + y * indexStride;
            for (int x = 0; x < width; ++x, pixel += 3)
                target[x] = Pack(pixel[2], pixel[1], pixel[0]) == keyColour
                                ? static_cast<uint8_t>(*keyIndex)
                                : static_cast<uint8_t>(search.Find(pixel[2], pixel[1], pixel[0]));
        }
        return;
    }

    // Error rows: kernel.Rows rows of (width + 2 reach) pixels, three channels, scaled by the divisor.
    const int paddedWidth = width + 2 * kernel.Reach;
    std::vector<int32_t> errors(kernel.Taps.empty() ? 0 : static_cast<size_t>(kernel.Rows) * paddedWidth * 3, 0);
    const auto errorRow = [&](int y) { return errors.data() + static_cast<size_t>(y % kernel.Rows) * paddedWidth * 3; };
    const int32_t half = kernel.Divisor / 2;

    for (int y = 0; y < height; ++y) {
        const uint8_t* source = bgrRows + y * stride;
        uint8_t* target = indices + y * indexStride;
        const uint8_t* keepRow = keep ? keep + y * indexStride : nullptr;
        const int step = y % 2 == 0 ? 1 : -1;
        int32_t* current = kernel.Taps.empty() ? nullptr : errorRow(y);
        for (int i = 0; i < width; ++i) {
            const int x = step > 0 ? i : width - 1 - i;
            const uint8_t* pixel = source + 3 * x;
            if (Pack(pixel[2], pixel[1], pixel[0]) == keyColour) {
                target[x] = static_cast<uint8_t>(*keyIndex);
                continue;
            }
            const bool kept = keepRow && keepRow[x] != 0;
            if (!current || kept) {
                // A kept pixel shows what it showed before: it takes no error and gives none.
                if (current) std::fill_n(current + 3 * (x + kernel.Reach), 3, 0);
                target[x] = static_cast<uint8_t>(search.Find(pixel[2], pixel[1], pixel[0]));
                continue;
            }
            int32_t* error = current + 3 * (x + kernel.Reach);
            const auto adjusted = [&](int channel, uint8_t value) {
                int32_t shifted = error[channel] >= 0 ? (error[channel] + half) / kernel.Divisor
                                                      : -((-error[channel] + half) / kernel.Divisor);
                if (calm) shifted = std::clamp(shifted, -kCalmPush, kCalmPush);
                return std::clamp<int32_t>(value + shifted, 0, 255);
            };
            const int32_t red = adjusted(0, pixel[2]), green = adjusted(1, pixel[1]), blue = adjusted(2, pixel[0]);
            error[0] = error[1] = error[2] = 0;
            const int index = search.Find(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
            target[x] = static_cast<uint8_t>(index);
            const int32_t diff[3] = {red - palette[index].Red, green - palette[index].Green, blue - palette[index].Blue};
            if (calm && diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2] <= kCalmDeadZone * kCalmDeadZone)
                continue;
            for (const TKernelTap& tap : kernel.Taps) {
                const int column = x + tap.Offset * step;
                if (column < 0 || column >= width || y + tap.Row >= height) continue;
                int32_t* spread = errorRow(y + tap.Row) + 3 * (column + kernel.Reach);
                for (int c = 0; c < 3; ++c) spread[c] += diff[c] * tap.Weight;
            }
        }
        // The row just finished becomes the farthest row ahead.
        if (current) std::fill(current, current + static_cast<size_t>(paddedWidth) * 3, 0);
    }
}

}  // namespace
