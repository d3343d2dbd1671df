// Pixel rows of every format, and the in-place conversion between formats.

#include <cstring>
#include <vector>

#include "platform/BitmapRows.h"
#include "platform/Exceptions.h"

namespace bitmap_rows {

// Copies each palette entry into the zero-initialised 256-entry table, so indices past the
// palette's last entry decode as black.
BgrTable::BgrTable(const TPalette& palette) {
    const auto entries = palette.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        Bgr[i * 3] = entries[i].Blue;
        Bgr[i * 3 + 1] = entries[i].Green;
        Bgr[i * 3 + 2] = entries[i].Red;
    }
}

// Returns a reference to a shared palette; for non-indexed formats this is a default-constructed
// palette that lives for the whole program.
const TPalette& DefaultPalette(TPixelFormat format) {
    static const TPalette kNone;
    switch (format) {
    case TPixelFormat::Bit1: return BlackWhitePalette();
    case TPixelFormat::Bit4: return Standard16Palette();
    case TPixelFormat::Bit8: return HalftonePalette();
    default: return kNone;
    }
}

namespace {

// Widens a 5-bit channel to 8 bits by repeating its high bits below it: 31 gives 248 | 7 = 255, 16
// gives 128 | 4 = 132, and 0 stays 0. Expand6 does the same for 6 bits, so 63 gives 252 | 3 = 255.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Each index selects three bytes of the table, and the table always holds 256 triples, so any 1-,
// 4- or 8-bit index lands inside it.
void DecodeIndexed(int bits, const uint8_t* row, int x, int count, const BgrTable& table, uint8_t* bgr) {
    for (int i = 0; i < count; ++i, bgr += 3) {
        const uint8_t* c = &table.Bgr[static_cast<size_t>(IndexAt(row, x + i, bits)) * 3];
        bgr[0] = c[0];
        bgr[1] = c[1];
        bgr[2] = c[2];
    }
}

// Writing into an indexed row looks up each colour once per run of equal colours.
void EncodeIndexed(int bits, uint8_t* row, int x, int count, const TPalette& palette, const uint8_t* bgr) {
    // -1 lies outside the 24-bit key range, so the first pixel is always looked up.
    int lastKey = -1;
    int lastIndex = 0;
    for (int i = 0; i < count; ++i, bgr += 3) {
        // Packs blue, green and red into one int, so consecutive equal colours compare in one
        // step.
        const int key = bgr[0] | (bgr[1] << 8) | (bgr[2] << 16);
        if (key != lastKey) {
            lastKey = key;
            // NearestIndex takes red, green, blue, the reverse of the row's byte order.
            lastIndex = palette.NearestIndex(bgr[2], bgr[1], bgr[0]);
        }
        SetIndexAt(row, x + i, bits, lastIndex);
    }
}

}  // namespace

void Decode(TPixelFormat format, const uint8_t* row, int x, int count, const BgrTable& table, uint8_t* bgr) {
    switch (format) {
    case TPixelFormat::Bit1: DecodeIndexed(1, row, x, count, table, bgr); break;
    case TPixelFormat::Bit4: DecodeIndexed(4, row, x, count, table, bgr); break;
    case TPixelFormat::Bit8: DecodeIndexed(8, row, x, count, table, bgr); break;
    // 15-bit pixels are little-endian words with blue in bits 0-4, green in bits 5-9 and red in
    // bits 10-14; the top bit is ignored.
    case TPixelFormat::Bit15:
        for (const uint8_t* p = row + x * 2; count-- > 0; p += 2, bgr += 3) {
            const unsigned v = p[0] | (p[1] << 8);
            bgr[0] = Expand5(v & 31);
            bgr[1] = Expand5((v >> 5) & 31);
            bgr[2] = Expand5((v >> 10) & 31);
        }
        break;
    // The 5-6-5 layout: blue in bits 0-4, green in bits 5-10, red in bits 11-15.
    case TPixelFormat::Bit16:
        for (const uint8_t* p = row + x * 2; count-- > 0; p += 2, bgr += 3) {
            const unsigned v = p[0] | (p[1] << 8);
            bgr[0] = Expand5(v & 31);
            bgr[1] = Expand6((v >> 5) & 63);
            bgr[2] = Expand5(v >> 11);
        }
        break;
    case TPixelFormat::Bit24: std::memcpy(bgr, row + x * 3, static_cast<size_t>(count) * 3); break;
    case TPixelFormat::Bit32:
    case TPixelFormat::Device:
    case TPixelFormat::Custom:
        // Device and custom pictures are held as 32-bit rows, so all three read the first three of
        // every four bytes and skip the reserved one.
        for (const uint8_t* p = row + x * 4; count-- > 0; p += 4, bgr += 3) {
            bgr[0] = p[0];
            bgr[1] = p[1];
            bgr[2] = p[2];
        }
        break;
    }
}

