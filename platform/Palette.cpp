/*
 * Implements the shared state behind TPalette handles and the stock palettes. A palette's entries
 * live in one Shared block that every copy points to. Single lookups through NearestIndex scan
 * candidate lists kept per 16 x 16 x 16 cell of the colour cube, built once on first use.
 * MapBgrPixels reads a 16 MiB table indexed by the colour value, allocated once and then filled
 * either all at once by the palette's own fill function or one 8 x 8 x 8 cell at a time under a
 * lock. The stock palettes are function-local statics built on their first call.
 */
#include "platform/Palette.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/Exceptions.h"

namespace {

// The nearest-entry search divides the colour cube into cells and keeps, per cell, the entries that
// can be nearest to some colour inside it. Queries then scan a handful of entries instead of 256.
constexpr int kCellShift = 4;
// 16 cells per axis, 4096 cells in all, for the candidate lists.
constexpr int kCellsPerAxis = 256 >> kCellShift;
constexpr int kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

// The exact table is split into 32 cells per axis of 8 values each, giving 32768 readiness flags.
constexpr int kTableCellSide = 8;
constexpr uint32_t kTableCells = 32 * 32 * 32;

int Squared(int v) { return v * v; }

// At most 3 x 255 squared, 195075, well inside int.
int Distance(const TPaletteEntry& e, int r, int g, int b) {
    return Squared(e.Red - r) + Squared(e.Green - g) + Squared(e.Blue - b);
}

// Squared distance from v to the interval [lo, hi], and to its far end.
int NearGap(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
// Callers square each gap and add the three channels, giving the squared distance from a colour to
// the nearest and to the farthest point of the box.
int FarGap(int v, int lo, int hi) { return std::max(v - lo, hi - v); }

// Appends to out the indices of the entries that can be nearest to a colour in the box whose
// low corner is lo and whose side is size. Equal distances are kept so that ties still go to the
// lowest index.
template <typename Out>
void CollectCandidates(std::span<const TPaletteEntry> entries, const int lo[3], int size, Out& out) {
    const int hi[3] = {lo[0] + size - 1, lo[1] + size - 1, lo[2] + size - 1};
    // bound ends as the smallest, over all entries, distance from an entry to the box's farthest
    // point: that entry is at least this close to every colour in the box.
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
        // An entry whose nearest possible distance exceeds bound is beaten everywhere in the box
        // and is dropped. Example: for the box 0 to 15, black's far distance is 3 x 15 squared =
        // 675, while white is at least 3 x 240 squared away, so white is never kept. Indices stay
        // ascending, and the entry that sets bound always passes, so the list is never empty when
        // entries exist.
        if (near <= bound) out.push_back(static_cast<uint8_t>(i));
    }
}

}  // namespace

struct TPalette::Shared {
    std::vector<TPaletteEntry> Entries;

    mutable std::once_flag CellsBuilt;
    // Cell c's candidates run from CellEntries[CellStart[c]] up to CellStart[c + 1].
    mutable std::vector<uint32_t> CellStart;  // kCellCount + 1 offsets into CellEntries
    mutable std::vector<uint8_t> CellEntries;

    // The exact table is filled one 8 x 8 x 8 cell at a time, when a picture first needs it:
    // a photograph touches a fraction of the cube, and small pictures should not pay for all of it.
    mutable std::once_flag TableAllocated;
    mutable std::unique_ptr<uint8_t[]> Table;  // indexed by the colour value 0x00BBGGRR
    // Allocated only when no FillTable is set; a cell's flag turns 1 after its 512 slots are
    // written.
    mutable std::unique_ptr<std::atomic<uint8_t>[]> CellReady;  // kTableCells flags
    mutable std::mutex TableLock;
    // Palettes with a known structure fill the whole table at once, faster than cell by cell.
    void (*FillTable)(uint8_t* table) = nullptr;

    void BuildCells() const;
    void BuildTableCell(uint32_t cell) const;
    int Nearest(int r, int g, int b) const;
};

void TPalette::Shared::BuildCells() const {
    CellStart.resize(kCellCount + 1);
    // A guess of about 8 candidates per cell; the vector grows past it if needed.
    CellEntries.reserve(kCellCount * 8);
    int cell = 0;
    // Red runs slowest and blue fastest, the same order Nearest uses to compute a cell number.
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
    // call_once builds the lists exactly once even when copies on several threads search together.
    std::call_once(CellsBuilt, [this] { BuildCells(); });
    // Example: (200, 100, 50) falls in cell (12 x 16 + 6) x 16 + 3 = 3171.
    const int cell = ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
    int best = 0;
    int bestDistance = INT32_MAX;
    for (uint32_t i = CellStart[cell]; i < CellStart[cell + 1]; ++i) {
        const int index = CellEntries[i];
        const int d = Distance(Entries[index], r, g, b);
        // Strict less-than over candidates in ascending index order gives the lowest index among
        // equal distances.
        if (d < bestDistance) {
            bestDistance = d;
            best = index;
        }
    }
    return best;
}

