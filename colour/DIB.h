#pragma once
// Direct access to pixel rows. TDIBReader reads the rows of an existing bitmap at a forced depth;
// TDIBWriter builds a new picture row by row and hands it to a bitmap as a complete BMP image.
// Neither owns its bitmap or palette.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Palette.h"

class TStream;

class TDIB {
public:
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    TBitmap& Bitmap() const { return m_Bitmap; }
    TPixelFormat PixelFormat() const { return m_PixelFormat; }

    // The first byte of picture row `row` (0 = top); 24-bit rows hold blue, green, red per pixel.
    // EInvalidGraphicOperation "Scan line index out of range" for a row outside the picture.
    virtual uint8_t* RowStart(int row) = 0;

protected:
    TDIB(TBitmap& bitmap, TPixelFormat pixelFormat) : m_Bitmap(bitmap), m_PixelFormat(pixelFormat) {}

private:
    TBitmap& m_Bitmap;
    TPixelFormat m_PixelFormat;
};

class TDIBReader : public TDIB {
public:
    // Converts the bitmap in place to the depth (nothing to do when it already has it).
    TDIBReader(TBitmap& bitmap, TPixelFormat depth);

    uint8_t* RowStart(int row) override;
};

class TDIBWriter : public TDIB {
public:
    // Fails with GIFException "Unsupported PixelFormat" for a depth other than 8 or 24 bits and
    // "Invalid image dimensions" for a width or height that is not positive. The palette fills the
    // colour table at 8 bits; it may be absent. Nothing is allocated yet.
    TDIBWriter(TBitmap& target, TPixelFormat depth, int width, int height, const TPalette& palette);
    // Hands the picture over as Finish does, swallowing its failures; call Finish to see them.
    ~TDIBWriter() override;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Bytes per pixel row: rows are padded to a multiple of 4 bytes.
    uint64_t Stride() const { return m_Stride; }

    // Builds the picture on first use; its pixels are left for the caller to write.
    // EOutOfMemory "Failed to allocate memory for GIF DIB" when the picture cannot be held.
    uint8_t* RowStart(int row) override;

    // Writes the BMP image as built so far: file header, information header, colour table at
    // 8 bits, rows bottom-up. GIFException "Image has no DIB" before the first RowStart.
    void SaveToStream(TStream& stream) const;

    // Makes the target bitmap load the picture and frees it. The target is left untouched when no
    // row was ever requested. The writer then holds nothing; a later RowStart starts a new picture.
    void Finish();

private:
    void BuildBlocks();
    void FreeBlocks();
    uint64_t ImageSize() const;

    std::vector<uint8_t> m_Header;  // information header, then the colour table at 8 bits
    std::unique_ptr<uint8_t[]> m_Pixels;
    uint64_t m_PixelsSize = 0;
    TPalette m_Palette;
    int m_Height;
    int m_Width;
    uint64_t m_Stride;
};
