// The BMP file layout: reading with every size checked before use, writing bottom-up rows.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/BitmapRows.h"
#include "platform/BmpHeader.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

using namespace bitmap_rows;

namespace {

using bmp_header::kBiBitfields;
using bmp_header::kBiRgb;
using bmp_header::kFileHeaderBytes;
using bmp_header::kInfoHeaderBytes;

// Every reading failure goes through here and carries one message prefix followed by the reason.
[[noreturn]] void Invalid(const std::string& reason) {
    throw EInvalidGraphic("Bitmap image is not valid: " + reason);
}


// A short read, including one at the end of the stream, becomes EInvalidGraphic instead of leaving
// partial data.
void ReadExactly(TStream& stream, void* buffer, int64_t count) {
    if (stream.Read(buffer, count) != count) Invalid("the file is cut short");
}

// Fields of either header variant are widened to int64, so later negation and products cannot
// overflow int.
struct Header {
    int64_t Width = 0;
    int64_t Height = 0;
    int Bits = 0;
    uint32_t Compression = kBiRgb;
    uint32_t ColorsUsed = 0;
    uint32_t Masks[3] = {0, 0, 0};  // red, green, blue
    // 4 bytes per table entry for the 40-byte and longer headers; 3 for the 12-byte header, whose
    // entries lack the reserved byte.
    int TableEntryBytes = 4;
    int64_t BytesRead = 0;          // information header and masks
};

// Reads the 4-byte size first, then exactly the rest of that header, so the stream ends at the
// header's end whatever its variant.
Header ReadInfoHeader(TStream& stream) {
    Header h;
    uint8_t sizeBytes[4];
    ReadExactly(stream, sizeBytes, 4);
    const uint32_t size = GetLittle32(sizeBytes);
    // Any other header size fails before anything more is read.
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        Invalid("unsupported header size " + std::to_string(size));
    std::vector<uint8_t> rest(size - 4);
    ReadExactly(stream, rest.data(), static_cast<int64_t>(rest.size()));
    const uint8_t* p = rest.data() - 4;  // offsets below count from the start of the header
    h.BytesRead = size;
    // The 12-byte header holds unsigned 16-bit width and height, so its height is never negative
    // and its rows always run bottom-up.
    if (size == 12) {
        h.Width = GetLittle16(p + 4);
        h.Height = GetLittle16(p + 6);
        h.Bits = GetLittle16(p + 10);
        h.TableEntryBytes = 3;
        return h;
    }
    // The longer headers hold signed 32-bit sizes; casting through int32_t keeps a negative height
    // negative.
    h.Width = static_cast<int32_t>(GetLittle32(p + 4));
    h.Height = static_cast<int32_t>(GetLittle32(p + 8));
    h.Bits = GetLittle16(p + 14);
    h.Compression = GetLittle32(p + 16);
    h.ColorsUsed = GetLittle32(p + 32);
    if (h.Compression == kBiBitfields) {
        // Headers of 52 bytes and more carry the masks at offsets 40, 44 and 48. The 40-byte
        // header is followed by them in the stream, so BytesRead grows by 12 and the pixel-offset
        // check below counts them.
        if (size >= 52) {
            for (int i = 0; i < 3; ++i) h.Masks[i] = GetLittle32(p + 40 + 4 * i);
        } else {
            uint8_t masks[12];
            ReadExactly(stream, masks, 12);
            for (int i = 0; i < 3; ++i) h.Masks[i] = GetLittle32(masks + 4 * i);
            h.BytesRead += 12;
        }
    }
    return h;
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
    // The pixel offset in the file header counts from here, so a file starting at any stream
    // position loads.
    const int64_t start = stream.Position();
    uint8_t fileHeader[kFileHeaderBytes];
    ReadExactly(stream, fileHeader, kFileHeaderBytes);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid("no BMP signature");
    const uint32_t pixelOffset = GetLittle32(fileHeader + 10);
    Header h = ReadInfoHeader(stream);

    // A negative width is refused, and so is INT32_MIN, whose magnitude does not fit an int.
    if (h.Width < 0 || h.Height == INT32_MIN) Invalid("impossible picture size");
    // A positive height means the first stored row is the picture's bottom row; a negative height
    // means the rows run top-down.
    const bool bottomUp = h.Height > 0;
    const int64_t height = h.Height < 0 ? -h.Height : h.Height;
    if (h.Bits != 1 && h.Bits != 4 && h.Bits != 8 && h.Bits != 16 && h.Bits != 24 && h.Bits != 32)
        Invalid("unsupported bit depth " + std::to_string(h.Bits));
    // Compressed rows are refused; bit fields are allowed only for 16- and 32-bit pixels.
    if (h.Compression != kBiRgb && !(h.Compression == kBiBitfields && (h.Bits == 16 || h.Bits == 32)))
        Invalid("unsupported compression " + std::to_string(h.Compression));

    // The colour table: 2^bits entries unless the header says how many.
    const int64_t tableCount = h.Bits <= 8 ? (h.ColorsUsed ? h.ColorsUsed : (1u << h.Bits)) : h.ColorsUsed;
    // An 8-bit file with ColorsUsed 0 reads 256 entries, 1024 bytes at 4 bytes each. 16-, 24- and
    // 32-bit files read ColorsUsed entries, which steps past any table.
    if (tableCount > 256) Invalid("colour table of " + std::to_string(tableCount) + " entries");
    std::vector<uint8_t> table(static_cast<size_t>(tableCount * h.TableEntryBytes));
    ReadExactly(stream, table.data(), static_cast<int64_t>(table.size()));
    const int64_t headerEnd = kFileHeaderBytes + h.BytesRead + static_cast<int64_t>(table.size());

    // An offset of 0 means the rows follow the table directly. A nonzero offset may skip a gap but
    // must not point back into the headers.
    if (pixelOffset != 0) {
        if (pixelOffset < headerEnd) Invalid("pixel data offset inside the header");
        stream.SetPosition(start + pixelOffset);
    }
    // Width 3 at 24 bits gives (72 + 31) with the low five bits cleared = 96 bits, 12 bytes per
    // row.
    const size_t fileStride = RowStride(static_cast<int>(h.Width), h.Bits);
    const int64_t pixelStart = stream.Position();
    const int64_t need = static_cast<int64_t>(fileStride) * height;
    // All rows must be present before any block is allocated, so a header claiming huge sizes in a
    // short file fails here.
    if (stream.Size() - pixelStart < need) Invalid("the pixel data is cut short");

    TPixelFormat format = TPixelFormat::Bit24;
    bool generic = false;
    if (h.Bits <= 8) {
        format = PixelFormatOfDepth(h.Bits);
    } else if (h.Bits == 16) {
        // Uncompressed 16-bit files are 5-5-5, so they get those masks.
        if (h.Compression == kBiRgb) h.Masks[0] = 0x7C00, h.Masks[1] = 0x03E0, h.Masks[2] = 0x001F;
        const bool is555 = h.Masks[0] == 0x7C00 && h.Masks[1] == 0x03E0 && h.Masks[2] == 0x001F;
        const bool is565 = h.Masks[0] == 0xF800 && h.Masks[1] == 0x07E0 && h.Masks[2] == 0x001F;
        // 5-5-5 and 5-6-5 rows load unchanged into 15- and 16-bit pictures; any other masks are
        // decoded channel by channel into a 24-bit picture.
        format = is555 ? TPixelFormat::Bit15 : is565 ? TPixelFormat::Bit16 : TPixelFormat::Bit24;
        generic = !is555 && !is565;
    } else if (h.Bits == 32) {
        format = TPixelFormat::Bit32;
        // 32-bit rows with no masks or with the 8-8-8 masks are copied; other masks are decoded
        // per channel into a 32-bit picture.
        generic = h.Compression == kBiBitfields &&
                  !(h.Masks[0] == 0xFF0000 && h.Masks[1] == 0xFF00 && h.Masks[2] == 0xFF);
    }

    TPalette palette;
    if (h.Bits <= 8) {
        // A table longer than 2^bits entries is read, but its extra entries are dropped. File
        // entries are stored blue, green, red.
        const int64_t kept = std::min<int64_t>(tableCount, int64_t{1} << h.Bits);
        std::vector<TPaletteEntry> entries(static_cast<size_t>(kept));
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint8_t* q = &table[i * static_cast<size_t>(h.TableEntryBytes)];
            entries[i] = {q[2], q[1], q[0], 0};
        }
        palette = TPalette(entries);
    }

