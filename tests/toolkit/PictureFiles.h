#pragma once
// Test-only writers of small pictures of every kind the toolkit reads, so that the tests carry no
// binary samples: Qt's writers, libpng, our own BMP writer, and GIF and metafile bytes by hand.

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Types.h"

namespace test_files {

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Qt's writer for "png", "jpeg", "bmp", "tiff" or "ico"; quality applies to JPEG.
void WriteWithQt(const QImage& image, const std::string& path, const char* format, int quality = -1);

// A PNG written by libpng. rows holds height rows packed as the format wants them (palette indices
// or samples, bitDepth bits each, rows padded to whole bytes).
struct PngPicture {
    int Width = 0;
    int Height = 0;
    int ColourType = 2;  // 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGB + alpha
    int BitDepth = 8;
    std::vector<uint8_t> Rows;
    std::vector<TColor> Palette;
    std::vector<uint8_t> Transparency;  // tRNS alphas of the palette entries
    bool Interlaced = false;
};
void WritePng(const PngPicture& picture, const std::string& path);

// Our own BMP writer.
void WriteBmp(const TBitmap& bitmap, const std::string& path);

// GIF bytes with a global table and frames whose pixel data is coded without compression.
struct GifFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Indices;
    int TransparentIndex = -1;  // -1: no graphic control extension
};
std::vector<uint8_t> GifBytes(int screenWidth, int screenHeight, const std::vector<TColor>& globalTable,
                              const std::vector<GifFrame>& frames);

// Metafile headers followed by an end record.
std::vector<uint8_t> PlaceableWmf(int left, int top, int right, int bottom, int unitsPerInch);
std::vector<uint8_t> BareWmf(int windowWidth, int windowHeight);
// frame in 0.01 mm (left, top, right, bottom)
std::vector<uint8_t> Emf(int frameLeft, int frameTop, int frameRight, int frameBottom);

// A w x h picture of 24 bits filled from a colour function of (x, y).
template <typename ColourOf>
void FillBitmap(TBitmap& bitmap, int width, int height, ColourOf colourOf) {
    bitmap.SetPixelFormat(TPixelFormat::Bit24);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixelColor(x, y, colourOf(x, y));
}

}  // namespace test_files
