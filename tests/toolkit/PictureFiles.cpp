/*
 * Writes the picture files the toolkit tests read: a self-deleting temporary folder, raw bytes,
 * images saved through Qt, libpng or the bitmap class, and hand-assembled GIF, WMF and EMF
 * streams. GifBytes builds a GIF89a file and passes each frame's indices to UncompressedLzw, which
 * emits them as literal codes through BitWriter, so no compressor is needed. Failures to create a
 * folder or write a file throw std::runtime_error naming the path.
 */
#include "PictureFiles.h"

#include <QImageWriter>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "metafile/MetafileBuilder.h"

namespace test_files {

namespace {

// Codes written least significant bit first, as GIF packs them.
class BitWriter {
public:
    // Fewer than 8 bits stay pending between calls; code is ORed in unmasked, so it must fit in
    // width bits.
    void Put(int code, int width) {
        m_Accumulator |= static_cast<uint32_t>(code) << m_Bits;
        m_Bits += width;
        while (m_Bits >= 8) {
            m_Bytes.push_back(static_cast<uint8_t>(m_Accumulator));
            m_Accumulator >>= 8;
            m_Bits -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        // Pads the last partial byte with zero high bits; the writer is not reset, so call this
        // once.
        if (m_Bits > 0) m_Bytes.push_back(static_cast<uint8_t>(m_Accumulator));
        return m_Bytes;
    }

private:
    std::vector<uint8_t> m_Bytes;
    uint32_t m_Accumulator = 0;
    int m_Bits = 0;
};

// Every index as a literal code, with a clear code often enough that the code width never grows.
std::vector<uint8_t> UncompressedLzw(const std::vector<uint8_t>& indices, int minimumCodeSize) {
    // Example: minimum code size 3 gives clear 8, end 9, 4-bit codes and a clear before indices 0,
    // 5, 10 and so on. Each literal after the first adds a decoder entry from clear + 2, so a run
    // of clear - 3 stops at 2 * clear - 2, below the size that widens codes. Every index must be
    // below clear.
    const int clear = 1 << minimumCodeSize;
    const int width = minimumCodeSize + 1;
    const int run = clear - 3;
    BitWriter writer;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % run == 0) writer.Put(clear, width);
        writer.Put(indices[i], width);
    }
    writer.Put(clear + 1, width);
    return writer.Finish();
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the writable buffer becomes the folder's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "pictamber-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_Path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteWithQt(const QImage& image, const std::string& path, const char* format, int quality) {
    QImageWriter writer(QString::fromStdString(path), format);
    // A negative quality keeps the writer's default.
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) throw std::runtime_error("Qt cannot write " + path + ": " + writer.errorString().toStdString());
}

void WritePng(const PngPicture& picture, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so cleanup and the exception happen on this
    // path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng cannot write " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.Width, picture.Height, picture.BitDepth, picture.ColourType,
                 picture.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const TColor colour : picture.Palette) palette.push_back({RedOf(colour), GreenOf(colour), BlueOf(colour)});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!picture.Transparency.empty())
        png_set_tRNS(png, info, picture.Transparency.data(), static_cast<int>(picture.Transparency.size()), nullptr);
    // Rows holds equal-length rows back to back, so one row is the total size divided by the
    // height.
    const size_t rowBytes = picture.Rows.size() / static_cast<size_t>(picture.Height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < picture.Height; ++y)
        rows.push_back(const_cast<png_bytep>(picture.Rows.data() + y * rowBytes));
    png_set_rows(png, info, rows.data());
    // PNG_TRANSFORM_IDENTITY writes rows as given, so their bytes must already match bit depth and
    // colour type.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void WriteBmp(const TBitmap& bitmap, const std::string& path) { bitmap.SaveToFile(path); }

