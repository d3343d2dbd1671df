#pragma once
// Saving a true-colour picture as a Windows bitmap, a JPEG or a PNG. Each operation creates the
// file or replaces it once the new one is complete (a symlink at the name is replaced, not
// followed); the caller builds the path, extension included. Pictures of another pixel format are
// saved from a 24-bit copy. A picture without pixels (width or height 0) gives an empty file in
// every format.
//
// Failures leave nothing behind and the old file as it was: EFCreateError "Cannot create file
// "path". reason" when the file cannot be created, EStreamError "Cannot write file "path". reason"
// when the data cannot be stored (a full disk), EInvalidGraphic
// "JPEG error: ..." or "PNG error: ..." when a coder refuses the picture, EOutOfMemory.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Types.h"

// A true-colour picture handed over row by row (blue, green, red, 3 bytes a pixel), so that the
// savers below need not hold it whole. Rows may be asked for in any order, and more than once.
class TPictureRows {
public:
    virtual ~TPictureRows() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Row y, top first: Width() * 3 bytes, valid until the next call.
    virtual const uint8_t* Row(int y) = 0;
};

// The rows of a bitmap; those of another pixel format are read from a 24-bit copy.
class TBitmapRows : public TPictureRows {
public:
    explicit TBitmapRows(const TBitmap& picture);
    // Keeps the bitmap for as long as its rows are read.
    explicit TBitmapRows(std::unique_ptr<TBitmap> picture);
    int Width() const override { return m_Rows->Width(); }
    int Height() const override { return m_Rows->Height(); }
    const uint8_t* Row(int y) override { return m_Rows->ScanLine(y); }

private:
    std::unique_ptr<TBitmap> m_Owned;
    std::unique_ptr<TBitmap> m_Copy;
    const TBitmap* m_Rows;
};

// Writes the picture as an uncompressed BMP: 14-byte file header, 40-byte information header, no
// colour table, rows bottom-up as blue, green, red, each padded with zeros to 4 bytes.
void SaveAsBmp(TPictureRows& rows, const std::string& path);
void SaveAsBmp(const TBitmap& picture, const std::string& path);

// The JPEG object: one libjpeg compressor and its output buffer, set up once and reused for every
// picture of a run. Quality 90, baseline, colour, 24-bit rows; every other parameter is libjpeg's
// default. One object serves one thread at a time.
class TJpegEncoder {
public:
    TJpegEncoder();
    ~TJpegEncoder();
    TJpegEncoder(const TJpegEncoder&) = delete;
    TJpegEncoder& operator=(const TJpegEncoder&) = delete;

    // Drops the previous picture's bytes, codes this one and returns its bytes, valid until the
    // next call. Empty for a picture without pixels.
    std::span<const uint8_t> Encode(const TBitmap& picture);
    // Codes the rows into the file as they come, holding neither the picture nor its bytes.
    void Save(TPictureRows& rows, const std::string& path);

    // libjpeg's structures, known only to the .cpp; public so that its callbacks can name it.
    struct State;

private:
    void Code(TPictureRows& rows);

    std::unique_ptr<State> m_State;
};

void SaveAsJpeg(TJpegEncoder& jpeg, TPictureRows& rows, const std::string& path);
void SaveAsJpeg(TJpegEncoder& jpeg, const TBitmap& picture, const std::string& path);

// The PNG bytes of the picture: IHDR (8-bit truecolour, not interlaced), a tRNS chunk holding
// keyColour when useKey is set, IDAT, IEND, and no other chunk. Empty for a picture without pixels.
std::vector<uint8_t> EncodePng(const TBitmap& picture, bool useKey, TColor keyColour);

// Writes the PNG straight into the file; with useKey every pixel of exactly keyColour shows
// transparent. Pictures of up to a few tens of megabytes are deflated whole, as EncodePng does;
// larger ones are deflated as their rows come, so that neither they nor their bytes are held.
void SaveAsPng(TPictureRows& rows, const std::string& path, bool useKey, TColor keyColour);
void SaveAsPng(const TBitmap& picture, const std::string& path, bool useKey, TColor keyColour);
