/*
 * Tests the colour table base class through a subclass that keeps one vector of pixel indices and
 * records the callbacks the base makes: warnings, use counting, remapping and change
 * notifications. The base keeps its entries, a room (capacity) that grows in powers of two from 16
 * up to 256, and a sorted-by-use flag. Most tests check all three, plus how often the table
 * notified its owner. Further tests cover splitting and joining colour values, loading from quads,
 * palettes and bitmap colour tables, writing padded triples to a stream, and sorting entries by
 * use with pixel remapping.
 */
#include "gif/ColorMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

// Prints a colour as its three channels, so failed ElementsAre comparisons are readable.
static void PrintTo(const TGIFColor& color, std::ostream* os) {
    *os << "(" << int(color.Red) << ", " << int(color.Green) << ", " << int(color.Blue) << ")";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A table over one pixel vector, recording what the base asks of its owner.
class TestColorMap final : public TGIFColorMap {
public:
    // The indices the table's pixels are made of; CountUse reads them and RemapPixels rewrites
    // them.
    std::vector<uint8_t> Pixels;
    // Mutable because ReportWarning is const. Each entry is the severity, a space, then the text,
    // for example "1 Invalid color index".
    mutable std::vector<std::string> Warnings;
    // Counts NotifyChanged calls. Fill resets it, so tests count only the changes they make
    // themselves.
    int ChangeCount = 0;
    int RemapCount = 0;
    // The map passed to the most recent RemapPixels call, kept for inspection.
    TColorRemap LastRemap{};

    void ReportWarning(int severity, const std::string& text) const override {
        Warnings.push_back(std::to_string(severity) + " " + text);
    }
    // Adds one to the count of each pixel's index in the table the base passes in, so repeated
    // indices accumulate.
    void CountUse(TColorUseTable& counts) const override {
        for (const uint8_t pixel : Pixels) {
            ++counts[pixel].Count;
        }
    }
    void RemapPixels(const TColorRemap& map) override {
        ++RemapCount;
        LastRemap = map;
        for (uint8_t& pixel : Pixels) {
            // Each pixel's old index is replaced by its new position, map[old].
            pixel = map[pixel];
        }
    }
    // Routes the virtual sort to the base's SortEntriesByUse, so the tests drive the real
    // algorithm.
    bool SortByUse() override { return SortEntriesByUse(); }
    void NotifyChanged() override { ++ChangeCount; }
};

// Distinct colours whose red, green and blue bytes all differ, so a swapped channel shows.
TColor Shade(int i) { return MakeColor(uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i)); }

void Fill(TestColorMap& map, int count) {
    for (int i = 0; i < count; ++i) {
        map.Append(Shade(i));
    }
    // Each Append notifies once; zeroing the count here leaves only the changes under test.
    map.ChangeCount = 0;
}

std::vector<TGIFColor> EntriesOf(const TGIFColorMap& map) { return {map.Entries().begin(), map.Entries().end()}; }

// Returns the message of a GIFException thrown by call, or "no failure" if it returns; other
// exception types propagate.
template <typename Call>
std::string GifFailure(Call call) {
    try {
        call();
    } catch (const GIFException& failure) {
        return failure.Message();
    }
    return "no failure";
}

TEST(ColorValue, SplitAndJoin) {
    EXPECT_EQ(SplitColor(0x00332211), (TGIFColor{0x11, 0x22, 0x33}));
    // JoinColor packs red into the low byte and blue into bits 16 to 23, the reverse of
    // SplitColor: 0x00332211 is red 0x11, green 0x22, blue 0x33.
    EXPECT_EQ(JoinColor({0x11, 0x22, 0x33}), 0x00332211);
    // The high byte is not part of a colour: "no colour" splits to white.
    EXPECT_EQ(SplitColor(kNoColor), (TGIFColor{0xFF, 0xFF, 0xFF}));
    // Joining white gives 0x00FFFFFF, so the round trip drops the high byte of kNoColor.
    EXPECT_EQ(JoinColor(SplitColor(kNoColor)), 0x00FFFFFF);
}

