/*
 * Builds palettes by octree quantization. Pixels enter through AddRow one at a time, and
 * InsertColor walks or grows the path of their bits down to a leaf. Whenever the leaf count passes
 * the limit, MergeDeepestNode folds an inner node into a leaf. NewNode and ReleaseNode share fixed
 * blocks and a free list, so merging costs no allocation. ExportLeaves reads the leaves' average
 * colours out in tree order, and BuildOptimizedPalette places them after any framing stock
 * colours.
 */
#include "colour/Octree.h"

#include <algorithm>
#include <cassert>

#include "colour/DIB.h"
#include "platform/Bitmap.h"

namespace {

constexpr int kBlockNodes = 64;
// 256 minus the 10 stock colours at each end of a framed palette.
constexpr int kFramedQuantizedColors = 236;
constexpr int kStockHead = 10;  // stock colours 0..9 open a framed palette, 10..19 close it

// Packs a colour into one number so AddRow can compare a pixel with the previous one in a single
// test.
uint32_t ColorKey(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue) << 16;
}

// Integer division truncates: a sum of 511 over 2 hits gives 255. Callers only pass leaves, whose
// hits are above zero.
uint8_t Average(int64_t sum, int64_t hits) { return static_cast<uint8_t>(sum / hits); }

// Writes the leaves below node in tree order; returns the next free position.
size_t ExportLeaves(const TOctreeNode* node, std::span<TRgbQuad, TColorQuantizer::kMaxColors> table, size_t at) {
    // Stops once the table is full, so a tree with more than 256 leaves would write only its first
    // 256 in tree order.
    if (!node || at >= table.size())
        return at;
    if (node->Terminal) {
        assert(node->Hits > 0);
        // TRgbQuad holds blue first, so the averages go in blue, green, red order.
        table[at] = {Average(node->SumBlue, node->Hits), Average(node->SumGreen, node->Hits),
                     Average(node->SumRed, node->Hits), 0};
        return at + 1;
    }
    for (const TOctreeNode* child : node->Children)
        at = ExportLeaves(child, table, at);
    return at;
}

// Feed fills the quantizer; the two MakeOptimizedPalette overloads differ only in what they feed.
template <typename Feed>
TPalette BuildOptimizedPalette(Feed feed, int colorCount, int treeDepth, bool framed) {
    std::array<TPaletteEntry, TColorQuantizer::kMaxColors> entries{};
    int quantized = std::clamp(colorCount, 1, TColorQuantizer::kMaxColors);
    int start = 0;
    int entryCount = quantized;
    // Framed, stock 0..9 go to entries 0..9 and stock 10..19 to 246..255. The quantizer then gets
    // the 236 entries between, whatever colorCount asked for.
    if (framed) {
        const auto stock = StockDefaultPalette().Entries();
        std::copy_n(stock.begin(), kStockHead, entries.begin());
        std::copy_n(stock.begin() + kStockHead, kStockHead, entries.end() - kStockHead);
        quantized = kFramedQuantizedColors;
        start = kStockHead;
        entryCount = TColorQuantizer::kMaxColors;
    }

    std::array<TRgbQuad, TColorQuantizer::kMaxColors> table{};
    int leaves = 0;
    {
        // The scope frees the quantizer's node blocks as soon as its colours are copied out.
        TColorQuantizer quantizer(quantized, treeDepth);
        feed(quantizer);
        quantizer.ExportColors(table);
        leaves = quantizer.LeafTotal();
    }
    // Reserved entries past the leaves stay black.
    for (int i = 0; i < leaves; ++i)
        entries[static_cast<size_t>(start + i)] = {table[static_cast<size_t>(i)].Red,
                                                   table[static_cast<size_t>(i)].Green,
                                                   table[static_cast<size_t>(i)].Blue, 0};
    // Unframed, the palette has exactly colorCount entries (clamped), even when fewer leaves
    // filled them.
    return TPalette(std::span(entries.data(), static_cast<size_t>(entryCount)));
}

}  // namespace

TColorQuantizer::TColorQuantizer(int colorLimit, int treeDepth)
    : m_ColorLimit(std::clamp(colorLimit, 1, kMaxColors)), m_TreeDepth(std::clamp(treeDepth, 0, kMaxDepth)) {}

TColorQuantizer::~TColorQuantizer() = default;

// Released nodes are reused first and reset, since they still carry the sums and children of their
// earlier use. Otherwise the next slot of the current block is handed out, with a new block of 64
// when the last one is full.
TOctreeNode* TColorQuantizer::NewNode(int level) {
    TOctreeNode* node = m_FreeNodes;
    if (node) {
        m_FreeNodes = node->NextMergeable;
        *node = TOctreeNode{};
    } else {
        if (m_Blocks.empty() || m_BlockUsed == kBlockNodes) {
            m_Blocks.push_back(std::make_unique<TOctreeNode[]>(kBlockNodes));
            m_BlockUsed = 0;
        }
        node = &m_Blocks.back()[m_BlockUsed++];
    }
    // Nodes at the tree depth are born leaves and counted. Every shallower node joins the front of
    // its level's merge list, which makes the newest node of a level the first one merged.
    if (level == m_TreeDepth) {
        node->Terminal = true;
        ++m_LeafTotal;
    } else {
        node->NextMergeable = m_MergeLists[static_cast<size_t>(level)];
        m_MergeLists[static_cast<size_t>(level)] = node;
    }
    return node;
}

void TColorQuantizer::ReleaseNode(TOctreeNode* node) {
    // Frees the subtree depth first and clears each child link, then threads the node onto the
    // free list through NextMergeable.
    for (TOctreeNode*& child : node->Children) {
        if (child) {
            ReleaseNode(child);
            child = nullptr;
        }
    }
    node->NextMergeable = m_FreeNodes;
    m_FreeNodes = node;
}

