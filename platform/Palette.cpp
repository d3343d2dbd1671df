#include "platform/Palette.h"

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>

#include "platform/Exceptions.h"

namespace {

// The nearest-entry search divides the colour cube into cells and keeps, per cell, the entries that
// can be nearest to some colour inside it. Queries then scan a handful of entries instead of 256.
constexpr int kCellShift = 4;
constexpr int kCellsPerAxis = 256 >> kCellShift;
constexpr int kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

int Squared(int v) { return v * v; }

int Distance(const TPaletteEntry& e, int r, int g, int b) {
    return Squared(e.Red - r) + Squared(e.Green - g) + Squared(e.Blue - b);
}

// Squared distance from v to the interval [lo, hi], and to its far end.
int NearGap(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
int FarGap(int v, int lo, int hi) { return std::max(v - lo, hi - v); }

// Appends to out the indices of the entries that can be nearest to a colour in the box whose
// low corner is lo and whose side is size. Equal distances are kept so that ties still go to the
// lowest index.
template <typename Out>
void CollectCandidates(std::span<const TPaletteEntry> entries, const int lo[3], int size, Out& out) {
    const int hi[3] = {lo[0] + size - 1, lo[1] + size - 1, lo[2] + size - 1};
    int bound = INT32_MAX;
    for (const TPaletteEntry& e : entries) {
        const int far = Squared(FarGap(e.Red, lo[0], hi[0])) + Squared(FarGap(e.Green, lo[1], hi[1])) +
                        Squared(FarGap(e.Blue, lo[2], hi[2]));
        bound = std::min(bound, far);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPaletteEntry& e = entries[i];
        const int near = Squared(NearGap(e.Red, lo[0], hi[0])) + Squared(NearGap(e.Green, lo[1], hi[1])) +
                         Squared(NearGap(e.Blue, lo[2], hi[2]));
        if (near <= bound) out.push_back(static_cast<uint8_t>(i));
    }
}

}  // namespace

struct TPalette::Shared {
    std::vector<TPaletteEntry> Entries;

    mutable std::once_flag CellsBuilt;
    mutable std::vector<uint32_t> CellStart;  // kCellCount + 1 offsets into CellEntries
    mutable std::vector<uint8_t> CellEntries;

    mutable std::once_flag TableBuilt;
    mutable std::unique_ptr<uint8_t[]> Table;  // indexed by the colour value 0x00BBGGRR

