#include "colour/Octree.h"

#include <array>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "colour/DIB.h"
#include "platform/Bitmap.h"

// Found by the test framework through the argument's namespace.
void PrintTo(const TRgb& c, std::ostream* os) { *os << "(" << +c.Red << ", " << +c.Green << ", " << +c.Blue << ")"; }

namespace {

using ::testing::ElementsAreArray;

// One row of blue, green, red bytes.
std::vector<uint8_t> BgrRow(const std::vector<TRgb>& pixels) {
    std::vector<uint8_t> row;
    for (const TRgb& p : pixels) row.insert(row.end(), {p.Blue, p.Green, p.Red});
    return row;
}

std::vector<TRgb> Quantize(const std::vector<TRgb>& pixels, int limit) {
    const auto row = BgrRow(pixels);
    return QuantizeColors(row.data(), static_cast<int>(pixels.size()), 1, 0, limit);
}

// A 24-bit picture one row high.
std::unique_ptr<TBitmap> RowPicture(const std::vector<TRgb>& pixels) {
    auto bitmap = std::make_unique<TBitmap>(static_cast<int>(pixels.size()), 1, TPixelFormat::Bit24);
    bitmap->WriteBgr(0, 0, static_cast<int>(pixels.size()), BgrRow(pixels).data());
    return bitmap;
}

struct MergeCase {
    const char* name;
    std::vector<TRgb> pixels;  // in the order they are added
    int limit;
    std::vector<TRgb> colors;  // exported, tree order
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

const MergeCase kMergeCases[] = {
    // The two one-child chains are merged level by level until the root holds both pixels.
    {"BlackWhiteLimitOne", {{0, 0, 0}, {255, 255, 255}}, 1, {{127, 127, 127}}},
    {"BlackWhiteLimitTwo", {{0, 0, 0}, {255, 255, 255}}, 2, {{0, 0, 0}, {255, 255, 255}}},
    // A colour that reaches a merged node is counted there.
    {"LaterPixelJoinsTheMergedRoot", {{0, 0, 0}, {255, 255, 255}, {1, 1, 1}}, 1, {{85, 85, 85}}},
    // The newest inner node of the deepest level is merged: here the one (200, 100, 50) made.
    {"NewestDeepestNodeFirst", {{10, 20, 30}, {200, 100, 50}, {10, 20, 31}, {200, 100, 51}}, 3,
     {{10, 20, 30}, {10, 20, 31}, {200, 100, 50}}},
    {"ArrivalOrderDecides", {{200, 100, 51}, {10, 20, 31}, {200, 100, 50}, {10, 20, 30}}, 3,
     {{10, 20, 30}, {200, 100, 50}, {200, 100, 51}}},
    // Merging three children drops two leaves at once, below the limit; sums 0, 1, 1 over 3 pixels
    // truncate to 0.
    {"MergeCanEndBelowTheLimit", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, 2, {{0, 0, 0}}},
    {"OneColour", {{7, 8, 9}, {7, 8, 9}, {7, 8, 9}}, 1, {{7, 8, 9}}},
    {"NoPixels", {}, 4, {}},
};

class OctreeMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(OctreeMergeTest, ExportsTheLeavesInTreeOrder) {
    const MergeCase& c = GetParam();
    EXPECT_THAT(Quantize(c.pixels, c.limit), ElementsAreArray(c.colors));