void TColorQuantizer::InsertColor(uint8_t red, uint8_t green, uint8_t blue) {
    TOctreeNode** link = &m_Root;
    // Inner nodes are created on the way down as needed. The loop ends at the first leaf: at level
    // treeDepth for a new path, or higher where a merge made a leaf.
    for (int level = 0;; ++level) {
        if (!*link)
            *link = NewNode(level);
        TOctreeNode* node = *link;
        if (node->Terminal) {
            ++node->Hits;
            node->SumRed += red;
            node->SumGreen += green;
            node->SumBlue += blue;
            m_LastLeaf = node;
            m_LastColor = ColorKey(red, green, blue);
            return;
        }
        // Example at level 0 (bit 7): red 200, green 100 and blue 150 give bits 1, 0 and 1, so
        // child 5.
        const int shift = 7 - level;
        const int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
        link = &node->Children[static_cast<size_t>(index)];
    }
}

void TColorQuantizer::MergeDeepestNode() {
    // Level 0 is taken without looking at its list.
    int level = m_TreeDepth - 1;
    while (level > 0 && !m_MergeLists[static_cast<size_t>(level)])
        --level;
    // Only a tree without inner nodes gets here with nothing to merge; callers never ask then.
    if (level < 0 || !m_MergeLists[static_cast<size_t>(level)])
        return;
    TOctreeNode* node = m_MergeLists[static_cast<size_t>(level)];
    m_MergeLists[static_cast<size_t>(level)] = node->NextMergeable;
    node->NextMergeable = nullptr;

    int64_t red = 0;
    int64_t green = 0;
    int64_t blue = 0;
    int children = 0;
    // The chosen level is the deepest that still has unmerged inner nodes, so every child here is
    // already a leaf.
    for (TOctreeNode*& child : node->Children) {
        if (!child)
            continue;
        // An inner node never collects hits of its own, so these totals are exactly those of its
        // leaves.
        node->Hits += child->Hits;
        red += child->SumRed;
        green += child->SumGreen;
        blue += child->SumBlue;
        ReleaseNode(child);
        child = nullptr;
        ++children;
    }
    node->Terminal = true;
    node->SumRed = red;
    node->SumGreen = green;
    node->SumBlue = blue;
    // A node with one child leaves the count as it was; the caller merges on until it drops.
    m_LeafTotal -= children - 1;
    // The cached leaf may just have been released, so AddRow's shortcut stays off until the next
    // insert sets it again.
    m_LastLeaf = nullptr;
}

void TColorQuantizer::AddRow(const uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, bgr += 3) {
        const uint8_t blue = bgr[0];
        const uint8_t green = bgr[1];
        const uint8_t red = bgr[2];
        // The same colour as the pixel before reaches the same leaf as long as nothing was merged.
        if (m_LastLeaf && ColorKey(red, green, blue) == m_LastColor) {
            ++m_LastLeaf->Hits;
            m_LastLeaf->SumRed += red;
            m_LastLeaf->SumGreen += green;
            m_LastLeaf->SumBlue += blue;
        } else {
            InsertColor(red, green, blue);
        }
        // Merging after every pixel keeps the count at most one over the limit. A merge of a
        // single-child node leaves the count unchanged, hence a loop rather than a single call.
        while (m_LeafTotal > m_ColorLimit)
            MergeDeepestNode();
    }
}

bool TColorQuantizer::AddPicture(TDIBReader& reader) {
    assert(reader.PixelFormat() == TPixelFormat::Bit24);
    const TBitmap& bitmap = reader.Bitmap();
    // A picture of zero width adds nothing.
    if (bitmap.Width() > 0)
        for (int row = 0; row < bitmap.Height(); ++row)
            AddRow(reader.RowStart(row), bitmap.Width());
    return true;
}

void TColorQuantizer::AddPixels(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride) {
    if (width <= 0)
        return;
    for (int row = 0; row < height; ++row)
        AddRow(bgrRows + row * stride, width);
}

void TColorQuantizer::ExportColors(std::span<TRgbQuad, kMaxColors> table) const { ExportLeaves(m_Root, table, 0); }

TPalette MakeOptimizedPalette(TDIBReader& picture, int colorCount, int treeDepth, bool framed) {
    return BuildOptimizedPalette([&](TColorQuantizer& quantizer) { quantizer.AddPicture(picture); }, colorCount,
                                 treeDepth, framed);
}

TPalette MakeOptimizedPalette(TBitmap& picture, int colorCount, int treeDepth, bool framed) {
    // The reader reads the bitmap at 24 bits per pixel, as AddPicture asserts.
    TDIBReader reader(picture, TPixelFormat::Bit24);
    return MakeOptimizedPalette(reader, colorCount, treeDepth, framed);
}

std::vector<TRgb> QuantizeColors(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, int colorLimit) {
    // Full depth, so each leaf starts as one exact colour and only merges mix colours.
    TColorQuantizer quantizer(colorLimit, TColorQuantizer::kMaxDepth);
    quantizer.AddPixels(bgrRows, width, height, stride);
    std::array<TRgbQuad, TColorQuantizer::kMaxColors> table{};
    quantizer.ExportColors(table);
    std::vector<TRgb> colors;
    colors.reserve(static_cast<size_t>(quantizer.LeafTotal()));
    // The first LeafTotal table entries are exactly the leaves, since a filled tree holds at most
    // 256.
    for (int i = 0; i < quantizer.LeafTotal(); ++i) {
        const TRgbQuad& entry = table[static_cast<size_t>(i)];
        colors.push_back({entry.Red, entry.Green, entry.Blue});
    }
    return colors;
}