struct ReserveCase {
    const char* name;
    std::vector<int> requests;
    int room;
};
// Room starts at 16 for any request up to 16, then doubles until it covers the request (17 becomes
// 32, 33 becomes 64) and stops at 256. A later smaller or equal request never shrinks it: 40 then
// 20 stays at 64.
const ReserveCase kReserveCases[] = {
    {"SmallOnNewTable", {5}, 16},
    {"ZeroOnNewTable", {0}, 16},
    {"SixteenFits", {16}, 16},
    {"SeventeenRoundsUpTo32", {17}, 32},
    {"ThirtyThreeRoundsUpTo64", {33}, 64},
    {"CappedAt256", {300}, 256},
    {"SmallerRequestKeepsRoom", {40, 20}, 64},
    {"EqualRequestKeepsRoom", {32, 32}, 32},
};

void PrintTo(const ReserveCase& test, std::ostream* os) { *os << test.name; }

class ReserveTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveTest, Room) {
    TestColorMap map;
    for (const int request : GetParam().requests) {
        map.Reserve(request);
    }
    EXPECT_EQ(map.Room(), GetParam().room);
    // Reserving changes the room only; no entries appear.
    EXPECT_EQ(map.EntryCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ColorMap, ReserveTest, ::testing::ValuesIn(kReserveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reserve(100) on a 3-entry table rounds up to 128. It keeps the entries and does not notify.
TEST(ColorMap, ReserveKeepsEntries) {
    TestColorMap map;
    Fill(map, 3);
    map.Reserve(100);
    EXPECT_EQ(map.Room(), 128);
    EXPECT_THAT(EntriesOf(map), ElementsAre(SplitColor(Shade(0)), SplitColor(Shade(1)), SplitColor(Shade(2))));
    EXPECT_EQ(map.ChangeCount, 0);
}

// The first append takes the room from 0 to 16, clears the sorted flag and notifies once. The 17th
// append, at index 16, doubles the room to 32.
TEST(ColorMap, AppendGrowsClearsSortFlagAndNotifies) {
    TestColorMap map;
    map.SetSortedByUse(true);
    EXPECT_EQ(map.Append(0x00030201), 0);
    EXPECT_EQ(map.Room(), 16);
    EXPECT_FALSE(map.SortedByUse());
    EXPECT_EQ(map.ChangeCount, 1);
    // 0x00030201 splits to red 1, green 2, blue 3.
    EXPECT_EQ(map.Entries()[0], (TGIFColor{1, 2, 3}));

    for (int i = 1; i < 16; ++i) {
        map.Append(Shade(i));
    }
    EXPECT_EQ(map.Room(), 16);
    EXPECT_EQ(map.Append(Shade(16)), 16);
    EXPECT_EQ(map.Room(), 32);
    EXPECT_EQ(map.EntryCount(), 17);
    EXPECT_EQ(map.Entries()[15], SplitColor(Shade(15)));
}

// 256 entries fill the room at its cap. The next Append throws without adding or notifying, while
// AppendUnique can still return an existing colour because it needs no room.
TEST(ColorMap, AppendFailsOnTheTwoHundredFiftySeventhColor) {
    TestColorMap map;
    Fill(map, 256);
    EXPECT_EQ(map.Room(), 256);
    EXPECT_EQ(GifFailure([&] { map.Append(kWhite); }), "Color table overflow");
    EXPECT_EQ(map.EntryCount(), 256);
    EXPECT_EQ(map.ChangeCount, 0);
    // A colour already present still resolves on a full table.
    EXPECT_EQ(map.AppendUnique(Shade(7)), 7);
}

// An unsorted table is searched from the end, so of the two whites at 3 and 9 the later one is
// found. A sorted-by-use table is searched from the start and finds 3. Absent colours and empty
// tables give -1.
TEST(ColorMap, FindSearchDirectionFollowsSortFlag) {
    TestColorMap map;
    for (int i = 0; i < 10; ++i) {
        map.Append(i == 3 || i == 9 ? kWhite : Shade(i));
    }
    EXPECT_EQ(map.Find(kWhite), 9);
    map.SetSortedByUse(true);
    EXPECT_EQ(map.Find(kWhite), 3);
    EXPECT_EQ(map.Find(Shade(5)), 5);
    EXPECT_EQ(map.Find(kBlack), -1);

    TestColorMap empty;
    EXPECT_EQ(empty.Find(kBlack), -1);
}

// AppendUnique returns the existing index and leaves the table untouched. Otherwise it appends,
// returns the new index (3 here) and notifies once.
TEST(ColorMap, AppendUniqueAddsOnlyNewColors) {
    TestColorMap map;
    Fill(map, 3);
    EXPECT_EQ(map.AppendUnique(Shade(1)), 1);
    EXPECT_EQ(map.EntryCount(), 3);
    EXPECT_EQ(map.ChangeCount, 0);
    EXPECT_EQ(map.AppendUnique(kBlack), 3);
    EXPECT_EQ(map.EntryCount(), 4);
    EXPECT_EQ(map.ChangeCount, 1);
}

// Removal shifts later entries down, clears the sorted flag and notifies once per call. Removing
// every entry brings the bit depth to 0.
TEST(ColorMap, RemoveAtShiftsLaterEntries) {
    TestColorMap map;
    Fill(map, 4);
    map.SetSortedByUse(true);
    map.RemoveAt(1);
    EXPECT_THAT(EntriesOf(map), ElementsAre(SplitColor(Shade(0)), SplitColor(Shade(2)), SplitColor(Shade(3))));
    EXPECT_FALSE(map.SortedByUse());
    EXPECT_EQ(map.ChangeCount, 1);
    map.RemoveAt(2);
    EXPECT_THAT(EntriesOf(map), ElementsAre(SplitColor(Shade(0)), SplitColor(Shade(2))));
    map.RemoveAt(0);
    map.RemoveAt(0);
    EXPECT_EQ(map.EntryCount(), 0);
    EXPECT_EQ(map.BitDepth(), 0);
}

// Indices below 0, or at or past the count, throw "Invalid color index" and neither change the
// table nor notify. An empty table rejects even index 0.
TEST(ColorMap, RemoveAtOutOfRangeFails) {
    TestColorMap map;
    Fill(map, 3);
    for (const int index : {-1, 3, 256}) {
        EXPECT_EQ(GifFailure([&] { map.RemoveAt(index); }), "Invalid color index") << index;
    }
    EXPECT_EQ(map.EntryCount(), 3);
    EXPECT_EQ(map.ChangeCount, 0);
    EXPECT_EQ(GifFailure([] { TestColorMap().RemoveAt(0); }), "Invalid color index");
}

// An out-of-range index warns at severity 1 and returns entry 0 instead of failing. A valid index
// returns its joined colour without a warning.
TEST(ColorMap, ColorAtWarnsAndFallsBackToFirstEntry) {
    TestColorMap map;
    map.Append(0x00030201);
    map.Append(0x00060504);
    EXPECT_EQ(map.ColorAt(1), 0x00060504);
    EXPECT_THAT(map.Warnings, IsEmpty());
    EXPECT_EQ(map.ColorAt(2), 0x00030201);
    EXPECT_EQ(map.ColorAt(-1), 0x00030201);
    EXPECT_THAT(map.Warnings, ElementsAre("1 Invalid color index", "1 Invalid color index"));
}

// With no entry 0 to fall back on, the warning is still reported and then the call throws.
TEST(ColorMap, ColorAtOnEmptyTableWarnsThenFails) {
    TestColorMap map;
    EXPECT_EQ(GifFailure([&] { map.ColorAt(0); }), "Color table is empty");
    EXPECT_THAT(map.Warnings, ElementsAre("1 Invalid color index"));
}

// Bit depth is the smallest n with 2^n at least the entry count, but at least 1 for a single
// entry: 2 gives 1, 3 gives 2, 17 gives 5, 129 gives 8. An empty table gives 0.
TEST(ColorMap, BitDepth) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
                                         {16, 4}, {17, 5}, {128, 7}, {129, 8}, {256, 8}};
    for (const auto& [entries, bits] : cases) {
        TestColorMap map;
        Fill(map, entries);
        EXPECT_EQ(map.BitDepth(), bits) << entries << " entries";
    }
}

TEST(ColorMap, LoadFromQuadsReordersBlueGreenRed) {
    const uint8_t quads[] = {
        0x03, 0x02, 0x01, 0xEE,  // blue, green, red, reserved
        0x30, 0x20, 0x10, 0x00,
    };
    TestColorMap map;
    Fill(map, 5);
    map.SetSortedByUse(true);
    // Each quad is blue, green, red, then a reserved byte that is ignored. Loading replaces the
    // five existing entries, sets the room to 16, clears the sorted flag and notifies once.
    map.LoadFromQuads(quads, 2);
    EXPECT_THAT(EntriesOf(map), ElementsAre(TGIFColor{0x01, 0x02, 0x03}, TGIFColor{0x10, 0x20, 0x30}));
    EXPECT_EQ(map.Room(), 16);
    EXPECT_FALSE(map.SortedByUse());
    EXPECT_EQ(map.ChangeCount, 1);
}

// Only the first 256 of 300 quads are kept. The red byte of quad i is i, so entry 255 comes out as
// red 255.
TEST(ColorMap, LoadFromQuadsTakesAtMost256) {
    std::vector<uint8_t> quads(4 * 300);
    for (size_t i = 0; i < 300; ++i) {
        quads[4 * i + 2] = uint8_t(i);
    }
    TestColorMap map;
    map.LoadFromQuads(quads.data(), 300);
    EXPECT_EQ(map.EntryCount(), 256);
    EXPECT_EQ(map.Entries()[255], (TGIFColor{255, 0, 0}));
}

// Loading nothing into a table that is already empty does not notify. Emptying three entries
// notifies once and drops the room to 0.
TEST(ColorMap, LoadingNothingEmptiesAndNotifiesOnlyWhenEntriesWereLost) {
    TestColorMap fresh;
    fresh.LoadFromQuads(nullptr, 0);
    fresh.LoadFromPalette(TPalette());
    EXPECT_EQ(fresh.ChangeCount, 0);

    TestColorMap filled;
    Fill(filled, 3);
    filled.LoadFromPalette(TPalette());
    EXPECT_EQ(filled.EntryCount(), 0);
    EXPECT_EQ(filled.Room(), 0);
    EXPECT_EQ(filled.ChangeCount, 1);
}

TEST(ColorMap, PaletteRoundTrip) {
    const TPaletteEntry source[] = {{1, 2, 3, 0}, {40, 50, 60, 1}, {255, 255, 255, 2}};
    TestColorMap map;
    map.LoadFromPalette(TPalette(source));
    EXPECT_THAT(EntriesOf(map), ElementsAre(TGIFColor{1, 2, 3}, TGIFColor{40, 50, 60}, TGIFColor{255, 255, 255}));
    EXPECT_EQ(map.ChangeCount, 1);

    // MakePalette copies every entry with the no-collapse flag, replacing the flags read from the
    // source palette. An empty table gives an empty palette, which tests false.
    const TPalette made = map.MakePalette();
    ASSERT_TRUE(made);
    EXPECT_THAT(std::vector<TPaletteEntry>(made.Entries().begin(), made.Entries().end()),
                ElementsAre(TPaletteEntry{1, 2, 3, kPaletteNoCollapse}, TPaletteEntry{40, 50, 60, kPaletteNoCollapse},
                            TPaletteEntry{255, 255, 255, kPaletteNoCollapse}));

    EXPECT_FALSE(TestColorMap().MakePalette());
}

// Reads the bitmap's 5-entry palette as it stands, without padding. ChangeCount is only required
// to be at least 1.
TEST(ColorMap, LoadFromDibTableReadsTheBitmapColorTable) {
    const TPaletteEntry table[] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}, {13, 14, 15, 0}};
    TBitmap bitmap(2, 2, TPixelFormat::Bit8);
    bitmap.SetPalette(TPalette(table));
    TestColorMap map;
    map.LoadFromDibTable(bitmap);
    EXPECT_THAT(EntriesOf(map), ElementsAre(TGIFColor{1, 2, 3}, TGIFColor{4, 5, 6}, TGIFColor{7, 8, 9},
                                            TGIFColor{10, 11, 12}, TGIFColor{13, 14, 15}));
    EXPECT_GE(map.ChangeCount, 1);

    // A picture without a colour table gives an empty one.
    TBitmap deep(2, 2, TPixelFormat::Bit24);
    map.LoadFromDibTable(deep);
    EXPECT_EQ(map.EntryCount(), 0);
}

