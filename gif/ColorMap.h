#pragma once
// GIF colour tables: an ordered list of at most 256 red, green, blue entries, the base of the
// global table of a document and the local table of a frame.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Palette.h"
#include "platform/Types.h"

class TBitmap;
class TStream;

// One colour table entry, in the order it is written to a file.
struct TGIFColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

constexpr TGIFColor SplitColor(TColor color) { return {RedOf(color), GreenOf(color), BlueOf(color)}; }
constexpr TColor JoinColor(const TGIFColor& entry) { return MakeColor(entry.Red, entry.Green, entry.Blue); }

// How many pixels use one entry of a table.
struct TColorUse {
    int64_t Count = 0;
    int Index = 0;
};
using TColorUseTable = std::array<TColorUse, 256>;
// Old entry index to new entry index, for every byte a pixel can hold.
using TColorRemap = std::array<uint8_t, 256>;

class TGIFColorMap : public TPersistent {
public:
    static constexpr int kMaxEntries = 256;

    TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    std::string ClassName() const override { return "TGIFColorMap"; }

    // The used entries, EntryCount of them.
    std::span<const TGIFColor> Entries() const { return {m_Entries.data(), static_cast<size_t>(m_EntryCount)}; }
    int EntryCount() const { return m_EntryCount; }
    // Entries allocated; grows in steps through Reserve and never beyond 256.
    int Room() const { return static_cast<int>(m_Entries.size()); }
    // Written as the table's sort flag; Find searches from the front while it is set.
    bool SortedByUse() const { return m_SortedByUse; }
    void SetSortedByUse(bool sorted) { m_SortedByUse = sorted; }

    // Empties the table and frees the entries. Sends no change notice: owners reset their tables
    // while they tear down.
    void Reset();
    void Reserve(int count);
    // Returns the new entry's index; GIFException "Color table overflow" on a full table.
    int Append(TColor color);
    int AppendUnique(TColor color);
    // The index of an entry of that colour, or -1.
    int Find(TColor color) const;
    // GIFException "Invalid color index" outside 0..EntryCount-1.
    void RemoveAt(int index);
    // An index out of range is reported as a warning and entry 0 is used instead;
    // GIFException "Color table is empty" when there is none.
    TColor ColorAt(int index) const;
    // Bits needed to index every entry: 0 for an empty table, else 1 to 8.
    int BitDepth() const;

    void LoadFromPalette(const TPalette& palette);
    // count quads of blue, green, red, reserved; at most 256 are taken.
    void LoadFromQuads(const uint8_t* quads, int count);
    // The bitmap's own colour table (none for pictures deeper than 8 bits).
    void LoadFromDibTable(const TBitmap& bitmap);
    // Entries flagged no-collapse; an absent palette for an empty table.
    TPalette MakePalette() const;

    void CopyFrom(const TGIFColorMap& other);
    // A colour table copies through CopyFrom; anything else is left to the platform.
    void Assign(const TPersistent& source) override;

    // The entries, then zero triples up to 2^BitDepth entries; nothing for an empty table.
    void SaveToStream(TStream& stream) const;

    virtual void ReportWarning(int severity, const std::string& text) const = 0;
    // counts arrives with Count 0 and Index i in slot i; add to counts[i].Count the number of
    // pixels that use entry i.
    virtual void CountUse(TColorUseTable& counts) const = 0;
    // Rewrites every pixel index p as map[p], and the transparent index of the frames involved.
    virtual void RemapPixels(const TColorRemap& map) = 0;
    // Reorders the entries by use, most used first, and drops the unused ones; false when the
    // table has fewer than two entries.
    virtual bool SortByUse() = 0;
    // The entries changed; owners drop what they built from them.
    virtual void NotifyChanged() = 0;

protected:
    // The sort every SortByUse performs once its owner has decided a sort is due.
    bool SortEntriesByUse();

private:
    std::vector<TGIFColor> m_Entries;  // Room entries, the first EntryCount in use
    int m_EntryCount = 0;
    bool m_SortedByUse = false;
};