    // The picture is built apart from this object, so any failure below leaves the current picture
    // untouched.
    TBitmap loaded;
    // Every row is read below.
    loaded.Reallocate(static_cast<int>(h.Width), static_cast<int>(height), format,
                      palette ? palette : DefaultPalette(format), false, Fill::Blank);
    // Rows to convert exist only for bit-field pixels, and only when there are rows: a picture
    // of no height may still declare a width of gigabytes.
    const bool converted = generic && height > 0;
    std::vector<uint8_t> fileRow(converted ? fileStride : 0);
    std::vector<uint8_t> bgr(converted ? static_cast<size_t>(h.Width) * 3 : 0);
    // Mask 0x7C00 gives shift 10 and maximum 31, so a field of 16 scales to 16 * 255 / 31 = 131. A
    // zero mask yields 0 for its channel.
    const bmp_header::Channel red(h.Masks[0]), green(h.Masks[1]), blue(h.Masks[2]);
    // Rows without pixels hold nothing to read, however many a header declares.
    const int64_t rowsToRead = fileStride > 0 ? height : 0;
    for (int64_t r = 0; r < rowsToRead; ++r) {
        // Bottom-up files fill the picture from its last row upward.
        uint8_t* row = loaded.ScanLine(static_cast<int>(bottomUp ? height - 1 - r : r));
        if (!generic) {
            // The file row goes straight into the picture's row, because the chosen format stores
            // the file's layout with the same padded stride.
            ReadExactly(stream, row, static_cast<int64_t>(fileStride));
            continue;
        }
        ReadExactly(stream, fileRow.data(), static_cast<int64_t>(fileStride));
        for (int64_t x = 0; x < h.Width; ++x) {
            const uint32_t v = h.Bits == 16 ? GetLittle16(&fileRow[static_cast<size_t>(x) * 2])
                                            : GetLittle32(&fileRow[static_cast<size_t>(x) * 4]);
            bgr[static_cast<size_t>(x) * 3] = blue.Of(v);
            bgr[static_cast<size_t>(x) * 3 + 1] = green.Of(v);
            bgr[static_cast<size_t>(x) * 3 + 2] = red.Of(v);
        }
        // WriteBgr stores the decoded colours in the picture's format.
        loaded.WriteBgr(static_cast<int>(bottomUp ? height - 1 - r : r), 0, static_cast<int>(h.Width), bgr.data());
    }
    // Takes over the loaded block, colour table included.
    AdoptPixels(loaded.m_Width, loaded.m_Height, loaded.m_Format, loaded.m_Palette, std::move(loaded.m_Bits),
                loaded.m_Stride);
    Changed();
}

