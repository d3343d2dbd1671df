/*
 * Keeps a colour table as a vector whose size is the allocated room and whose first EntryCount
 * slots are the colours in use. Append and RemoveAt clear the sort flag and call NotifyChanged.
 * Reset sends no notice, so the loaders send one themselves when they empty a filled table. The
 * owner supplies the pixel side through CountUse and RemapPixels, which SortEntriesByUse combines
 * to reorder the entries by use and rewrite the pixels to match. SaveToStream pads the table with
 * zero entries to a power of two.
 */
#include "gif/ColorMap.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "colour/GIFException.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace {

// Tables above kSmallRoom entries grow in multiples of kRoomStep, capped at kMaxEntries; see
// Reserve.
constexpr int kRoomStep = 32;
constexpr int kSmallRoom = 16;

// Most used first. The partition is written out rather than left to std::sort because the order
// of entries with equal counts decides the table written to the file, and it must stay the same
// from one build to the next.
void SortByCountDescending(std::span<TColorUse> uses, int low, int high) {
    // This is a Hoare partition around the count of the middle element. Recursion sorts the left
    // part, while the loop carries on with the right part instead of recursing. It requires low <=
    // high, both inside uses.
    for (;;) {
        int left = low;
        int right = high;
        const int64_t pivot = uses[(low + high) / 2].Count;
        do {
            // The scans stop at entries equal to the pivot, so equal counts may swap across the
            // split.
            while (uses[left].Count > pivot) {
                ++left;
            }
            while (uses[right].Count < pivot) {
                --right;
            }
            if (left <= right) {
                std::swap(uses[left], uses[right]);
                ++left;
                --right;
            }
        } while (left <= right);
        if (low < right) {
            SortByCountDescending(uses, low, right);
        }
        low = left;
        if (left >= high) {
            return;
        }
    }
}

}  // namespace

void TGIFColorMap::Reset() {
    m_Entries = {};
    m_EntryCount = 0;
    m_SortedByUse = false;
}

void TGIFColorMap::Reserve(int count) {
    if (count < Room()) {
        return;
    }
    // For example, a count of 17 gives (17+31)/32*32 = 32 slots, 200 gives 224, 250 gives 256, and
    // anything up to 16 gives 16. The result is never below count, so Room never shrinks here.
    const int room = count <= kSmallRoom ? kSmallRoom
                                         : std::min((count + kRoomStep - 1) / kRoomStep * kRoomStep, kMaxEntries);
    m_Entries.resize(static_cast<size_t>(room));
}

int TGIFColorMap::Append(TColor color) {
    // This is checked before growing, so the vector never passes 256 slots.
    if (m_EntryCount >= kMaxEntries) {
        throw GIFException("Color table overflow");
    }
    if (m_EntryCount >= Room()) {
        Reserve(m_EntryCount + 1);
    }
    m_Entries[static_cast<size_t>(m_EntryCount)] = SplitColor(color);
    const int index = m_EntryCount++;
    m_SortedByUse = false;
    NotifyChanged();
    return index;
}

int TGIFColorMap::AppendUnique(TColor color) {
    const int index = Find(color);
    return index >= 0 ? index : Append(color);
}

int TGIFColorMap::Find(TColor color) const {
    const TGIFColor wanted = SplitColor(color);
    const auto entries = Entries();
    // A sorted table holds its most used colours first, so a duplicate is best found there;
    // otherwise the most recently added entry wins.
    if (m_SortedByUse) {
        const auto found = std::find(entries.begin(), entries.end(), wanted);
        return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
    }
    // The search runs from the back. In [A, B, A] the reverse match sits at rbegin, so rend -
    // found = 3 and the index is 2.
    const auto found = std::find(entries.rbegin(), entries.rend(), wanted);
    return found == entries.rend() ? -1 : static_cast<int>(entries.rend() - found) - 1;
}

void TGIFColorMap::RemoveAt(int index) {
    if (index < 0 || index >= m_EntryCount) {
        throw GIFException("Invalid color index");
    }
    const auto first = m_Entries.begin() + index;
    const auto end = m_Entries.begin() + m_EntryCount;
    std::move(first + 1, end, first);
    --m_EntryCount;
    // The freed slot is cleared so the slots past EntryCount hold zero.
    m_Entries[static_cast<size_t>(m_EntryCount)] = {};
    m_SortedByUse = false;
    NotifyChanged();
}

TColor TGIFColorMap::ColorAt(int index) const {
    if (index < 0 || index >= m_EntryCount) {
        ReportWarning(1, "Invalid color index");
        // The fallback needs an entry 0 to exist.
        if (m_EntryCount == 0) {
            throw GIFException("Color table is empty");
        }
        index = 0;
    }
    return JoinColor(m_Entries[static_cast<size_t>(index)]);
}

int TGIFColorMap::BitDepth() const {
    if (m_EntryCount == 0) {
        return 0;
    }
    // This finds the smallest depth of at least 1 with 2^bits >= EntryCount: 1 entry gives 1, 5
    // give 3, and 256 give 8.
    int bits = 1;
    while ((1 << bits) < m_EntryCount) {
        ++bits;
    }
    return bits;
}

void TGIFColorMap::LoadFromPalette(const TPalette& palette) {
    const bool hadEntries = m_EntryCount > 0;
    Reset();
    // An absent palette counts as empty; longer palettes are cut to 256 entries.
    const int count = palette ? std::min(palette.Count(), kMaxEntries) : 0;
    if (count == 0) {
        // The owner still has to hear that its entries are gone.
        if (hadEntries) {
            NotifyChanged();
        }
        return;
    }
    Reserve(count);
    const auto source = palette.Entries();
    for (int i = 0; i < count; ++i) {
        const TPaletteEntry& entry = source[static_cast<size_t>(i)];
        m_Entries[static_cast<size_t>(i)] = {entry.Red, entry.Green, entry.Blue};
    }
    m_EntryCount = count;
    NotifyChanged();
}

