#pragma once
// The LZW decoder's parts that hold no state.

#include <cstdint>
#include <vector>

// Frames of more pixels than this are refused before anything is allocated for them.
inline constexpr uint64_t kMaxFramePixels = uint64_t{1} << 28;
// Frames are held whole: a few hundred bytes of file must not make one document hold gigabytes.
inline constexpr uint64_t kMaxDocumentPixels = uint64_t{1} << 30;

// The rows of an interlaced frame in the order its data delivers them: every 8th row from 0, every
// 8th from 4, every 4th from 2, then the odd rows.
std::vector<int> InterlacedRowOrder(int height);