// A full halftone palette comes through with every index in place, compared entry by entry through
// ColorAt.
TEST(ColorMap, LoadFromDibTableKeepsAFullHalftoneTableInOrder) {
    TBitmap bitmap(1, 1, TPixelFormat::Bit8);
    bitmap.SetPalette(HalftonePalette());
    TestColorMap map;
    map.LoadFromDibTable(bitmap);
    ASSERT_EQ(map.EntryCount(), HalftonePalette().Count());
    for (int i = 0; i < map.EntryCount(); ++i) {
        EXPECT_EQ(map.ColorAt(i), HalftonePalette().ColorAt(i)) << i;
    }
}

// CopyFrom takes the source's entries, its room (64, although 20 entries would need only 32) and
// its sorted flag. It notifies the target once and leaves the source unchanged.
TEST(ColorMap, CopyFromTakesEntriesRoomAndSortFlag) {
    TestColorMap source;
    Fill(source, 20);
    source.Reserve(64);
    source.SetSortedByUse(true);

    TestColorMap copy;
    Fill(copy, 3);
    copy.CopyFrom(source);
    EXPECT_EQ(EntriesOf(copy), EntriesOf(source));
    EXPECT_EQ(copy.Room(), 64);
    EXPECT_TRUE(copy.SortedByUse());
    EXPECT_EQ(copy.ChangeCount, 1);
    EXPECT_EQ(source.ChangeCount, 0);
}