void TPalette::Shared::BuildTableCell(uint32_t cell) const {
    std::lock_guard lock(TableLock);
    // Rechecked under the lock because another thread may have filled the cell since the caller's
    // check; a relaxed load suffices because the flag is only set while this lock is held.
    if (CellReady[cell].load(std::memory_order_relaxed)) return;
    // The cell number holds red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; each times 8
    // is the cell's low corner, so cell 0x7FFF starts at (248, 248, 248).
    const int r0 = static_cast<int>((cell >> 10) & 31) << 3;
    const int g0 = static_cast<int>((cell >> 5) & 31) << 3;
    const int b0 = static_cast<int>(cell & 31) << 3;
    std::vector<uint8_t> candidates;
    candidates.reserve(256);
    const int lo[3] = {r0, g0, b0};
    CollectCandidates(Entries, lo, kTableCellSide, candidates);
    for (int b = b0; b < b0 + kTableCellSide; ++b)
        for (int g = g0; g < g0 + kTableCellSide; ++g)
            for (int r = r0; r < r0 + kTableCellSide; ++r) {
                uint8_t best = candidates[0];
                int bestDistance = INT32_MAX;
                for (const uint8_t index : candidates) {
                    const int d = Distance(Entries[index], r, g, b);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = index;
                    }
                }
                // Stored at r | g << 8 | b << 16, the 0x00BBGGRR layout MapBgrPixels reads.
                Table[static_cast<uint32_t>(r | (g << 8) | (b << 16))] = best;
            }
    // The release store publishes the 512 table writes to threads that see the flag through an
    // acquire load.
    CellReady[cell].store(1, std::memory_order_release);
}

TPalette::TPalette(std::span<const TPaletteEntry> entries) {
    // More than 256 entries would not fit the uint8_t indices the tables hold; an empty list
    // leaves m_Shared null, the absent palette.
    if (entries.size() > 256) throw EInvalidGraphicOperation("A palette holds at most 256 entries");
    if (entries.empty()) return;
    auto shared = std::make_shared<Shared>();
    shared->Entries.assign(entries.begin(), entries.end());
    m_Shared = std::move(shared);
}

// Does not check the entry count; HalftonePalette passes its 256 entries with FillHalftoneTable.
TPalette::TPalette(std::span<const TPaletteEntry> entries, void (*fillTable)(uint8_t* table)) {
    auto shared = std::make_shared<Shared>();
    shared->Entries.assign(entries.begin(), entries.end());
    shared->FillTable = fillTable;
    m_Shared = std::move(shared);
}

int TPalette::Count() const { return m_Shared ? static_cast<int>(m_Shared->Entries.size()) : 0; }

std::span<const TPaletteEntry> TPalette::Entries() const {
    if (!m_Shared) return {};
    return m_Shared->Entries;
}

const TPaletteEntry& TPalette::Entry(int index) const {
    // Count is 0 for an absent palette, so every index throws then.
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
        // An absent palette maps every pixel to index 0, as NearestIndex does.
        std::fill(indices, indices + count, uint8_t{0});
        return;
    }
    const Shared& shared = *m_Shared;
    // Allocates the table once per shared block. A palette with FillTable is filled completely
    // here and needs no flags; otherwise the value-initialising () starts every readiness flag at
    // 0.
    std::call_once(shared.TableAllocated, [&shared] {
        shared.Table.reset(new uint8_t[1u << 24]);
        if (shared.FillTable)
            shared.FillTable(shared.Table.get());
        else
            shared.CellReady.reset(new std::atomic<uint8_t>[kTableCells]());
    });
    const uint8_t* table = shared.Table.get();
    if (shared.FillTable) {
        // bgr[2] is red and goes in the low byte, matching the 0x00BBGGRR index; pixelBytes steps
        // over a fourth byte when present.
        for (int x = 0; x < count; ++x, bgr += pixelBytes) indices[x] = table[bgr[2] | (bgr[1] << 8) | (bgr[0] << 16)];
        return;
    }
    std::atomic<uint8_t>* ready = shared.CellReady.get();
    // Neighbouring pixels mostly share a cell, so readiness is checked only when the cell changes.
    uint32_t checked = UINT32_MAX;
    for (int x = 0; x < count; ++x, bgr += pixelBytes) {
        const uint32_t key = bgr[2] | (bgr[1] << 8) | (bgr[0] << 16);
        // Takes the top 5 bits of each channel into the layout BuildTableCell decodes. Example:
        // blue 10, green 20, red 200 gives 25 << 10 | 2 << 5 | 1 = 25665.
        const uint32_t cell = ((key >> 3) & 0x1F) << 10 | ((key >> 11) & 0x1F) << 5 | ((key >> 19) & 0x1F);
        if (cell != checked) {
            if (!ready[cell].load(std::memory_order_acquire)) [[unlikely]]
                shared.BuildTableCell(cell);
            checked = cell;
        }
        indices[x] = table[key];
    }
}