void Encode(TPixelFormat format, uint8_t* row, int x, int count, const TPalette& palette, const uint8_t* bgr) {
    switch (format) {
    case TPixelFormat::Bit1: EncodeIndexed(1, row, x, count, palette, bgr); break;
    case TPixelFormat::Bit4: EncodeIndexed(4, row, x, count, palette, bgr); break;
    case TPixelFormat::Bit8: EncodeIndexed(8, row, x, count, palette, bgr); break;
    case TPixelFormat::Bit15:
        for (uint8_t* p = row + x * 2; count-- > 0; p += 2, bgr += 3) {
            // Keeps the top 5 bits of each channel: red 255, green 128, blue 7 gives (31 << 10) |
            // (16 << 5) | 0 = 0x7E00.
            const unsigned v = ((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case TPixelFormat::Bit16:
        for (uint8_t* p = row + x * 2; count-- > 0; p += 2, bgr += 3) {
            // As above, but green keeps 6 bits, so green 128 becomes 32 in bits 5-10.
            const unsigned v = ((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case TPixelFormat::Bit24: std::memcpy(row + x * 3, bgr, static_cast<size_t>(count) * 3); break;
    case TPixelFormat::Bit32:
    case TPixelFormat::Device:
    case TPixelFormat::Custom:
        for (uint8_t* p = row + x * 4; count-- > 0; p += 4, bgr += 3) {
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
            // The reserved byte is always written as 0.
            p[3] = 0;
        }
        break;
    }
}

}  // namespace bitmap_rows

using namespace bitmap_rows;

// Builds the new rows in a separate picture and takes them over only at the end, so an exception
// while allocating leaves this picture unchanged.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == m_Format) return;
    const auto wide = [](TPixelFormat f) {
        return f == TPixelFormat::Bit32 || f == TPixelFormat::Device || f == TPixelFormat::Custom;
    };
    if (wide(format) && wide(m_Format)) {  // these share their rows
        m_Format = format;
        Changed();
        return;
    }
    const TPalette& target = DefaultPalette(format);
    // converted only holds the new block until AdoptPixels takes it; Blank is used because every
    // row is written below.
    TBitmap converted(0, 0, format);
    converted.Reallocate(m_Width, m_Height, format, target, false, Fill::Blank);
    // Built from the current colour table; Decode reads it only for indexed sources.
    const BgrTable table(m_Palette);
    // Indexed pictures map their colour table once, then translate every index.
    if (IsIndexed(m_Format)) {
        const int sourceBits = BitsPerPixel(m_Format);
        std::array<uint8_t, 256> translate{};
        // One entry per possible source index (2, 16 or 256). Indices past the colour table are
        // translated from black.
        for (int i = 0; i < (1 << sourceBits); ++i) {
            const uint8_t* c = &table.Bgr[static_cast<size_t>(i) * 3];
            translate[static_cast<size_t>(i)] = static_cast<uint8_t>(target.NearestIndex(c[2], c[1], c[0]));
        }
        const int targetBits = BitsPerPixel(format);
        // An index-to-index conversion never decodes a colour; other targets fall through to the
        // decoding loop below.
        if (IsIndexed(format)) {
            for (int y = 0; y < m_Height; ++y) {
                const uint8_t* from = ScanLine(y);
                uint8_t* to = converted.ScanLine(y);
                for (int x = 0; x < m_Width; ++x)
                    SetIndexAt(to, x, targetBits, translate[static_cast<size_t>(IndexAt(from, x, sourceBits))]);
            }
            // The target palette becomes the new colour table.
            AdoptPixels(m_Width, m_Height, format, target, std::move(converted.m_Bits), converted.m_Stride);
            Changed();
            return;
        }
    }
    // One row of blue, green, red bytes, reused for every row.
    std::vector<uint8_t> bgr(static_cast<size_t>(m_Width) * 3);
    // A picture without columns holds no pixel block, so its rows have no address to copy from.
    for (int y = 0; m_Width > 0 && y < m_Height; ++y) {
        uint8_t* row = converted.ScanLine(y);
        // Whole pictures reduced to 8 bits land here: 24- and 32-bit rows go straight through the
        // palette's exact table.
        if (format == TPixelFormat::Bit8 && m_Format == TPixelFormat::Bit24) {
            // Passes 3 or 4 as the bytes per source pixel, so 24- and 32-bit rows skip Decode.
            target.MapBgrPixels(ScanLine(y), 3, row, m_Width);
            continue;
        }
        // BitsPerPixel gives 32 for Bit32, Device and Custom alike.
        if (format == TPixelFormat::Bit8 && BitsPerPixel(m_Format) == 32) {
            target.MapBgrPixels(ScanLine(y), 4, row, m_Width);
            continue;
        }
        // Every other pair goes through blue, green, red: the source row is decoded, then encoded
        // or mapped into the target format.
        Decode(m_Format, ScanLine(y), 0, m_Width, table, bgr.data());
        if (format == TPixelFormat::Bit8)
            target.MapBgrPixels(bgr.data(), 3, row, m_Width);
        else
            Encode(format, row, 0, m_Width, target, bgr.data());
    }
    // For non-indexed targets, the default-constructed palette from DefaultPalette becomes the
    // colour table.
    AdoptPixels(m_Width, m_Height, format, target, std::move(converted.m_Bits), converted.m_Stride);
    Changed();
}