TEST(ColorMap, AssignCopiesTablesAndRefusesOtherSources) {
    TestColorMap source;
    Fill(source, 5);
    TestColorMap target;
    target.Assign(source);
    EXPECT_EQ(EntriesOf(target), EntriesOf(source));

    // Assigning a table to itself keeps its entries.
    target.Assign(target);
    EXPECT_EQ(EntriesOf(target), EntriesOf(source));

    TPersistent other;
    // A plain TPersistent is not a colour table, so Assign throws EConvertError and keeps the
    // target's entries.
    EXPECT_THROW(target.Assign(other), EConvertError);
    EXPECT_EQ(EntriesOf(target), EntriesOf(source));
}

struct SaveCase {
    const char* name;
    std::vector<TColor> colors;
    std::vector<uint8_t> bytes;
};
// Triples are padded with zeros up to 2^bit-depth entries, so 1 becomes 2, 3 becomes 4 and 5
// becomes 8. An empty table writes nothing.
const SaveCase kSaveCases[] = {
    {"Empty", {}, {}},
    {"OneEntryPadsToTwo", {0x00030201}, {1, 2, 3, 0, 0, 0}},
    {"TwoEntries", {0x00030201, 0x00060504}, {1, 2, 3, 4, 5, 6}},
    {"ThreeEntriesPadToFour",
     {0x00030201, 0x00060504, 0x00FFFFFF},
     {1, 2, 3, /**/ 4, 5, 6, /**/ 0xFF, 0xFF, 0xFF, /**/ 0, 0, 0}},
    {"FiveEntriesPadToEight",
     {0x00030201, 0x00060504, 0x00090807, 0x000C0B0A, 0x000F0E0D},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

void PrintTo(const SaveCase& test, std::ostream* os) { *os << test.name; }

class SaveToStreamTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveToStreamTest, WritesTriplesPaddedToPowerOfTwo) {
    TestColorMap map;
    for (const TColor color : GetParam().colors) {
        map.Append(color);
    }
    TMemoryStream stream;
    // A leading byte shows the table is written at the stream's current position and leaves
    // earlier bytes alone.
    const uint8_t lead = 0xAA;
    stream.WriteBuffer(&lead, 1);
    map.SaveToStream(stream);

    std::vector<uint8_t> expected{lead};
    expected.insert(expected.end(), GetParam().bytes.begin(), GetParam().bytes.end());
    EXPECT_THAT(stream.Bytes(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(ColorMap, SaveToStreamTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorMap, SaveToStreamOfFullAndSeventeenEntryTables) {
    // 17 entries pad to 32 triples, while a full 256-entry table needs no padding.
    for (const auto& [entries, triples] : {std::pair{17, 32}, std::pair{256, 256}}) {
        TestColorMap map;
        Fill(map, entries);
        TMemoryStream stream;
        map.SaveToStream(stream);
        ASSERT_EQ(stream.Size(), 3 * triples) << entries;
        const std::vector<uint8_t>& bytes = stream.Bytes();
        for (int i = 0; i < triples; ++i) {
            const TGIFColor expected = i < entries ? SplitColor(Shade(i)) : TGIFColor{};
            const TGIFColor written{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
            EXPECT_EQ(written, expected) << entries << " entries, triple " << i;
        }
    }
}

// Tables of zero or one entry are left as they are: the sort returns false, does not set the flag,
// and neither remaps nor notifies.
TEST(ColorMap, SortByUseLeavesTablesOfOneEntryOrNone) {
    for (const int entries : {0, 1}) {
        TestColorMap map;
        Fill(map, entries);
        map.Pixels = {0, 0};
        EXPECT_FALSE(map.SortByUse());
        EXPECT_FALSE(map.SortedByUse());
        EXPECT_EQ(map.EntryCount(), entries);
        EXPECT_EQ(map.RemapCount, 0);
        EXPECT_EQ(map.ChangeCount, 0);
    }
}

struct SortCase {
    const char* name;
    int entries;
    std::vector<uint8_t> pixels;
    std::vector<int> order;  // old index of each entry left after the sort
    // Each pixel's new index after the remap.
    std::vector<uint8_t> remappedPixels;
    // Whether RemapPixels and NotifyChanged ran; false when the entries were already in descending
    // order of use.
    bool remapped;
};
// Entries are ordered by descending use and those never used are cut off, unless nothing moves at
// all.
const SortCase kSortCases[] = {
    // Uses per entry 1, 3, 0, 3, 1, 0. The partition settles the ties as 3 before 1 and 0 before
    // 4; a stable sort would give 1, 3, 0, 4.
    {"TiesFollowThePartition", 6, {1, 3, 0, 1, 3, 4, 1, 3}, {3, 1, 0, 4}, {1, 0, 2, 1, 0, 3, 1, 0}, true},
    {"EveryEntryUsedKeepsTheCount", 2, {1, 1, 0}, {1, 0}, {0, 0, 1}, true},
    {"UnusedEntriesAreDropped", 4, {2, 2, 3}, {2, 3}, {0, 0, 1}, true},
    // All counts tie at 0, the partition swaps the two entries, and the cut leaves nothing.
    {"NoPixelsEmptiesTheTable", 2, {}, {}, {}, true},
    {"AlreadyInOrder", 3, {0, 0, 0, 1, 1, 2}, {0, 1, 2}, {0, 0, 0, 1, 1, 2}, false},
    // Nothing moves, so trailing unused entries stay as well.
    {"InOrderKeepsTrailingUnusedEntries", 2, {0}, {0, 1}, {0}, false},
};

void PrintTo(const SortCase& test, std::ostream* os) { *os << test.name; }

class SortByUseTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortByUseTest, ReordersRemapsAndCuts) {
    const SortCase& test = GetParam();
    TestColorMap map;
    Fill(map, test.entries);
    map.Pixels = test.pixels;

    // For two or more entries, SortByUse returns true and sets the flag whether or not anything
    // moved.
    EXPECT_TRUE(map.SortByUse());
    EXPECT_TRUE(map.SortedByUse());

    std::vector<TGIFColor> expected;
    for (const int old : test.order) {
        expected.push_back(SplitColor(Shade(old)));
    }
    EXPECT_EQ(EntriesOf(map), expected);
    EXPECT_EQ(map.Pixels, test.remappedPixels);
    EXPECT_EQ(map.RemapCount, test.remapped ? 1 : 0);
    EXPECT_EQ(map.ChangeCount, test.remapped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(ColorMap, SortByUseTest, ::testing::ValuesIn(kSortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only four entries survive the cut, but the remap still places the two unused ones: old 5 at 4
// and old 2 at 5.
TEST(ColorMap, SortByUseMapSendsOldIndicesToSortedPositions) {
    TestColorMap map;
    Fill(map, 6);
    map.Pixels = {1, 3, 0, 1, 3, 4, 1, 3};
    ASSERT_TRUE(map.SortByUse());

    TColorRemap expected{};
    // Starts from the identity, so indices 6 to 255 map to themselves.
    std::iota(expected.begin(), expected.end(), uint8_t{0});
    // Sorted old indices 3, 1, 0, 4, 5, 2; the values past the table are left alone.
    const uint8_t head[] = {2, 1, 5, 0, 3, 4};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(map.LastRemap, expected);
    EXPECT_EQ(map.EntryCount(), 4);
}

}  // namespace
