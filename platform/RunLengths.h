#pragma once
// The run-length coding of device-independent bitmaps (RLE8 and RLE4): runs of one index, literal
// indices, end of line, end of bitmap and moves ahead. The coding runs from the bottom row up.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// Walks the coded indices of a width x height bitmap, calling put(x, rowFromBottom, index) for each
// pixel the coding sets inside it; pixels it skips are not called for, runs past a row's end are
// cut. The walk ends at the end mark, above the top row or at the last byte.
template <class Put>
void WalkRunLengths(std::span<const uint8_t> bits, bool fourBits, int width, int height, Put&& put) {
    int x = 0;
    int y = 0;  // from the bottom
    size_t at = 0;
    const auto set = [&](uint8_t index) {
        if (x < width) put(x, y, index);
        ++x;
    };
    while (at + 2 <= bits.size() && y < height) {
        const uint8_t count = bits[at];
        const uint8_t value = bits[at + 1];
        at += 2;
        if (count > 0) {
            const int n = std::min<int>(count, std::max(0, width - x));
            for (int k = 0; k < n; ++k) set(fourBits ? ((k & 1) ? value & 0x0F : value >> 4) : value);
            x += count - n;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > bits.size()) break;
            x += bits[at];
            y += bits[at + 1];
            at += 2;
        } else {
            // value literal indices, padded to a 16-bit boundary.
            const size_t bytes = fourBits ? (value + 1u) / 2 : value;
            if (at + bytes > bits.size()) break;
            for (int k = 0; k < value; ++k) {
                const uint8_t byte = bits[at + (fourBits ? static_cast<size_t>(k) / 2 : static_cast<size_t>(k))];
                set(fourBits ? ((k & 1) ? byte & 0x0F : byte >> 4) : byte);
            }
            at += (bytes + 1) & ~size_t{1};
        }
    }
}