bool operator==(const TPalette& a, const TPalette& b) {
    // The same block, or two absent palettes, compares equal without looking further; otherwise
    // the entries are compared one by one, Flags included.
    if (a.m_Shared == b.m_Shared) return true;
    const auto ea = a.Entries();
    const auto eb = b.Entries();
    return std::equal(ea.begin(), ea.end(), eb.begin(), eb.end());
}

namespace {

TPalette MakeFixed(std::span<const TPaletteEntry> entries) { return TPalette(entries); }

}  // namespace

const TPalette& StockDefaultPalette() {
    // A function-local static is built once, on the first call, even when several threads call at
    // once, and lives until exit.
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

namespace {

// Green has seven levels; red and blue use six, the multiples of 51 from 0 to 255.
constexpr int kHalftoneGreens[7] = {0, 42, 85, 128, 170, 213, 255};
constexpr int kHalftoneGrays[4] = {64, 128, 192, 224};

// The cube's distance splits by channel, so its nearest entry is the nearest level of each
// channel (the lower level on a tie, which is the lower index); a gray wins only when strictly
// nearer, as it comes after the cube.
void FillHalftoneTable(uint8_t* table) {
    std::array<uint8_t, 256> redLevel{}, greenLevel{};
    std::array<int, 256> redGap{}, greenGap{};
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        // Strict less-than keeps the lower level on a tie: v = 25 maps to level 0 (gaps 25 and
        // 26), v = 26 to level 1 (gap 25).
        for (int level = 1; level < 6; ++level)
            if (std::abs(51 * level - v) < std::abs(51 * best - v)) best = level;
        redLevel[v] = static_cast<uint8_t>(best);
        redGap[v] = Squared(51 * best - v);
        best = 0;
        for (int level = 1; level < 7; ++level)
            if (std::abs(kHalftoneGreens[level] - v) < std::abs(kHalftoneGreens[best] - v)) best = level;
        greenLevel[v] = static_cast<uint8_t>(best);
        greenGap[v] = Squared(kHalftoneGreens[best] - v);
    }
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g < 256; ++g) {
            uint8_t* row = table + (static_cast<uint32_t>(b) << 16) + (static_cast<uint32_t>(g) << 8);
            for (int r = 0; r < 256; ++r) {
                // A cube entry's index is red level x 42 + green level x 6 + blue level,
                // HalftonePalette's loop order: white gives 5 x 42 + 6 x 6 + 5 = 251.
                int best = redLevel[r] * 42 + greenLevel[g] * 6 + redLevel[b];
                int bestDistance = redGap[r] + greenGap[g] + redGap[b];
                for (int i = 0; i < 4; ++i) {
                    const int gray = kHalftoneGrays[i];
                    const int d = Squared(r - gray) + Squared(g - gray) + Squared(b - gray);
                    // Grays are entries 252 to 255. Example: (64, 64, 64) lies 13 squared + 21
                    // squared + 13 squared = 779 from cube entry (51, 85, 51) but 0 from gray 64,
                    // so it maps to 252.
                    if (d < bestDistance) bestDistance = d, best = 252 + i;
                }
                row[r] = static_cast<uint8_t>(best);
            }
        }
}

}  // namespace

const TPalette& HalftonePalette() {
    static const TPalette palette = [] {
        const auto& kGreenLevels = kHalftoneGreens;
        const auto& kGrays = kHalftoneGrays;
        std::vector<TPaletteEntry> entries;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(kGreenLevels[g]),
                                       static_cast<uint8_t>(51 * b), 0});
        for (const int gray : kGrays)
            entries.push_back({static_cast<uint8_t>(gray), static_cast<uint8_t>(gray), static_cast<uint8_t>(gray), 0});
        // 252 cube entries plus 4 grays make exactly 256.
        return TPalette(entries, &FillHalftoneTable);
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

// A fixed value; no screen is queried.
int ScreenColorDepth() { return 32; }
