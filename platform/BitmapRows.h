#pragma once
// Private to the platform library: pixel rows of every format read and written as blue, green, red.

#include <array>
#include <cstdint>

#include "platform/Bitmap.h"

namespace bitmap_rows {

// The colour table of an indexed picture as blue, green, red triples; indices past its end are black.
struct BgrTable {
    std::array<uint8_t, 256 * 3> Bgr{};
    explicit BgrTable(const TPalette& palette);
};

// Reads count pixels from column x of row as blue, green, red bytes.
void Decode(TPixelFormat format, const uint8_t* row, int x, int count, const BgrTable& table, uint8_t* bgr);

// Writes count pixels from column x of row. Indexed formats take the nearest entry of palette.
void Encode(TPixelFormat format, uint8_t* row, int x, int count, const TPalette& palette, const uint8_t* bgr);

// One index of a 1-, 4- or 8-bit row.
inline int IndexAt(const uint8_t* row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
    }
}

inline void SetIndexAt(uint8_t* row, int x, int bits, int index) {
    switch (bits) {
    case 1: {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>(index ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4:
        row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F))
                              : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
        break;
    default: row[x] = static_cast<uint8_t>(index);
    }
}

inline bool IsIndexed(TPixelFormat format) {
    return format == TPixelFormat::Bit1 || format == TPixelFormat::Bit4 || format == TPixelFormat::Bit8;
}

// The colour table a fresh picture of an indexed format starts with (absent for the others).
const TPalette& DefaultPalette(TPixelFormat format);

}  // namespace bitmap_rows
