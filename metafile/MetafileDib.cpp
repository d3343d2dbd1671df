// Device-independent bitmaps inside metafile records, as images. Every size in the header is
// checked against the bytes present before an image is made.

#include <QImage>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#include "platform/BmpHeader.h"
#include "platform/Exceptions.h"
#include "platform/RunLengths.h"
#include "metafile/EmbeddedPicture.h"
#include "metafile/MetafileCanvas.h"
#include "platform/Bitmap.h"

namespace metafile_player {

namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kJpeg = 4;
constexpr uint32_t kPng = 5;

// Run-length coded indices (8 or 4 bits) into image, whose rows run top down while the coding's run
// bottom up. Pixels the coding skips keep index 0.
void DecodeRunLengths(std::span<const uint8_t> bits, bool fourBits, QImage& image) {
    const int h = image.height();
    WalkRunLengths(bits, fourBits, image.width(), h,
                   [&](int x, int y, uint8_t index) { image.scanLine(h - 1 - y)[x] = index; });
}

}  // namespace

std::vector<QRgb> PaletteEntries(const TParamReader& params, size_t at, uint64_t count) {
    const TParamReader entries(params.Items(at, count, 4));
    std::vector<QRgb> colours(static_cast<size_t>(count));
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = qRgb(entries.U8(4 * i), entries.U8(4 * i + 1), entries.U8(4 * i + 2));
    return colours;
}

