#pragma once
// How many pixels the reader lets a file make it hold.

#include <cstdint>

// Frames of more pixels than this are refused before anything is allocated for them.
inline constexpr uint64_t kMaxFramePixels = uint64_t{1} << 28;
// Frames are held whole: a few hundred bytes of file must not make one document hold gigabytes.
inline constexpr uint64_t kMaxDocumentPixels = uint64_t{1} << 30;
