#pragma once
// How many pixels the reader lets a file make it hold.

#include <cstdint>

// Frames of more pixels than this are refused before anything is allocated for them.
inline constexpr uint64_t kMaxFramePixels = uint64_t{1} << 28;
// What the frames of one document may hold in all, counted as their data fills them.
inline constexpr uint64_t kMaxDocumentPixels = uint64_t{1} << 30;
