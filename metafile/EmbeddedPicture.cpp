/*
 * Decodes a JPEG or PNG picture held in a metafile record through Qt's image reader, reading only
 * its header size first and comparing it with the record's declared size before any pixels are
 * decoded.
 */
#include "metafile/EmbeddedPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <climits>

#include "platform/MetafileRecords.h"

namespace metafile_player {

QImage DecodeEmbeddedPicture(std::span<const uint8_t> bytes, const char* format, int64_t width, int64_t height) {
    // fromRawData wraps the bytes without copying, so they must outlive the reader; the length is
    // capped at INT_MAX.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(std::min<size_t>(bytes.size(), INT_MAX)));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Only the given format is tried, so bytes of any other format yield a null image.
    reader.setAutoDetectImageFormat(false);
    // Reads the header alone; an invalid size means the bytes are not such a picture.
    const QSize size = reader.size();
    if (!size.isValid()) return {};
    if (size.width() != width || size.height() != height)
        MetafileDamaged("an embedded picture is not the size its record declares");
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

}  // namespace metafile_player
