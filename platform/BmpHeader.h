#pragma once
// The file header and 40-byte info header that open every BMP file written here.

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

}  // namespace bmp_header