// Decodes one bitmap into a QImage, choosing the route by its header: an embedded JPEG or PNG
// picture, indexed depths of 8 bits or fewer, 24-bit, or 16 and 32-bit pixels split by channel
// masks. It returns a null image for bitmaps it does not draw: zero size, unknown compression, or
// top-down run lengths. When logicalPalette is given, the colour table holds 16-bit indices into
// it, not colours.
QImage DecodeDib(std::span<const uint8_t> infoBytes, std::span<const uint8_t> bitBytes,
                 const std::vector<QRgb>* logicalPalette, bool withAlpha) {
    const TParamReader info(infoBytes);
    const uint32_t headerSize = info.U32(0);
    int64_t width = 0;
    int64_t height = 0;
    int bitCount = 0;
    uint32_t compression = kRgb;
    uint32_t coloursUsed = 0;
    // The colour table follows the header, so it starts at the header's size unless the masks come
    // first.
    size_t paletteAt = headerSize;
    size_t entrySize = 4;
    if (headerSize == 12) {
        // Core header: width, height, planes, bits, all 16-bit; colour entries of 3 bytes.
        width = info.U16(4);
        // In a core header the width is unsigned but the height is signed, so that a negative
        // height can mark a top-down bitmap.
        height = info.I16(6);
        bitCount = info.U16(10);
        entrySize = 3;
    } else if (headerSize >= 40) {
        width = info.I32(4);
        height = info.I32(8);
        bitCount = info.U16(14);
        compression = info.U32(16);
        coloursUsed = info.U32(32);
        // A 40-byte header with bit fields is followed by three 32-bit masks, which push the
        // colour table 12 bytes on. Larger headers hold the masks inside themselves.
        if (headerSize == 40 && compression == kBitFields) paletteAt += 12;
    } else {
        MetafileDamaged("a bitmap has an unknown header");
    }
    // A negative height marks rows stored top down. Both sizes are then below 2^31, so their
    // product cannot overflow int64.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return {};
    if (width * height > kMaxPicturePixels) throw EOutOfMemory();

    if (compression == kJpeg || compression == kPng)
        return DecodeEmbeddedPicture(bitBytes, compression == kPng ? "png" : "jpeg", width, height);
    // Run-length coding counts only with its own depth: RLE8 with 4-bit pixels falls through to
    // the empty return below.
    const bool runLengths = (compression == kRle8 && bitCount == 8) || (compression == kRle4 && bitCount == 4);
    if (compression != kRgb && compression != kBitFields && !runLengths) return {};
    // Run-length coding runs bottom up only.
    if (runLengths && topDown) return {};

    // Rows are padded to whole 32-bit words. For example, width 5 at 24 bits gives (120 + 31) / 32
    // * 4 = 16 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        MetafileDamaged("a bitmap has an impossible depth");
    // Run-length bits vary in length, so their size cannot be checked against the stride here.
    if (!runLengths && stride * static_cast<uint64_t>(height) > bitBytes.size())
        MetafileDamaged("a bitmap holds fewer bytes than its size needs");
    const auto row = [&](int64_t y) {
        // A bottom-up bitmap stores the image's top row last. For example, with height 10, image
        // row 0 reads stored row 9.
        return bitBytes.data() + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
    };
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    if (bitCount <= 8) {
        const uint32_t full = 1u << bitCount;
        // A count of 0, or one beyond the depth's range, means a full table. At 4 bits, 0 gives 16
        // entries, while 6 gives 6 and leaves the other 10 black.
        const uint32_t entries = coloursUsed == 0 || coloursUsed > full ? full : coloursUsed;
        QList<QRgb> table(static_cast<qsizetype>(full), qRgb(0, 0, 0));
        if (logicalPalette) {
            // 16-bit indices into the logical palette; those past its end stay black.
            const TParamReader indices(info.Items(paletteAt, entries, 2));
            for (uint32_t i = 0; i < entries; ++i) {
                const uint16_t index = indices.U16(2 * size_t{i});
                if (index < logicalPalette->size()) table[i] = (*logicalPalette)[index];
            }
        } else {
            const auto palette = info.Items(paletteAt, entries, entrySize);
            for (uint32_t i = 0; i < entries; ++i) {
                const uint8_t* e = palette.data() + i * entrySize;
                // Each stored entry is blue, green, red, in that order.
                table[i] = qRgb(e[2], e[1], e[0]);
            }
        }
        // Format_Mono packs the most significant bit first, as the bitmap does, so 1-bit rows can
        // be copied unchanged. 4-bit pixels are widened to 8-bit indices.
        QImage image(w, h, bitCount == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
        if (image.isNull()) throw EOutOfMemory();
        image.setColorTable(table);
        if (runLengths) {
            // Filling with 0 first leaves the pixels that the coding skips at index 0.
            image.fill(0);
            DecodeRunLengths(bitBytes, bitCount == 4, image);
            return image;
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* from = row(y);
            uint8_t* to = image.scanLine(y);
            if (bitCount == 1) {
                // Whole bytes of packed bits: a width of 10 copies 2 bytes.
                std::memcpy(to, from, static_cast<size_t>((w + 7) / 8));
            } else if (bitCount == 8) {
                std::memcpy(to, from, static_cast<size_t>(w));
            } else {
                // The high nibble comes first: byte 0xAB gives index 0xA at even x and 0xB at the
                // odd x after it.
                for (int x = 0; x < w; ++x) to[x] = (x & 1) ? (from[x / 2] & 0x0F) : (from[x / 2] >> 4);
            }
        }
        return image;
    }

    if (bitCount == 24) {
        // Stored 24-bit pixels are blue, green, red, which matches Format_BGR888 byte for byte.
        QImage image(w, h, QImage::Format_BGR888);
        if (image.isNull()) throw EOutOfMemory();
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), row(y), static_cast<size_t>(w) * 3);
        return image;
    }

    // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit ones are 8-8-8, with the top byte
    // left out of the colour.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    if (compression == kBitFields) {
        // After a plain header, or inside the larger ones at the same place.
        for (int i = 0; i < 3; ++i) masks[i] = info.U32(40 + 4 * static_cast<size_t>(i));
    }
    const bmp_header::Channel red(masks[0]);
    const bmp_header::Channel green(masks[1]);
    const bmp_header::Channel blue(masks[2]);
    QImage image(w, h, withAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfMemory();
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = row(y);
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            uint32_t pixel = 0;
            if (bitCount == 16) {
                // Pixels are little-endian.
                pixel = from[2 * x] | (from[2 * x + 1] << 8);
            } else {
                const uint8_t* p = from + 4 * x;
                pixel = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
            }
            // The top byte is alpha only for 32-bit pixels drawn with alpha; otherwise the pixel
            // is opaque. Each channel is capped at alpha to keep the premultiplied rule that
            // colour never exceeds alpha: red 200 with alpha 128 is stored as 128.
            const int alpha = withAlpha && bitCount == 32 ? static_cast<int>(pixel >> 24) : 255;
            // Premultiplied already, as alpha blending expects its source.
            to[x] = qRgba(std::min<int>(red.Of(pixel), alpha), std::min<int>(green.Of(pixel), alpha),
                          std::min<int>(blue.Of(pixel), alpha), alpha);
        }
    }
    return image;
}

// Splits a packed bitmap into its header with the colour table, and its bits, sizing the table as
// DecodeDib reads it. Entries are 2 bytes when they are palette indices.
std::pair<std::span<const uint8_t>, std::span<const uint8_t>> SplitPackedDib(std::span<const uint8_t> packed,
                                                                             bool paletteIndices) {
    const TParamReader info(packed);
    const uint32_t headerSize = info.U32(0);
    size_t infoSize = headerSize;
    if (headerSize == 12) {
        const int bitCount = info.U16(10);
        // A core header always carries a full table of 3-byte entries. For example, 8 bits gives
        // 12 + (3 << 8) = 780 bytes.
        if (bitCount <= 8) infoSize += (paletteIndices ? 2u : 3u) << bitCount;
    } else if (headerSize >= 40) {
        const int bitCount = info.U16(14);
        const uint32_t compression = info.U32(16);
        const uint32_t used = info.U32(32);
        if (headerSize == 40 && compression == kBitFields) infoSize += 12;
        const size_t entry = paletteIndices ? 2 : 4;
        if (bitCount <= 8)
            infoSize += entry * (used == 0 || used > (1u << bitCount) ? 1u << bitCount : used);
        else
            infoSize += entry * std::min<uint32_t>(used, 1u << 16);
    } else {
        MetafileDamaged("a bitmap has an unknown header");
    }
    // Only the part of the span before this point is known to be present, so a larger size means
    // the bitmap is cut short.
    if (infoSize > packed.size()) MetafileDamaged("a bitmap is cut short");
    return {packed.first(infoSize), packed.subspan(infoSize)};
}

