#pragma once
// The picture object: a device-independent bitmap held in memory.
//
// Rows are stored top-down in one block, each padded to a multiple of 4 bytes. 24-bit rows are
// blue, green, red; 32-bit rows blue, green, red, reserved. 1-, 4- and 8-bit pictures carry a colour
// table (their palette); device and custom pictures are held as 32-bit rows.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Graphic.h"

enum class TPixelFormat : uint8_t { Device, Bit1, Bit4, Bit8, Bit15, Bit16, Bit24, Bit32, Custom };
enum class THandleType : uint8_t { DIB, DDB };

// Bits per pixel of a format's rows (32 for device and custom).
int BitsPerPixel(TPixelFormat format);
// The format of a row depth (1, 4, 8, 15, 16, 24, 32); EInvalidGraphicOperation for any other.
TPixelFormat PixelFormatOfDepth(int bits);
// ((width x bits + 31) with the low five bits cleared) / 8; EOutOfMemory when it cannot be held.
size_t RowStride(int width, int bitsPerPixel);

// Pictures with more pixels than this are refused before anything is decoded.
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::string ClassName() const override { return "TBitmap"; }

    bool Empty() const override { return m_Width == 0 || m_Height == 0; }
    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    // Resizing keeps the pixels that stay inside and makes the new area white. Negative sizes fail
    // with EInvalidGraphic, sizes that cannot be held with EOutOfMemory.
    void SetWidth(int width) override { SetSize(width, m_Height); }
    void SetHeight(int height) override { SetSize(m_Width, height); }
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return m_Format; }
    // Converts the pixels in place: to 24 or 32 bits exactly; to 8 bits the nearest colour of the
    // halftone palette, which becomes the colour table; to 4 bits the nearest standard colour; to
    // 1 bit black or white, whichever is nearer; to 15 and 16 bits by truncation to 5-5-5 and 5-6-5.
    void SetPixelFormat(TPixelFormat format);
    THandleType HandleType() const { return THandleType::DIB; }

    // Row 0 is the top row; EInvalidGraphicOperation "Scan line index out of range" otherwise.
    uint8_t* ScanLine(int row);
    const uint8_t* ScanLine(int row) const;
    size_t Stride() const { return m_Stride; }

    // The colour table of 1-, 4- and 8-bit pictures; pixels whose index lies past its end read as
    // black. Setting it keeps the indices.
    TPalette Palette() const override { return m_Palette; }
    void SetPalette(const TPalette& palette) override;

    TCanvas& Canvas();

    // The transparent colour: the colour set, or with none set the colour of the bottom-left pixel.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color) { m_TransparentColor = color; }
    // A 1-bit picture of the same size whose set bits (white) mark the pixels of the transparent
    // colour; absent for an empty picture.
    std::unique_ptr<TBitmap> MaskHandle() const;

    TColor PixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, TColor color);
    // Row access in one format: count pixels from column x of row y as blue, green, red bytes.
    void ReadBgr(int y, int x, int count, uint8_t* bgr) const;
    void WriteBgr(int y, int x, int count, const uint8_t* bgr);

    // Exchanges size, format, rows, colour table and transparency with other; canvases and
    // notifications stay with their objects.
    void Swap(TBitmap& other) noexcept;

    void Assign(const TPersistent& source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // BMP file layout: 14-byte file header, 40-byte information header, the colour table of
    // 1-, 4- and 8-bit pictures, rows bottom-up.
    void SaveToStream(TStream& stream) const override;
    // Reads a BMP file from the stream's position. A stream that is cut short or lies about its
    // sizes fails with EInvalidGraphic.
    void LoadFromStream(TStream& stream) override;

private:
    struct Storage;
    // Fresh rows are white unless the caller overwrites every one of them at once (blank).
    enum class Fill { White, Blank };
    void Reallocate(int width, int height, TPixelFormat format, const TPalette& palette, bool keepPixels,
                    Fill fill = Fill::White);
    void AdoptPixels(int width, int height, TPixelFormat format, TPalette palette,
                     std::unique_ptr<uint8_t[]> bits, size_t stride);

    int m_Width = 0;
    int m_Height = 0;
    TPixelFormat m_Format = TPixelFormat::Device;
    size_t m_Stride = 0;
    std::unique_ptr<uint8_t[]> m_Bits;
    TPalette m_Palette;
    TColor m_TransparentColor = kNoColor;
    std::unique_ptr<TCanvas> m_Canvas;
    friend class TCanvas;
};
