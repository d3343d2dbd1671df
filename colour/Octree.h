#pragma once
// The octree colour quantizer: sorts a picture's colours into a tree whose leaves are colours,
// merges nodes whenever there would be more leaves than the limit, and reports the average colour
// of each leaf. MakeOptimizedPalette wraps it into the palettes of the colour reduction.
//
// The colours kept depend on the order in which pixels arrive: a merge always folds the newest
// unmerged inner node of the deepest level that has one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Palette.h"

class TBitmap;
class TDIBReader;

// A colour table entry as the quantizer exports it.
struct TRgbQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;
    friend bool operator==(const TRgbQuad&, const TRgbQuad&) = default;
};

struct TRgb {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

// One node. The children belong to the node; the quantizer keeps the storage of all its nodes.
// Sums and counts are 64-bit: one leaf of a large picture can hold billions of channel values.
struct TOctreeNode {
    bool Terminal = false;
    int64_t Hits = 0;
    int64_t SumRed = 0;
    int64_t SumGreen = 0;
    int64_t SumBlue = 0;
    // Next inner node of the same level still waiting to be merged; none for leaves.
    TOctreeNode* NextMergeable = nullptr;
    // Child 4 r + 2 g + b for the bits of red, green and blue at the node's level (level 0 uses
    // bit 7, level 7 bit 0).
    std::array<TOctreeNode*, 8> Children{};
};

class TColorQuantizer {
public:
    static constexpr int kMaxColors = 256;
    static constexpr int kMaxDepth = 8;

    // colorLimit is kept within 1..256 and treeDepth within 0..8. Nodes at level treeDepth are
    // created as leaves; at 8 a leaf created by a pixel stands for exactly one 24-bit colour.
    TColorQuantizer(int colorLimit, int treeDepth);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    int ColorLimit() const { return m_ColorLimit; }
    int TreeDepth() const { return m_TreeDepth; }
    // The number of leaves; never above ColorLimit once a pixel has been added.
    int LeafTotal() const { return m_LeafTotal; }
    const TOctreeNode* Root() const { return m_Root; }

    // Feeds every pixel of the reader's picture, which it must read at 24 bits per pixel: rows top
    // down, pixels left to right. Returns true.
    bool AddPicture(TDIBReader& reader);
    // The same for width x height pixels of blue, green, red rows whose starts lie stride bytes
    // apart, the top row first.
    void AddPixels(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride);

    // Adds one pixel without merging.
    void InsertColor(uint8_t red, uint8_t green, uint8_t blue);
    // Folds one inner node into a leaf: the newest of the deepest level whose list is not empty.
    void MergeDeepestNode();

    // Writes the leaves' average colours (sums divided by hits, truncating) in tree order, children
    // in index order, into the first LeafTotal entries of table. An empty tree writes nothing.
    void ExportColors(std::span<TRgbQuad, kMaxColors> table) const;

private:
    void AddRow(const uint8_t* bgr, int width);
    TOctreeNode* NewNode(int level);
    // Gives the node and its subtree back to the free list.
    void ReleaseNode(TOctreeNode* node);

    TOctreeNode* m_Root = nullptr;
    int m_LeafTotal = 0;
    // Per level, the inner nodes not yet merged, newest first, linked through NextMergeable.
    std::array<TOctreeNode*, kMaxDepth> m_MergeLists{};
    int m_ColorLimit;
    int m_TreeDepth;

    // Node storage: blocks that live as long as the quantizer, and released nodes for reuse
    // (linked through NextMergeable), so that the merges after every pixel cost no allocation.
    std::vector<std::unique_ptr<TOctreeNode[]>> m_Blocks;
    int m_BlockUsed = 0;
    TOctreeNode* m_FreeNodes = nullptr;
    // The leaf the previous pixel landed in, while no merge has happened since.
    TOctreeNode* m_LastLeaf = nullptr;
    uint32_t m_LastColor = 0;
};

// A palette chosen for the picture. Unframed: colorCount entries (kept within 1..256), the
// quantized colours first, black for the rest. Framed: 256 entries, the first 10 stock default
// colours, up to 236 quantized colours, black for the rest, the last 10 stock colours at 246..255.
// The reader must read at 24 bits per pixel; a bitmap is read through a reader of its own, which
// leaves it converted to 24 bits per pixel.
TPalette MakeOptimizedPalette(TDIBReader& picture, int colorCount, int treeDepth, bool framed);
TPalette MakeOptimizedPalette(TBitmap& picture, int colorCount, int treeDepth, bool framed);

// The quantizer's colours for width x height pixels of blue, green, red rows whose starts lie stride
// bytes apart (the top row first): at most colorLimit (kept within 1..256) colours in tree order,
// as MakeOptimizedPalette would place them. Leaves are single 24-bit colours until merged.
std::vector<TRgb> QuantizeColors(const uint8_t* bgrRows, int width, int height, ptrdiff_t stride, int colorLimit);