    // The same through a reader, with the table of 256 entries.
    if (c.pixels.empty()) return;
    auto picture = RowPicture(c.pixels);
    TDIBReader reader(*picture, TPixelFormat::Bit24);
    TColorQuantizer quantizer(c.limit, 8);
    EXPECT_TRUE(quantizer.AddPicture(reader));
    ASSERT_EQ(quantizer.LeafTotal(), static_cast<int>(c.colors.size()));
    std::array<TRgbQuad, 256> table{};
    quantizer.ExportColors(table);
    for (size_t i = 0; i < c.colors.size(); ++i)
        EXPECT_EQ(table[i], (TRgbQuad{c.colors[i].Blue, c.colors[i].Green, c.colors[i].Red, 0})) << i;
    for (size_t i = c.colors.size(); i < table.size(); ++i) EXPECT_EQ(table[i], TRgbQuad{}) << i;
}

INSTANTIATE_TEST_SUITE_P(Octree, OctreeMergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Octree, MergingANodeWithOneChildKeepsTheLeafCount) {
    TColorQuantizer quantizer(1, 8);
    quantizer.InsertColor(0, 0, 0);
    quantizer.InsertColor(255, 255, 255);
    ASSERT_EQ(quantizer.LeafTotal(), 2);
    // Level 7 holds two one-child nodes; each merge folds one chain link.
    quantizer.MergeDeepestNode();
    EXPECT_EQ(quantizer.LeafTotal(), 2);
    for (int i = 0; i < 13; ++i) quantizer.MergeDeepestNode();
    EXPECT_EQ(quantizer.LeafTotal(), 2) << "both chains folded up to level 1";
    quantizer.MergeDeepestNode();
    EXPECT_EQ(quantizer.LeafTotal(), 1);
    EXPECT_TRUE(quantizer.Root()->Terminal);
    EXPECT_EQ(quantizer.Root()->Hits, 2);
}

TEST(Octree, SumsOfOneLeafPassTheThirtyTwoBitRange) {
    // 4096 x 2057 white pixels: 8425472 x 255 exceeds 2^31 - 1 in each channel.
    const std::vector<TRgb> row(4096, TRgb{255, 255, 255});
    const auto bgr = BgrRow(row);
    TColorQuantizer quantizer(1, 8);
    quantizer.AddPixels(bgr.data(), 4096, 2057, 0);
    std::array<TRgbQuad, 256> table{};
    quantizer.ExportColors(table);
    EXPECT_EQ(quantizer.LeafTotal(), 1);
    EXPECT_EQ(table[0], (TRgbQuad{255, 255, 255, 0}));
}

// A plain octree that allocates every node and inserts every pixel the long way, to check the
// node reuse and the shortcut for repeated colours against.
class ReferenceOctree {
public:
    explicit ReferenceOctree(int limit) : m_Limit(limit) {}
    void Add(const TRgb& c) {
        Insert(m_Root, c, 0);
        while (m_Leaves > m_Limit) Merge();
    }
    std::vector<TRgb> Colors() const {
        std::vector<TRgb> out;
        Export(m_Root.get(), out);
        return out;
    }

private:
    struct Node {
        bool Leaf = false;
        int64_t Hits = 0, R = 0, G = 0, B = 0;
        std::array<std::unique_ptr<Node>, 8> Children;
    };
    void Insert(std::unique_ptr<Node>& link, const TRgb& c, int level) {
        if (!link) {
            link = std::make_unique<Node>();
            if (level == 8) {
                link->Leaf = true;
                ++m_Leaves;
            } else {
                m_Lists[level].push_back(link.get());
            }
        }
        if (link->Leaf) {
            ++link->Hits, link->R += c.Red, link->G += c.Green, link->B += c.Blue;
            return;
        }
        const int s = 7 - level;
        Insert(link->Children[((c.Red >> s) & 1) * 4 + ((c.Green >> s) & 1) * 2 + ((c.Blue >> s) & 1)], c, level + 1);
    }
    void Merge() {
        int level = 7;
        while (level > 0 && m_Lists[level].empty()) --level;
        Node* node = m_Lists[level].back();
        m_Lists[level].pop_back();
        int count = 0;
        for (auto& child : node->Children) {
            if (!child) continue;
            node->Hits += child->Hits, node->R += child->R, node->G += child->G, node->B += child->B;
            child.reset();
            ++count;
        }
        node->Leaf = true;
        m_Leaves -= count - 1;
    }
    static void Export(const Node* node, std::vector<TRgb>& out) {
        if (!node) return;
        if (node->Leaf) {
            out.push_back({uint8_t(node->R / node->Hits), uint8_t(node->G / node->Hits), uint8_t(node->B / node->Hits)});
            return;
        }
        for (const auto& child : node->Children) Export(child.get(), out);
    }
    std::unique_ptr<Node> m_Root;
    std::array<std::vector<Node*>, 8> m_Lists;
    int m_Leaves = 0;
    int m_Limit;
};

TEST(Octree, AgreesWithAPlainOctreeOnARandomPictureWithRuns) {
    std::mt19937 generator(7);
    std::vector<TRgb> pixels;
    while (pixels.size() < 30000) {
        // Runs of one colour, from a narrow range so that the tree fills and merges often.
        const TRgb c{uint8_t(generator() % 64 * 4), uint8_t(generator() % 32 * 8), uint8_t(generator())};
        pixels.insert(pixels.end(), 1 + generator() % 5, c);
    }
    pixels.resize(30000);
    for (const int limit : {1, 2, 16, 236, 256}) {
        SCOPED_TRACE(limit);
        ReferenceOctree reference(limit);
        for (const TRgb& c : pixels) reference.Add(c);
        // Rows of 100 pixels, read bottom-up through a negative stride.
        const auto bgr = BgrRow(pixels);
        const int rows = static_cast<int>(pixels.size() / 100);
        std::vector<uint8_t> flipped;
        for (int r = rows - 1; r >= 0; --r) flipped.insert(flipped.end(), bgr.begin() + r * 300, bgr.begin() + (r + 1) * 300);
        EXPECT_EQ(QuantizeColors(flipped.data() + (rows - 1) * 300, 100, rows, -300, limit), reference.Colors());
    }
}

TEST(OptimizedPalette, UnframedHoldsTheColoursThenBlack) {
    auto picture = RowPicture({{9, 9, 9}, {200, 10, 10}, {9, 9, 9}, {1, 2, 3}});
    const TPalette palette = MakeOptimizedPalette(*picture, 256, 8, false);
    ASSERT_EQ(palette.Count(), 256);
    EXPECT_EQ(palette.Entry(0), (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(palette.Entry(1), (TPaletteEntry{9, 9, 9, 0}));
    EXPECT_EQ(palette.Entry(2), (TPaletteEntry{200, 10, 10, 0}));
    for (int i = 3; i < 256; ++i) EXPECT_EQ(palette.Entry(i), TPaletteEntry{}) << i;

    // Two colours asked for: the entry count is the colour count.
    const TPalette two = MakeOptimizedPalette(*picture, 2, 8, false);
    ASSERT_EQ(two.Count(), 2);
    EXPECT_EQ(two.Entry(1), (TPaletteEntry{200, 10, 10, 0}));
    EXPECT_EQ(two.Entry(0), (TPaletteEntry{6, 6, 7, 0})) << "(1,2,3) + 2 x (9,9,9), truncated";
}

TEST(OptimizedPalette, FramedPutsTheStockColoursAtBothEnds) {
    auto picture = RowPicture({{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {250, 250, 250}});
    const TPalette palette = MakeOptimizedPalette(*picture, 256, 8, true);
    ASSERT_EQ(palette.Count(), 256);
    const auto stock = StockDefaultPalette().Entries();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(palette.Entry(i), stock[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(palette.Entry(246 + i), stock[static_cast<size_t>(10 + i)]) << 246 + i;
    }
    EXPECT_EQ(palette.Entry(10), (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(palette.Entry(11), (TPaletteEntry{0, 0, 1, 0}));
    EXPECT_EQ(palette.Entry(12), (TPaletteEntry{0, 1, 0, 0}));
    EXPECT_EQ(palette.Entry(13), (TPaletteEntry{250, 250, 250, 0}));
    for (int i = 14; i < 246; ++i) EXPECT_EQ(palette.Entry(i), TPaletteEntry{}) << i;
}

TEST(OptimizedPalette, ABitmapIsReadAtTwentyFourBitsAndAnEmptyOneGivesBlack) {
    TBitmap deep(3, 2, TPixelFormat::Bit32);
    MakeOptimizedPalette(deep, 4, 8, false);
    EXPECT_EQ(deep.PixelFormat(), TPixelFormat::Bit24);

    TBitmap empty;
    const TPalette black = MakeOptimizedPalette(empty, 4, 8, false);
    ASSERT_EQ(black.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(black.Entry(i), TPaletteEntry{});

    // A colour count beyond what a palette holds is cut to 256; none at all still gives one entry.
    EXPECT_EQ(MakeOptimizedPalette(deep, 512, 8, false).Count(), 256);
    EXPECT_EQ(MakeOptimizedPalette(deep, 0, 8, false).Count(), 1);
}

}  // namespace
