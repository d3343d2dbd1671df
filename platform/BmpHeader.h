#pragma once
// The file header and 40-byte info header that open every BMP file written here, and the channels
// of bit-field pixels that BMP files and device-independent bitmaps share.

#include <bit>
#include <cstdint>

namespace bmp_header {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kRowsAt = kFileHeaderBytes + kInfoHeaderBytes;  // with no masks and no colour table
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

struct Fields {
    int Width = 0;
    int Height = 0;  // positive: rows run bottom-up
    int BitsPerPixel = 24;
    uint32_t Compression = kBiRgb;
    uint32_t ColoursUsed = 0;
    uint32_t PixelOffset = kRowsAt;  // past the masks and the colour table that follow the info header
    uint32_t PixelBytes = 0;         // padded rows x height; the caller checks the file stays under 4 GB
};

// Fills the first kRowsAt bytes of head. The image size is always given: readers may work it out
// for uncompressed rows, but bit-field rows are documented to need it.
void Write(uint8_t* head, const Fields& fields);

// One channel of a 16- or 32-bit bit-field pixel given by its mask, scaled to 0..255.
struct Channel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;

    explicit Channel(uint32_t mask) : Mask(mask) {
        if (mask == 0) return;
        Shift = std::countr_zero(mask);
        Max = mask >> Shift;
    }
    uint8_t Of(uint32_t pixel) const {
        if (Max == 0) return 0;
        return static_cast<uint8_t>(((pixel & Mask) >> Shift) * 255 / Max);
    }
};

}  // namespace bmp_header