void TGIFColorMap::LoadFromQuads(const uint8_t* quads, int count) {
    const bool hadEntries = m_EntryCount > 0;
    Reset();
    count = std::clamp(count, 0, kMaxEntries);
    if (count == 0) {
        if (hadEntries) {
            NotifyChanged();
        }
        return;
    }
    Reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t* quad = quads + 4 * i;
        // Quads hold blue, green, red and a reserved byte, which is ignored.
        m_Entries[static_cast<size_t>(i)] = {quad[2], quad[1], quad[0]};
    }
    m_EntryCount = count;
    NotifyChanged();
}

void TGIFColorMap::LoadFromDibTable(const TBitmap& bitmap) {
    const TPalette table = bitmap.Palette();
    const int count = table ? std::min(table.Count(), kMaxEntries) : 0;
    // The bitmap's table is packed as quads so it goes through the clamping and notice of
    // LoadFromQuads.
    std::array<uint8_t, 4 * kMaxEntries> quads{};
    for (int i = 0; i < count; ++i) {
        const TPaletteEntry& entry = table.Entry(i);
        quads[static_cast<size_t>(4 * i)] = entry.Blue;
        quads[static_cast<size_t>(4 * i + 1)] = entry.Green;
        quads[static_cast<size_t>(4 * i + 2)] = entry.Red;
    }
    LoadFromQuads(quads.data(), count);
}

TPalette TGIFColorMap::MakePalette() const {
    if (m_EntryCount == 0) {
        return {};
    }
    std::vector<TPaletteEntry> entries;
    entries.reserve(static_cast<size_t>(m_EntryCount));
    for (const TGIFColor& entry : Entries()) {
        entries.push_back({entry.Red, entry.Green, entry.Blue, kPaletteNoCollapse});
    }
    return TPalette(entries);
}

void TGIFColorMap::CopyFrom(const TGIFColorMap& other) {
    // Resetting first would empty the source as well.
    if (&other == this) {
        return;
    }
    Reset();
    // The copy takes the source's Room, zero-filled, before the used entries are copied in.
    m_Entries.assign(other.m_Entries.size(), TGIFColor{});
    std::copy_n(other.m_Entries.begin(), other.m_EntryCount, m_Entries.begin());
    m_EntryCount = other.m_EntryCount;
    m_SortedByUse = other.m_SortedByUse;
    NotifyChanged();
}

void TGIFColorMap::Assign(const TPersistent& source) {
    if (const auto* map = dynamic_cast<const TGIFColorMap*>(&source)) {
        CopyFrom(*map);
    } else {
        TPersistent::Assign(source);
    }
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (m_EntryCount == 0) {
        return;
    }
    static_assert(sizeof(TGIFColor) == 3);
    // The static_assert lets the entries be written straight from the vector as packed triples.
    stream.WriteBuffer(m_Entries.data(), 3 * static_cast<int64_t>(m_EntryCount));
    constexpr uint8_t kZeroTriple[3] = {};
    // As an example, 5 entries give BitDepth 3, so three zero triples bring the written table to 8
    // entries.
    for (int i = m_EntryCount; i < (1 << BitDepth()); ++i) {
        stream.WriteBuffer(kZeroTriple, sizeof kZeroTriple);
    }
}

bool TGIFColorMap::SortEntriesByUse() {
    if (m_EntryCount <= 1) {
        return false;
    }
    // The flag is set even when the order turns out unchanged.
    m_SortedByUse = true;

    // All 256 slots start with count 0 and their own index; only the first EntryCount are sorted.
    TColorUseTable uses{};
    for (int i = 0; i < kMaxEntries; ++i) {
        uses[static_cast<size_t>(i)] = {0, i};
    }
    CountUse(uses);
    const std::span<TColorUse> used(uses.data(), static_cast<size_t>(m_EntryCount));
    SortByCountDescending(used, 0, m_EntryCount - 1);

    bool inOrder = true;
    for (int i = 0; i < m_EntryCount; ++i) {
        inOrder = inOrder && used[static_cast<size_t>(i)].Index == i;
    }
    // An unchanged order leaves the pixels and entries untouched.
    if (inOrder) {
        return true;
    }

    // Pixel values past the table keep their value rather than landing on a real entry.
    TColorRemap map{};
    std::iota(map.begin(), map.end(), uint8_t{0});
    // The map sends each old index to its new position. Example: counts 2, 9, 0 for entries 0, 1,
    // 2 sort to [1, 0, 2], so map[1]=0, map[0]=1 and map[2]=2.
    for (int position = 0; position < m_EntryCount; ++position) {
        map[static_cast<size_t>(used[static_cast<size_t>(position)].Index)] = static_cast<uint8_t>(position);
    }
    RemapPixels(map);

    // Copying all Room entries lets the slots past EntryCount carry over.
    std::vector<TGIFColor> sorted = m_Entries;
    for (int position = 0; position < m_EntryCount; ++position) {
        sorted[static_cast<size_t>(position)] = m_Entries[static_cast<size_t>(used[static_cast<size_t>(position)].Index)];
    }
    m_Entries = std::move(sorted);

    // Counts are descending, so every unused entry follows the first zero, and EntryCount becomes
    // the number in use; in the example above it becomes 2.
    const auto firstUnused =
        std::find_if(used.begin(), used.end(), [](const TColorUse& use) { return use.Count == 0; });
    m_EntryCount = static_cast<int>(firstUnused - used.begin());
    NotifyChanged();
    return true;
}
