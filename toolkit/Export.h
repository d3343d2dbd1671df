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

// Writes the picture as an uncompressed BMP: 14-byte file header, 40-byte information header, no
// colour table, rows bottom-up as blue, green, red, each padded with zeros to 4 bytes.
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

    // libjpeg's structures, known only to the .cpp; public so that its callbacks can name it.
    struct State;

private:
    std::unique_ptr<State> m_State;
};

void SaveAsJpeg(TJpegEncoder& jpeg, const TBitmap& picture, const std::string& path);

// The PNG bytes of the picture: IHDR (8-bit truecolour, not interlaced), a tRNS chunk holding
// keyColour when useKey is set, IDAT, IEND, and no other chunk. Empty for a picture without pixels.
std::vector<uint8_t> EncodePng(const TBitmap& picture, bool useKey, TColor keyColour);

// Writes EncodePng's bytes; with useKey every pixel of exactly keyColour shows transparent.
void SaveAsPng(const TBitmap& picture, const std::string& path, bool useKey, TColor keyColour);