    void BuildCells() const;
    void BuildTable() const;
    int Nearest(int r, int g, int b) const;
};

void TPalette::Shared::BuildCells() const {
    CellStart.resize(kCellCount + 1);
    CellEntries.reserve(kCellCount * 8);
    int cell = 0;
    for (int r = 0; r < kCellsPerAxis; ++r)
        for (int g = 0; g < kCellsPerAxis; ++g)
            for (int b = 0; b < kCellsPerAxis; ++b) {
                CellStart[cell++] = static_cast<uint32_t>(CellEntries.size());
                const int lo[3] = {r << kCellShift, g << kCellShift, b << kCellShift};
                CollectCandidates(Entries, lo, 1 << kCellShift, CellEntries);
            }
    CellStart[kCellCount] = static_cast<uint32_t>(CellEntries.size());
}

int TPalette::Shared::Nearest(int r, int g, int b) const {
    std::call_once(CellsBuilt, [this] { BuildCells(); });
    const int cell = ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
    int best = 0;
    int bestDistance = INT32_MAX;
    for (uint32_t i = CellStart[cell]; i < CellStart[cell + 1]; ++i) {
        const int index = CellEntries[i];
        const int d = Distance(Entries[index], r, g, b);
        if (d < bestDistance) {
            bestDistance = d;
            best = index;
        }
    }
    return best;
}

void TPalette::Shared::BuildTable() const {
    // Finer cells than the query structure, so each colour scans only a few candidates.
    constexpr int kSide = 8;
    Table.reset(new uint8_t[1u << 24]);
    std::vector<uint8_t> candidates;
    candidates.reserve(256);
    for (int r0 = 0; r0 < 256; r0 += kSide)
        for (int g0 = 0; g0 < 256; g0 += kSide)
            for (int b0 = 0; b0 < 256; b0 += kSide) {
                candidates.clear();
                const int lo[3] = {r0, g0, b0};
                CollectCandidates(Entries, lo, kSide, candidates);
                for (int b = b0; b < b0 + kSide; ++b)
                    for (int g = g0; g < g0 + kSide; ++g)
                        for (int r = r0; r < r0 + kSide; ++r) {
                            uint8_t best = candidates[0];
                            int bestDistance = INT32_MAX;
                            for (const uint8_t index : candidates) {
                                const int d = Distance(Entries[index], r, g, b);
                                if (d < bestDistance) {
                                    bestDistance = d;
                                    best = index;
                                }
                            }
                            Table[static_cast<uint32_t>(r | (g << 8) | (b << 16))] = best;
                        }
            }
}

TPalette::TPalette(std::span<const TPaletteEntry> entries) {
    if (entries.size() > 256) throw EInvalidGraphicOperation("A palette holds at most 256 entries");
    if (entries.empty()) return;
    auto shared = std::make_shared<Shared>();
    shared->Entries.assign(entries.begin(), entries.end());
    m_Shared = std::move(shared);
}

int TPalette::Count() const { return m_Shared ? static_cast<int>(m_Shared->Entries.size()) : 0; }

std::span<const TPaletteEntry> TPalette::Entries() const {
    if (!m_Shared) return {};
    return m_Shared->Entries;
}

const TPaletteEntry& TPalette::Entry(int index) const {
    if (index < 0 || index >= Count()) throw EInvalidGraphicOperation("Palette index out of range");
    return m_Shared->Entries[static_cast<size_t>(index)];
}

TColor TPalette::ColorAt(int index) const {
    const TPaletteEntry& e = Entry(index);
    return MakeColor(e.Red, e.Green, e.Blue);
}

int TPalette::NearestIndex(uint8_t red, uint8_t green, uint8_t blue) const {
    return m_Shared ? m_Shared->Nearest(red, green, blue) : 0;
}

void TPalette::MapBgrPixels(const uint8_t* bgr, int pixelBytes, uint8_t* indices, int count) const {
    if (!m_Shared) {
        std::fill(indices, indices + count, uint8_t{0});
        return;
    }
    const Shared& shared = *m_Shared;
    std::call_once(shared.TableBuilt, [&shared] { shared.BuildTable(); });
    const uint8_t* table = shared.Table.get();
    for (int x = 0; x < count; ++x, bgr += pixelBytes)
        indices[x] = table[bgr[2] | (bgr[1] << 8) | (bgr[0] << 16)];
}

bool operator==(const TPalette& a, const TPalette& b) {
    if (a.m_Shared == b.m_Shared) return true;
    const auto ea = a.Entries();
    const auto eb = b.Entries();
    return std::equal(ea.begin(), ea.end(), eb.begin(), eb.end());
}

namespace {

TPalette MakeFixed(std::span<const TPaletteEntry> entries) { return TPalette(entries); }

}  // namespace

const TPalette& StockDefaultPalette() {
    static const TPalette palette = [] {
        constexpr std::array<TPaletteEntry, 20> kEntries{{
            {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
            {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
            {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
            {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
        }};
        return MakeFixed(kEntries);
    }();
    return palette;
}

const TPalette& HalftonePalette() {
    static const TPalette palette = [] {
        constexpr int kGreenLevels[7] = {0, 42, 85, 128, 170, 213, 255};
        constexpr int kGrays[4] = {64, 128, 192, 224};
        std::vector<TPaletteEntry> entries;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(kGreenLevels[g]),
                                       static_cast<uint8_t>(51 * b), 0});
        for (const int gray : kGrays)
            entries.push_back({static_cast<uint8_t>(gray), static_cast<uint8_t>(gray), static_cast<uint8_t>(gray), 0});
        return MakeFixed(entries);
    }();
    return palette;
}

const TPalette& Standard16Palette() {
    static const TPalette palette = [] {
        constexpr std::array<TPaletteEntry, 16> kEntries{{
            {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
            {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
            {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
            {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
        }};
        return MakeFixed(kEntries);
    }();
    return palette;
}

const TPalette& BlackWhitePalette() {
    static const TPalette palette = [] {
        constexpr std::array<TPaletteEntry, 2> kEntries{{{0, 0, 0, 0}, {255, 255, 255, 0}}};
        return MakeFixed(kEntries);
    }();
    return palette;
}

int ScreenColorDepth() { return 32; }