std::vector<uint8_t> GifBytes(int screenWidth, int screenHeight, const std::vector<TColor>& globalTable,
                              const std::vector<GifFrame>& frames) {
    // Smallest code whose 2 << sizeCode entries hold every colour: 5 colours give sizeCode 2, a
    // table of 8 padded with black.
    int sizeCode = 0;
    while ((2 << sizeCode) < static_cast<int>(globalTable.size())) ++sizeCode;
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a'};
    // Logical screen: width, height, flags (global table, colour resolution 8, size code), background, aspect.
    Put16(bytes, screenWidth);
    Put16(bytes, screenHeight);
    bytes.push_back(static_cast<uint8_t>(0x80 | 0x70 | sizeCode));
    bytes.push_back(0);
    bytes.push_back(0);
    for (int i = 0; i < (2 << sizeCode); ++i) {
        const TColor colour = i < static_cast<int>(globalTable.size()) ? globalTable[i] : kBlack;
        bytes.insert(bytes.end(), {RedOf(colour), GreenOf(colour), BlueOf(colour)});
    }
    for (const GifFrame& frame : frames) {
        if (frame.TransparentIndex >= 0) {
            // Graphic control: block size 4, flags (transparency), delay 10/100 s, index, terminator.
            bytes.insert(bytes.end(), {0x21, 0xF9, 4, 0x01, 10, 0, static_cast<uint8_t>(frame.TransparentIndex), 0});
        }
        // Image descriptor: left, top, width, height, flags (no local table, not interlaced).
        bytes.push_back(0x2C);
        Put16(bytes, frame.Left);
        Put16(bytes, frame.Top);
        Put16(bytes, frame.Width);
        Put16(bytes, frame.Height);
        bytes.push_back(0);
        // Image data: minimum code size, sub-blocks of at most 255 bytes, terminator.
        const int minimumCodeSize = std::max(3, sizeCode + 1);
        bytes.push_back(static_cast<uint8_t>(minimumCodeSize));
        const std::vector<uint8_t> data = UncompressedLzw(frame.Indices, minimumCodeSize);
        // Sub-blocks of at most 255 bytes, each led by its length: 600 bytes become 255, 255 and
        // 90.
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t count = std::min<size_t>(255, data.size() - at);
            bytes.push_back(static_cast<uint8_t>(count));
            bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + count));
        }
        bytes.push_back(0);
    }
    bytes.push_back(0x3B);
    return bytes;
}

std::vector<uint8_t> PlaceableWmf(int left, int top, int right, int bottom, int unitsPerInch) {
    return WmfBuilder().Build(left, top, right, bottom, unitsPerInch, 0);
}

std::vector<uint8_t> BareWmf(int windowWidth, int windowHeight) {
    // Header sizes count 16-bit words: a 9-word header plus records of 5, 5 and 3 words gives the
    // file size 22.
    std::vector<uint8_t> bytes;
    Put16(bytes, 1);
    Put16(bytes, 9);
    Put16(bytes, 0x0300);
    Put32(bytes, 22);
    Put16(bytes, 0);
    Put32(bytes, 5);
    Put16(bytes, 0);
    // SetWindowOrg (0x020B) 0, 0; SetWindowExt (0x020C) height, width; end record.
    Put32(bytes, 5);
    Put16(bytes, 0x020B);
    Put16(bytes, 0);
    Put16(bytes, 0);
    Put32(bytes, 5);
    Put16(bytes, 0x020C);
    Put16(bytes, windowHeight);
    Put16(bytes, windowWidth);
    Put32(bytes, 3);
    Put16(bytes, 0);
    return bytes;
}

std::vector<uint8_t> Emf(int frameLeft, int frameTop, int frameRight, int frameBottom) {
    std::vector<uint8_t> bytes;
    // Header record: type 1, size 88, bounds, frame, signature " EMF", version, file size, records,
    // handles and reserved, description, palette entries, device size in pixels and millimetres.
    Put32(bytes, 1);
    // EMF sizes count bytes: the 88-byte header plus the 20-byte end record make 108, two records
    // in all.
    Put32(bytes, 88);
    for (int v : {0, 0, 99, 99}) Put32(bytes, v);
    // EMF defines the frame in hundredths of a millimetre.
    for (int v : {frameLeft, frameTop, frameRight, frameBottom}) Put32(bytes, v);
    Put32(bytes, 0x464D4520);
    Put32(bytes, 0x10000);
    Put32(bytes, 88 + 20);
    Put32(bytes, 2);
    Put32(bytes, 1);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    for (int v : {1920, 1080, 508, 286}) Put32(bytes, v);
    // End record: type 14, size 20, no palette.
    for (int v : {14, 20, 0, 16, 20}) Put32(bytes, v);
    return bytes;
}

}  // namespace test_files
