#pragma once
// Private to the toolkit: the decoders behind LoadPicture. Each one fills the picture with the
// first picture of the file, 24 bits per pixel, transparency composed onto white, or throws
// DecodeFailure with the name of the decoder status that stands for the fault.

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/Bitmap.h"
#include "platform/MappedFile.h"
#include "toolkit/Picture.h"

class TStream;
class TMemoryStream;

namespace picture_codecs {

// Status names of the decoder, as the error texts carry them.
inline constexpr const char* kGenericError = "GenericError";
inline constexpr const char* kOutOfMemory = "OutOfMemory";
inline constexpr const char* kFileNotFound = "FileNotFound";
inline constexpr const char* kUnknownImageFormat = "UnknownImageFormat";
inline constexpr const char* kInvalidParameter = "InvalidParameter";

class DecodeFailure : public std::runtime_error {
public:
    explicit DecodeFailure(const char* status) : std::runtime_error(status) {}
    std::string Status() const { return what(); }
};

// libpng, straight into the picture's rows when the file has no transparency.
void DecodePng(std::FILE* file, TBitmap& picture);
// libjpeg, straight into the picture's rows; a file cut short fails.
void DecodeJpeg(std::FILE* file, TBitmap& picture);
// Qt's readers for BMP, ICO and TIFF.
void DecodeWithQt(std::span<const uint8_t> file, PictureKind kind, TBitmap& picture);
// The first frame drawn at its place on a white logical screen. Returns false when the file holds
// no frame.
bool DrawGifFirstFrame(TStream& file, TBitmap& picture, int probedWidth, int probedHeight);
// A WMF or EMF file drawn on white at the size its header gives, straight from the mapped file; a
// damaged record fails with GenericError.
void DrawMetafile(TMappedFileStream& file, const PictureParams& params, TBitmap& picture);

// Qt's process-wide image size limit raised to the most our own limit lets through, once: Qt
// decoders then refuse nothing that we accept, whatever decoded before. Called before every use of
// Qt's readers.
void RaiseQtAllocationLimit();

// The picture becomes a 24-bit picture of that size; its pixels are left as they are when it
// already was one (the decoder overwrites them all), else it starts white.
void PrepareBgr(TBitmap& picture, int width, int height);

// An uncompressed BMP with a full information header is read by the platform's own BMP reader
// into whatever depth the file has; other BMP files go through Qt.
void DecodeBmp(TMappedFileStream& file, TBitmap& picture);

}  // namespace picture_codecs