void bmp_header::Write(uint8_t* head, const Fields& fields) {
    // Every field not set below stays zero.
    std::memset(head, 0, kFileHeaderBytes + kInfoHeaderBytes);
    head[0] = 'B';
    head[1] = 'M';
    // The file size covers the headers, masks, colour table and rows.
    PutLittle32(head + 2, fields.PixelOffset + fields.PixelBytes);  // file size
    PutLittle32(head + 10, fields.PixelOffset);                     // pixel data offset
    uint8_t* info = head + kFileHeaderBytes;
    PutLittle32(info, kInfoHeaderBytes);
    PutLittle32(info + 4, static_cast<uint32_t>(fields.Width));
    // Height is written positive, so readers take the rows as bottom-up.
    PutLittle32(info + 8, static_cast<uint32_t>(fields.Height));
    PutLittle16(info + 12, 1);  // planes
    PutLittle16(info + 14, static_cast<uint32_t>(fields.BitsPerPixel));
    PutLittle32(info + 16, fields.Compression);
    PutLittle32(info + 20, fields.PixelBytes);  // image size
    PutLittle32(info + 32, fields.ColoursUsed);
}

void TBitmap::SaveToStream(TStream& stream) const {
    // Device and custom pictures are saved as 32-bit rows, since BitsPerPixel gives 32 for them.
    const int bits = BitsPerPixel(m_Format);
    // Only 5-6-5 pictures need masks. 15-bit pictures are saved as plain 16-bit rows, which the
    // loader reads as 5-5-5.
    const bool bitfields = m_Format == TPixelFormat::Bit16;
    TPalette palette;
    // An indexed picture without a colour table saves its format's default table, so its file
    // always carries one.
    if (IsIndexed(m_Format)) palette = m_Palette ? m_Palette : DefaultPalette(m_Format);
    const uint32_t tableBytes = static_cast<uint32_t>(palette.Count()) * 4;
    const uint32_t maskBytes = bitfields ? 12 : 0;
    const uint32_t pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + maskBytes + tableBytes;
    const uint64_t pixelBytes = static_cast<uint64_t>(m_Stride) * static_cast<uint64_t>(m_Height);
    // A 2x2 8-bit picture with 256 entries has offset 14 + 40 + 1024 = 1078 and two padded rows of
    // 4 bytes, so 8 pixel bytes. The 32-bit header fields cannot describe more than UINT32_MAX
    // bytes.
    if (pixelOffset + pixelBytes > UINT32_MAX) throw EInvalidGraphicOperation("The picture is too large for a BMP file");

    std::vector<uint8_t> head(pixelOffset, 0);
    bmp_header::Write(head.data(), {.Width = m_Width,
                                    .Height = m_Height,
                                    .BitsPerPixel = bits,
                                    .Compression = bitfields ? kBiBitfields : kBiRgb,
                                    .ColoursUsed = static_cast<uint32_t>(palette.Count()),
                                    .PixelOffset = pixelOffset,
                                    .PixelBytes = static_cast<uint32_t>(pixelBytes)});
    uint8_t* info = &head[kFileHeaderBytes];
    if (bitfields) {
        // The masks follow the 40-byte info header in the order red, green, blue.
        PutLittle32(info + 40, 0xF800);
        PutLittle32(info + 44, 0x07E0);
        PutLittle32(info + 48, 0x001F);
    }
    uint8_t* quad = info + kInfoHeaderBytes + maskBytes;
    // Each entry takes 4 bytes: blue, green, red, then a reserved byte left zero by the
    // zero-filled head.
    for (const TPaletteEntry& e : palette.Entries()) {
        quad[0] = e.Blue;
        quad[1] = e.Green;
        quad[2] = e.Red;
        quad += 4;
    }
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));

    // Padding bytes are written as zeros whatever the rows hold there.
    const size_t used = (static_cast<size_t>(m_Width) * bits + 7) / 8;
    // Width 3 at 4 bits uses (12 + 7) / 8 = 2 bytes of a 4-byte stride. The other 2 bytes stay
    // zero, because only the used bytes are copied into this buffer.
    std::vector<uint8_t> row(m_Stride, 0);
    // Writes the last row first to match the positive height.
    for (int y = m_Height - 1; y >= 0; --y) {
        std::memcpy(row.data(), ScanLine(y), used);
        stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
    }
}
