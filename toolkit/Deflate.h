#pragma once
// A zlib stream (deflate, 32 KiB window) for the PNG writer's image data.
//
// Frames split from a GIF are a few hundred colours in textures that repeat far apart: zlib's fast
// levels, whose short hash chains are crowded with the same few colours, miss those repeats, and
// its best levels find them at twenty times the cost. This deflater keeps a second chain keyed on
// sixteen bytes, which leads straight to the long repeats, next to a shallow chain for short
// matches, and tries the distances the caller names likely (for image rows: the pixel before and
// the pixel above) first. Any inflater reads the stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Throws std::bad_alloc when memory runs out, std::length_error for 4 GiB of data or more.
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data, std::span<const size_t> likelyDistances);
