#include "colour/DIB.h"

#include <algorithm>
#include <limits>
#include <new>

#include "colour/GIFException.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kColorTableEntries = 256;
constexpr size_t kColorTableSize = kColorTableEntries * 4;
// The file header stores the total size in 32 bits.
constexpr uint64_t kMaxImageSize = std::numeric_limits<uint32_t>::max();

const char* const kOutOfMemoryText = "Failed to allocate memory for GIF DIB";


int BitsOf(TPixelFormat depth) { return depth == TPixelFormat::Bit8 ? 8 : 24; }

}  // namespace

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat depth) : TDIB(bitmap, depth) {
    if (bitmap.PixelFormat() != depth)
        bitmap.SetPixelFormat(depth);
}

uint8_t* TDIBReader::RowStart(int row) { return Bitmap().ScanLine(row); }

TDIBWriter::TDIBWriter(TBitmap& target, TPixelFormat depth, int width, int height, const TPalette& palette)
    : TDIB(target, depth), m_Palette(palette), m_Height(height), m_Width(width) {
    if (depth != TPixelFormat::Bit8 && depth != TPixelFormat::Bit24)
        throw GIFException("Unsupported PixelFormat");
    // A negative height would mean top-down rows; no caller wants them, so it is refused with the rest.
    if (width <= 0 || height <= 0)
        throw GIFException("Invalid image dimensions");
    const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(BitsOf(depth));
    m_Stride = ((bits + 31) & ~uint64_t{31}) / 8;
}

TDIBWriter::~TDIBWriter() {
    try {
        Finish();
    } catch (...) {
        // A destructor must not throw; callers that care call Finish themselves.
    }
}

uint8_t* TDIBWriter::RowStart(int row) {
    // The row is checked before anything is built, so a bad first request leaves the target alone.
    if (row < 0 || row >= m_Height)
        throw EInvalidGraphicOperation("Scan line index out of range");
    if (!m_Pixels)
        BuildBlocks();
    if (!m_Pixels)
        throw GIFException("Image has no DIB");
    // Rows are stored bottom-up.
    return m_Pixels.get() + static_cast<uint64_t>(m_Height - 1 - row) * m_Stride;
}

uint64_t TDIBWriter::ImageSize() const { return kFileHeaderSize + m_Header.size() + m_PixelsSize; }

void TDIBWriter::BuildBlocks() {
    FreeBlocks();
    const bool indexed = PixelFormat() == TPixelFormat::Bit8;
    const uint64_t headerSize = kInfoHeaderSize + (indexed ? kColorTableSize : 0);
    // Both factors are below 2^34, so the product cannot wrap.
    const uint64_t pixelsSize = m_Stride * static_cast<uint64_t>(m_Height);
    if (kFileHeaderSize + headerSize + pixelsSize > kMaxImageSize ||
        pixelsSize > std::numeric_limits<size_t>::max())
        throw EOutOfMemory(kOutOfMemoryText);

    try {
        m_Header.assign(headerSize, 0);
    } catch (const std::bad_alloc&) {
        FreeBlocks();
        throw EOutOfMemory(kOutOfMemoryText);
    }

    uint8_t* info = m_Header.data();
    PutLittle32(info + 0, kInfoHeaderSize);          // header size
    PutLittle32(info + 4, static_cast<uint32_t>(m_Width));                  // width
    PutLittle32(info + 8, static_cast<uint32_t>(m_Height));                 // height, positive: rows bottom-up
    PutLittle16(info + 12, 1);                       // planes
    PutLittle16(info + 14, BitsOf(PixelFormat()));   // bits per pixel
    // Compression, image size and both resolutions stay 0; so do the colour counts at 24 bits.
    if (indexed) {
        const int count = m_Palette ? std::min(m_Palette.Count(), static_cast<int>(kColorTableEntries)) : 0;
        PutLittle32(info + 32, kColorTableEntries);  // colours used
        PutLittle32(info + 36, count);               // colours important
        // Entries are blue, green, red, 0; those past the palette stay 0.
        uint8_t* table = info + kInfoHeaderSize;
        for (int i = 0; i < count; ++i) {
            const TPaletteEntry& entry = m_Palette.Entry(i);
            table[4 * i + 0] = entry.Blue;
            table[4 * i + 1] = entry.Green;
            table[4 * i + 2] = entry.Red;
        }
    }

    m_Pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(pixelsSize)]);
    if (!m_Pixels) {
        FreeBlocks();
        throw EOutOfMemory(kOutOfMemoryText);
    }
    m_PixelsSize = pixelsSize;
    // The caller writes every pixel but never the padding; clearing it keeps the image free of
    // stale heap bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(m_Width) * BitsOf(PixelFormat()) + 7) / 8;
    if (rowBytes < m_Stride)
        for (int row = 0; row < m_Height; ++row)
            std::fill(m_Pixels.get() + row * m_Stride + rowBytes, m_Pixels.get() + (row + 1) * m_Stride, 0);
}

void TDIBWriter::FreeBlocks() {
    m_Header.clear();
    m_Header.shrink_to_fit();
    m_Pixels.reset();
    m_PixelsSize = 0;
}

void TDIBWriter::SaveToStream(TStream& stream) const {
    if (!m_Pixels)
        throw GIFException("Image has no DIB");
    uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
    PutLittle32(fileHeader + 2, static_cast<uint32_t>(ImageSize()));                        // total size
    // Two reserved 16-bit fields stay 0.
    PutLittle32(fileHeader + 10, static_cast<uint32_t>(kFileHeaderSize + m_Header.size()));  // offset of the rows
    stream.WriteBuffer(fileHeader, kFileHeaderSize);
    stream.WriteBuffer(m_Header.data(), static_cast<int64_t>(m_Header.size()));
    stream.WriteBuffer(m_Pixels.get(), static_cast<int64_t>(m_PixelsSize));
}

void TDIBWriter::Finish() {
    if (!m_Pixels)
        return;
    try {
        TMemoryStream image;
        try {
            image.SetSize(static_cast<int64_t>(ImageSize()));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(kOutOfMemoryText);
        }
        image.SetPosition(0);
        SaveToStream(image);
        // Free the blocks before the target makes its own copy, to halve the peak.
        FreeBlocks();
        image.SetPosition(0);
        Bitmap().LoadFromStream(image);
    } catch (...) {
        FreeBlocks();
        throw;
    }
}
