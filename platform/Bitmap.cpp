/*
 * Holds a picture as one buffer of rows padded to 32 bits, together with its pixel format, palette
 * and transparency settings. Reallocate builds every resized buffer: it checks the size,
 * allocates, optionally fills white, copies the overlapping old pixels, and only then swaps the
 * buffer in through AdoptPixels. Row access goes through bounds-checked ScanLine. ReadBgr and
 * WriteBgr convert pixel ranges to and from three-byte BGR through Decode and Encode, and
 * PixelColor, MaskHandle and Draw build on them. SetSize, SetPalette and Assign call Changed after
 * modifying the picture.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/BitmapRows.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"

using namespace bitmap_rows;

namespace {

// Far beyond any picture the product handles, and small enough that filling it cannot exhaust
// the machine before the allocation would fail.
constexpr uint64_t kMaxPictureBytes = uint64_t{1} << 32;

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Both 15-bit and 16-bit pixels occupy 16 bits of storage, and any format not listed counts as 32.
int BitsPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::Bit1: return 1;
    case TPixelFormat::Bit4: return 4;
    case TPixelFormat::Bit8: return 8;
    case TPixelFormat::Bit15:
    case TPixelFormat::Bit16: return 16;
    case TPixelFormat::Bit24: return 24;
    default: return 32;
    }
}

// Only the depths listed here are accepted, and any other depth throws.
TPixelFormat PixelFormatOfDepth(int bits) {
    switch (bits) {
    case 1: return TPixelFormat::Bit1;
    case 4: return TPixelFormat::Bit4;
    case 8: return TPixelFormat::Bit8;
    case 15: return TPixelFormat::Bit15;
    case 16: return TPixelFormat::Bit16;
    case 24: return TPixelFormat::Bit24;
    case 32: return TPixelFormat::Bit32;
    default: throw EInvalidGraphicOperation("Unsupported pixel depth " + std::to_string(bits));
    }
}

// Rows are padded to a multiple of 32 bits. For example, width 3 at 24 bits gives 72 + 31 = 103,
// rounded down to 96 bits, which is 12 bytes. The 64-bit arithmetic keeps large widths from
// overflowing.
size_t RowStride(int width, int bitsPerPixel) {
    if (width < 0) throw EInvalidGraphic("Invalid picture width " + std::to_string(width));
    const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31;
    return static_cast<size_t>((bits & ~uint64_t{31}) / 8);
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : m_Format(format) {
    Reallocate(width, height, format, DefaultPalette(format), false);
}

TBitmap::~TBitmap() = default;

void TBitmap::Reallocate(int width, int height, TPixelFormat format, const TPalette& palette, bool keepPixels,
                         Fill fill) {
    if (width < 0 || height < 0) throw EInvalidGraphic("Invalid picture size " + SizeText(width, height));
    const int bits = BitsPerPixel(format);
    const size_t stride = RowStride(width, bits);
    const uint64_t total = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (total > kMaxPictureBytes)
        throw EOutOfMemory("Not enough memory for a picture of " + SizeText(width, height) + " pixels");
    std::unique_ptr<uint8_t[]> bitsBlock;
    if (total > 0) {
        // The nothrow form turns allocation failure into EOutOfMemory rather than std::bad_alloc.
        // A zero-sized picture allocates nothing.
        bitsBlock.reset(new (std::nothrow) uint8_t[total]);
        if (!bitsBlock) throw EOutOfMemory("Not enough memory for a picture of " + SizeText(width, height) + " pixels");
        if (fill == Fill::White) {
            uint8_t white = 0xFF;
            if (IsIndexed(format)) {
                const int index = palette.NearestIndex(kWhite);
                // For indexed formats, the fill byte repeats white's nearest palette index in
                // every pixel slot. At 8 bits the index is used directly. At 4 bits it fills both
                // nibbles, so 7 becomes 0x77. At 1 bit any nonzero index sets every bit.
                white = bits == 8 ? static_cast<uint8_t>(index) : bits == 4 ? static_cast<uint8_t>(index * 0x11)
                                                                             : static_cast<uint8_t>(index ? 0xFF : 0);
            }
            std::memset(bitsBlock.get(), white, total);
        }
    }
    // Only the top-left overlap of the old and new sizes is kept, and only when both buffers
    // exist.
    if (keepPixels && m_Bits && bitsBlock) {
        const int keepWidth = std::min(width, m_Width);
        const int keepHeight = std::min(height, m_Height);
        // Whole bytes are copied at once and the pixels of a trailing partial byte one by one. At
        // 1 bit with keepWidth 10, one byte covers pixels 0 to 7 and pixels 8 and 9 go through
        // SetIndexAt.
        const size_t wholeBytes = static_cast<size_t>(keepWidth) * bits / 8;
        for (int y = 0; y < keepHeight; ++y) {
            const uint8_t* from = m_Bits.get() + static_cast<size_t>(y) * m_Stride;
            uint8_t* to = bitsBlock.get() + static_cast<size_t>(y) * stride;
            std::memcpy(to, from, wholeBytes);
            for (int x = static_cast<int>(wholeBytes * 8 / bits); x < keepWidth; ++x)
                SetIndexAt(to, x, bits, IndexAt(from, x, bits));
        }
    }
    // The old buffer is replaced only after the new one is complete, so a throw above leaves the
    // bitmap as it was.
    AdoptPixels(width, height, format, palette, std::move(bitsBlock), stride);
}

void TBitmap::AdoptPixels(int width, int height, TPixelFormat format, TPalette palette,
                          std::unique_ptr<uint8_t[]> bits, size_t stride) {
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_Palette = std::move(palette);
    m_Bits = std::move(bits);
    m_Stride = stride;
}

void TBitmap::SetSize(int width, int height) {
    if (width == m_Width && height == m_Height) return;
    // An indexed bitmap with an empty palette is given the default palette for its format before
    // resizing.
    const TPalette palette = IsIndexed(m_Format) && !m_Palette ? DefaultPalette(m_Format) : m_Palette;
    Reallocate(width, height, m_Format, palette, true);
    Changed();
}

uint8_t* TBitmap::ScanLine(int row) {
    // Any row on an empty bitmap is out of range and throws.
    if (row < 0 || row >= m_Height) throw EInvalidGraphicOperation("Scan line index out of range");
    return m_Bits.get() + static_cast<size_t>(row) * m_Stride;
}

const uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= m_Height) throw EInvalidGraphicOperation("Scan line index out of range");
    return m_Bits.get() + static_cast<size_t>(row) * m_Stride;
}

void TBitmap::SetPalette(const TPalette& palette) {
    // A palette longer than the format can index is cut to 2^bits entries. For example, 300
    // entries on an 8-bit picture keep the first 256.
    if (palette.Count() > 0 && IsIndexed(m_Format) && palette.Count() > (1 << BitsPerPixel(m_Format))) {
        const auto entries = palette.Entries().first(static_cast<size_t>(1) << BitsPerPixel(m_Format));
        m_Palette = TPalette(entries);
    } else {
        m_Palette = palette;
    }
    SetPaletteModified(true);
    Changed();
}

TCanvas& TBitmap::Canvas() {
    // The canvas is created on first use and kept for later calls.
    if (!m_Canvas) m_Canvas = std::make_unique<TCanvas>(*this);
    return *m_Canvas;
}

TColor TBitmap::TransparentColor() const {
    if (m_TransparentColor != kNoColor) return m_TransparentColor;
    // Without an explicit transparent colour, the bottom-left pixel (x 0, last row) supplies it.
    return Empty() ? kNoColor : PixelColor(0, m_Height - 1);
}

std::unique_ptr<TBitmap> TBitmap::MaskHandle() const {
    if (Empty()) return nullptr;
    // Each mask pixel is 1 where the decoded BGR exactly matches the key colour and 0 elsewhere.
    auto mask = std::make_unique<TBitmap>(m_Width, m_Height, TPixelFormat::Bit1);
    const TColor key = TransparentColor();
    const uint8_t keyBgr[3] = {BlueOf(key), GreenOf(key), RedOf(key)};
    const BgrTable table(m_Palette);
    std::vector<uint8_t> bgr(static_cast<size_t>(m_Width) * 3);
    for (int y = 0; y < m_Height; ++y) {
        Decode(m_Format, ScanLine(y), 0, m_Width, table, bgr.data());
        uint8_t* row = mask->ScanLine(y);
        for (int x = 0; x < m_Width; ++x)
            SetIndexAt(row, x, 1, std::memcmp(&bgr[static_cast<size_t>(x) * 3], keyBgr, 3) == 0 ? 1 : 0);
    }
    return mask;
}

TColor TBitmap::PixelColor(int x, int y) const {
    // Coordinates outside the picture return kNoColor instead of throwing.
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return kNoColor;
    uint8_t bgr[3];
    ReadBgr(y, x, 1, bgr);
    return MakeColor(bgr[2], bgr[1], bgr[0]);
}

void TBitmap::SetPixelColor(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    const uint8_t bgr[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
    WriteBgr(y, x, 1, bgr);
}

void TBitmap::ReadBgr(int y, int x, int count, uint8_t* bgr) const {
    if (count <= 0) return;
    // Only the x range is checked here; ScanLine checks y.
    if (x < 0 || x + count > m_Width) throw EInvalidGraphicOperation("Pixel range out of the picture");
    // Indexed formats build a lookup table from the palette on each call, while direct formats
    // share one empty table.
    if (IsIndexed(m_Format)) {
        const BgrTable table(m_Palette);
        Decode(m_Format, ScanLine(y), x, count, table, bgr);
    } else {
        static const BgrTable kNoTable{TPalette()};
        Decode(m_Format, ScanLine(y), x, count, kNoTable, bgr);
    }
}

void TBitmap::WriteBgr(int y, int x, int count, const uint8_t* bgr) {
    if (count <= 0) return;
    if (x < 0 || x + count > m_Width) throw EInvalidGraphicOperation("Pixel range out of the picture");
    Encode(m_Format, ScanLine(y), x, count, m_Palette, bgr);
}

void TBitmap::Swap(TBitmap& other) noexcept {
    std::swap(m_Width, other.m_Width);
    std::swap(m_Height, other.m_Height);
    std::swap(m_Format, other.m_Format);
    std::swap(m_Stride, other.m_Stride);
    std::swap(m_Bits, other.m_Bits);
    std::swap(m_Palette, other.m_Palette);
    std::swap(m_TransparentColor, other.m_TransparentColor);
    const bool transparent = Transparent();
    SetTransparent(other.Transparent());
    other.SetTransparent(transparent);
}

void TBitmap::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TBitmap*>(&source);
    if (!other) {
        TGraphic::Assign(source);
        return;
    }
    if (other == this) return;
    std::unique_ptr<uint8_t[]> bits;
    // The copy keeps the source's stride, so the rows keep the same layout.
    const size_t total = other->m_Stride * static_cast<size_t>(other->m_Height);
    if (total > 0) {
        bits.reset(new (std::nothrow) uint8_t[total]);
        if (!bits) throw EOutOfMemory("Not enough memory for a picture of " + SizeText(other->m_Width, other->m_Height) + " pixels");
        std::memcpy(bits.get(), other->m_Bits.get(), total);
    }
    AdoptPixels(other->m_Width, other->m_Height, other->m_Format, other->m_Palette, std::move(bits), other->m_Stride);
    m_TransparentColor = other->m_TransparentColor;
    SetTransparent(other->Transparent());
    Changed();
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    const TRect whole{0, 0, m_Width, m_Height};
    // An opaque picture is copied straight onto the canvas using the canvas copy mode.
    if (!Transparent()) {
        canvas.CopyBitmap(rect, *this, whole, canvas.CopyMode);
        return;
    }
    // Transparent pictures leave the canvas showing where the transparent colour lies.
    TBitmap stretched(rect.Width(), rect.Height(), TPixelFormat::Bit24);
    stretched.Canvas().CopyBitmap(TRect{0, 0, rect.Width(), rect.Height()}, *this, whole, TCopyMode::SrcCopy);
    const TColor key = TransparentColor();
    TBitmap& target = canvas.Bitmap();
    // The destination is clipped to the target bitmap. An empty horizontal range returns without
    // calling Changed, but an empty vertical range still reaches it.
    const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, target.Width());
    const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, target.Height());
    if (x0 >= x1) return;
    const uint8_t keyBgr[3] = {BlueOf(key), GreenOf(key), RedOf(key)};
    std::vector<uint8_t> row(static_cast<size_t>(x1 - x0) * 3);
    for (int y = y0; y < y1; ++y) {
        target.ReadBgr(y, x0, x1 - x0, row.data());
        // The offset from rect to the clipped start selects the matching pixels of the stretched
        // copy.
        const uint8_t* from = stretched.ScanLine(y - rect.Top) + static_cast<size_t>(x0 - rect.Left) * 3;
        for (int x = 0; x < x1 - x0; ++x)
            if (std::memcmp(from + x * 3, keyBgr, 3) != 0) std::memcpy(&row[static_cast<size_t>(x) * 3], from + x * 3, 3);
        target.WriteBgr(y, x0, x1 - x0, row.data());
    }
    canvas.Changed();
}
