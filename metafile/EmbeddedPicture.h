#pragma once
// Private to metafile/: the JPEG and PNG pictures that bitmap records may carry instead of pixels.

#include <QImage>

#include <cstdint>
#include <span>

namespace metafile_player {

// The picture in bytes, of format "jpeg" or "png", whose record declares it width x height pixels
// (already checked against the picture size limit). Its own header is read first: a picture of
// another size fails with EMetafileDamaged before anything is decoded, so that what a record may
// make the decoder allocate is what it declares. A null image for bytes that are not such a
// picture.
QImage DecodeEmbeddedPicture(std::span<const uint8_t> bytes, const char* format, int64_t width, int64_t height);

}  // namespace metafile_player