void DrawDib(MetafileCanvas& canvas, std::span<const uint8_t> info, std::span<const uint8_t> bits, bool paletteIndices,
             const QRectF& dest, QRectF source, uint32_t rop, bool withAlpha) {
    // A null image is one DecodeDib declined to draw, and so nothing is drawn.
    const QImage image = DecodeDib(info, bits, paletteIndices ? &canvas.LogicalPalette() : nullptr, withAlpha);
    if (image.isNull()) return;
    // Source rows of a bottom-up bitmap count from its last row.
    const TParamReader header(info);
    // The decoded image is always top down, while a bottom-up bitmap's source rows count from its
    // last row. For example, with height 100, a source at top 10 with height 20 moves to top 70.
    const bool bottomUp = header.U32(0) == 12 ? header.I16(6) > 0 : header.I32(8) > 0;
    if (bottomUp) source.moveTop(image.height() - source.top() - source.height());
    canvas.DrawImage(dest, image, source, rop);
}

// Draws the source rows that fall inside the band of scans rows starting at firstScan, decoding
// only those rows from bits.
void DrawDibBand(MetafileCanvas& canvas, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                 bool paletteIndices, QPointF dest, const QRectF& source, uint32_t firstScan, uint32_t scans) {
    if (!(source.width() > 0 && source.height() > 0)) return;
    const TParamReader header(info);
    const bool core = header.U32(0) == 12;
    const int64_t height = core ? header.I16(6) : header.I32(8);
    const bool topDown = height < 0;
    const int64_t rows = topDown ? -height : height;
    // The band cut to the bitmap's rows, and the rows of the source within it; both counted from
    // the row the bits start with.
    const int64_t first = std::min<int64_t>(firstScan, rows);
    // With 100 rows, firstScan 90 and 20 scans, the band is cut to first 90 and count 10. A source
    // of top 85 and height 10 then gives low 90 and high 95.
    const int64_t count = std::min<int64_t>(scans, rows - first);
    const int64_t top = static_cast<int64_t>(source.top());
    const int64_t low = std::max<int64_t>(top, first);
    const int64_t high = std::min<int64_t>(top + static_cast<int64_t>(source.height()), first + count);
    if (count <= 0 || low >= high) return;

    // The band is a bitmap of its own rows: the header with their count.
    std::vector<uint8_t> bandInfo(info.begin(), info.end());
    // The height field is rewritten, little-endian, so that DecodeDib reads just the band's rows
    // from bits. Its sign keeps the bitmap's direction.
    const int64_t bandHeight = topDown ? -count : count;
    if (core) {
        bandInfo[6] = static_cast<uint8_t>(bandHeight & 0xFF);
        bandInfo[7] = static_cast<uint8_t>((bandHeight >> 8) & 0xFF);
    } else {
        for (int i = 0; i < 4; ++i)
            bandInfo[8 + static_cast<size_t>(i)] = static_cast<uint8_t>((bandHeight >> (8 * i)) & 0xFF);
    }
    const QImage band = DecodeDib(bandInfo, bits, paletteIndices ? &canvas.LogicalPalette() : nullptr, false);
    if (band.isNull()) return;
    // Rows of a bottom-up bitmap run upwards: the source's last row is the top of dest.
    const double destTop = topDown ? dest.y() + double(low - top) : dest.y() + (source.bottom() - double(high));
    const double bandTop = topDown ? double(low - first) : double(count - (high - first));
    canvas.DrawImage(QRectF(dest.x(), destTop, source.width(), double(high - low)), band,
                     QRectF(source.left(), bandTop, source.width(), double(high - low)), 0x00CC0020);
}

// The low byte is red: 0x00FF8000 gives red 0, green 0x80 and blue 0xFF.
QColor ColorRef(uint32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// Character sets not listed decode as windows-1252. If the chosen encoding is unavailable to
// QStringDecoder, the bytes are read as Latin-1.
QString AnsiText(std::span<const uint8_t> bytes, int charset) {
    const char* encoding = nullptr;
    switch (charset) {
    case 128: encoding = "Shift_JIS"; break;
    case 129: encoding = "EUC-KR"; break;
    case 134: encoding = "GB18030"; break;
    case 136: encoding = "Big5"; break;
    default: encoding = "windows-1252"; break;
    }
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QStringDecoder decoder(encoding);
    if (decoder.isValid()) return decoder.decode(view);
    return QString::fromLatin1(view);
}

}  // namespace metafile_player
