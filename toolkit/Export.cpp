// Picture export: BMP written by hand, JPEG through libjpeg, PNG through libpng with image data
// deflated by libdeflate (or, for very large pictures, by libpng as the rows come).
//
// Both libraries report failures by a long jump. Each call into them runs in a small function
// that holds the jump target and no object with a destructor, and every callback that could fail
// in C++ (buffer growth, a write) catches its own exception and keeps it before the library jumps; so no C++ object is
// ever skipped by a long jump.

#include "toolkit/Export.h"

#include <jerror.h>
#include <libdeflate.h>

#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "platform/BmpHeader.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"

namespace {

constexpr uint32_t kBmpPixelOffset = bmp_header::kRowsAt;
// Rows are gathered into writes of about this size.
constexpr size_t kWriteChunkBytes = size_t{1} << 20;

constexpr int kJpegQuality = 90;
constexpr size_t kJpegInitialBytes = size_t{64} << 10;

// Rows go out unfiltered: a GIF's few colours repeat as whole pixels, which deflate matches as
// they stand and row filters only scramble (every filter made frames split from GIFs larger).
constexpr uint8_t kPngFilterNone = 0;
// The image data is split into IDAT chunks of this size: no difference to readers.
constexpr size_t kIdatBytes = size_t{256} << 10;
// Pictures whose rows take more than this are deflated row by row instead of whole: a whole one
// holds a second copy of the picture while it is deflated, on every worker of a split.
constexpr size_t kWholeImageDataBytes = size_t{16} << 20;
// libpng's (zlib's) level for those: about libdeflate's level 3 in size, at a bearable speed.
constexpr int kStreamedDeflateLevel = 3;
// The JPEG bytes go to a file in pieces of this size.
constexpr size_t kJpegFilePiece = size_t{64} << 10;


// Grows a buffer without letting an exception reach a C library's frames.
bool ResizeNoThrow(std::vector<uint8_t>& bytes, size_t size) noexcept {
    try {
        bytes.resize(size);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- PNG ----

// Where the PNG goes: a file, or bytes in memory when there is none.
struct PngSink {
    TSafeFileStream* File = nullptr;
    std::vector<uint8_t> Bytes;
    char Message[200] = {};
    // A failure of a callback, passed on once libpng has jumped back.
    std::exception_ptr Failure;
};

void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->Message, sizeof sink->Message, "%s", message);
    png_longjmp(png, 1);
}

// A library prints nothing; libpng's warnings concern nothing this writer sets.
void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, size_t count) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        if (sink->File) {
            sink->File->WriteAll(data, count);
        } else {
            sink->Bytes.insert(sink->Bytes.end(), data, data + count);
        }
    } catch (...) {
        sink->Failure = std::current_exception();
        failed = true;
    }
    // Outside the handler: the jump must not leave a caught exception behind.
    if (failed) png_error(png, "write failed");
}

void PngFlush(png_structp) {}

// The write structure and its information structure, released together on every path.
class PngWriter {
public:
    explicit PngWriter(PngSink& sink) {
        m_Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
        if (m_Png) m_Info = png_create_info_struct(m_Png);
        if (!m_Png || !m_Info) {
            png_destroy_write_struct(m_Png ? &m_Png : nullptr, nullptr);
            throw EOutOfMemory();
        }
        png_set_write_fn(m_Png, &sink, PngWrite, PngFlush);
    }
    ~PngWriter() { png_destroy_write_struct(&m_Png, &m_Info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    png_structp Png() const { return m_Png; }
    png_infop Info() const { return m_Info; }

private:
    png_structp m_Png = nullptr;
    png_infop m_Info = nullptr;
};

// libdeflate's level for the image data. Measured on frames split from photographic GIFs: level 3
// comes 13% smaller than level 1 at twice its time and still three times as fast as the long-chain
// deflater it replaced, 25% smaller; higher levels gain a few percent at twice the time or more.
constexpr int kDeflateLevel = 3;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// A zlib stream of the data; EOutOfMemory when the compressor or its output cannot be had.
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data) {
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor) throw EOutOfMemory();
    // Room for the bound, left untouched: only the pages the stream reaches are ever made.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
    const std::unique_ptr<uint8_t, decltype(&std::free)> room(static_cast<uint8_t*>(std::malloc(bound)), &std::free);
    if (!room) throw EOutOfMemory();
    const size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), room.get(), bound);
    // The bound is never exceeded; 0 would mean the buffer was too small.
    if (size == 0) throw EOutOfMemory();
    try {
        return std::vector<uint8_t>(room.get(), room.get() + size);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

// The image data: each row behind its filter byte, red, green, blue; then deflated.
std::vector<uint8_t> PngImageData(TPictureRows& picture) {
    const size_t width = static_cast<size_t>(picture.Width());
    const size_t rowBytes = 1 + 3 * width;
    std::vector<uint8_t> rows;
    try {
        rows.resize(rowBytes * static_cast<size_t>(picture.Height()));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    uint8_t* out = rows.data();
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* bgr = picture.Row(y);
        *out++ = kPngFilterNone;
        for (size_t x = 0; x < width; ++x, bgr += 3, out += 3) {
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    }
    return ZlibCompress(rows);
}

// The header and the key chunk; called where a long jump lands.
void WritePngHeader(png_structp png, png_infop info, int width, int height, bool useKey, TColor keyColour) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (useKey) {
        // 16-bit samples whose high byte is 0: for white 00 FF 00 FF 00 FF.
        png_color_16 key{};
        key.red = RedOf(keyColour);
        key.green = GreenOf(keyColour);
        key.blue = BlueOf(keyColour);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
}

// libpng's long jump lands here; false when it did. libpng writes the signature, the header and
// key chunks and frames the deflated image data.
bool WritePng(png_structp png, png_infop info, int width, int height, bool useKey, TColor keyColour,
              std::span<const uint8_t> imageData) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    WritePngHeader(png, info, width, height, useKey, keyColour);
    png_write_info(png, info);
    static constexpr png_byte kIdat[5] = "IDAT";
    static constexpr png_byte kIend[5] = "IEND";
    for (size_t offset = 0; offset < imageData.size(); offset += kIdatBytes)
        png_write_chunk(png, kIdat, imageData.data() + offset, std::min(kIdatBytes, imageData.size() - offset));
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
}

// As WritePng, with libpng deflating the rows as they come; line holds one row as red, green, blue.
bool WritePngRows(png_structp png, png_infop info, TPictureRows& rows, bool useKey, TColor keyColour, uint8_t* line) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    WritePngHeader(png, info, rows.Width(), rows.Height(), useKey, keyColour);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kStreamedDeflateLevel);
    png_write_info(png, info);
    const auto width = static_cast<size_t>(rows.Width());
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t* bgr = rows.Row(y);
        for (size_t x = 0; x < width; ++x) {
            line[3 * x] = bgr[3 * x + 2];
            line[3 * x + 1] = bgr[3 * x + 1];
            line[3 * x + 2] = bgr[3 * x];
        }
        png_write_row(png, line);
    }
    png_write_end(png, nullptr);
    return true;
}

// Writes the PNG into the sink; the failure of libpng or of a callback is thrown.
void WritePngTo(PngSink& sink, TPictureRows& rows, bool useKey, TColor keyColour) {
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(rows.Width());
    const bool whole = rowBytes * static_cast<size_t>(rows.Height()) <= kWholeImageDataBytes;
    std::vector<uint8_t> imageData;
    std::vector<uint8_t> line;
    try {
        if (whole) {
            imageData = PngImageData(rows);
            // Chunk headers and CRCs on top of the image data, so the bytes grow once.
            if (!sink.File) sink.Bytes.reserve(imageData.size() + (imageData.size() / kIdatBytes + 1) * 12 + 1024);
        } else {
            line.resize(rowBytes);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    PngWriter writer(sink);
    const bool written = whole ? WritePng(writer.Png(), writer.Info(), rows.Width(), rows.Height(), useKey, keyColour, imageData)
                               : WritePngRows(writer.Png(), writer.Info(), rows, useKey, keyColour, line.data());
    if (written) return;
    if (sink.Failure) {
        // A bad_alloc of the byte buffer is reported as the others are.
        try {
            std::rethrow_exception(sink.Failure);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }
    throw EInvalidGraphic(std::string("PNG error: ") + sink.Message);
}

// ---- JPEG ----

void JpegDestinationInit(j_compress_ptr);
boolean JpegDestinationEmpty(j_compress_ptr);
void JpegDestinationTerm(j_compress_ptr);
void JpegErrorExit(j_common_ptr);
void JpegOutputMessage(j_common_ptr) {}

}  // namespace

struct TJpegEncoder::State {
    jpeg_compress_struct Compressor{};
    jpeg_error_mgr Errors{};
    jpeg_destination_mgr Destination{};
    std::jmp_buf Jump{};
    char Message[JMSG_LENGTH_MAX] = {};
    bool OutOfMemory = false;
    bool Created = false;
    // Kept from picture to picture, so that a run allocates it once. With a file it is a window
    // of kJpegFilePiece bytes written out as it fills; without one it holds the whole picture.
    std::vector<uint8_t> Bytes;
    size_t Used = 0;
    TSafeFileStream* File = nullptr;
    // A failed write, passed on once libjpeg has jumped back.
    std::exception_ptr Failure;
};

namespace {

using JpegState = TJpegEncoder::State;

JpegState& StateOf(j_common_ptr info) { return *static_cast<JpegState*>(info->client_data); }
JpegState& StateOf(j_compress_ptr info) { return *static_cast<JpegState*>(info->client_data); }

void JpegErrorExit(j_common_ptr info) {
    JpegState& state = StateOf(info);
    (*info->err->format_message)(info, state.Message);
    std::longjmp(state.Jump, 1);
}

void JpegDestinationInit(j_compress_ptr info) {
    JpegState& state = StateOf(info);
    state.Destination.next_output_byte = state.Bytes.data();
    state.Destination.free_in_buffer = state.Bytes.size();
}

// A full window goes to the file; false (with the failure kept) when it cannot be written.
bool WriteJpegPiece(JpegState& state, size_t count) {
    try {
        state.File->WriteAll(state.Bytes.data(), count);
        return true;
    } catch (...) {
        state.Failure = std::current_exception();
        return false;
    }
}

// Called with the whole buffer full: write it out, or double it.
boolean JpegDestinationEmpty(j_compress_ptr info) {
    JpegState& state = StateOf(info);
    const size_t full = state.Bytes.size();
    if (state.File) {
        if (!WriteJpegPiece(state, full)) ERREXIT(info, JERR_FILE_WRITE);
        state.Destination.next_output_byte = state.Bytes.data();
        state.Destination.free_in_buffer = full;
        return TRUE;
    }
    if (!ResizeNoThrow(state.Bytes, full * 2)) {
        state.OutOfMemory = true;
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    state.Destination.next_output_byte = state.Bytes.data() + full;
    state.Destination.free_in_buffer = state.Bytes.size() - full;
    return TRUE;
}

void JpegDestinationTerm(j_compress_ptr info) {
    JpegState& state = StateOf(info);
    state.Used = state.Bytes.size() - state.Destination.free_in_buffer;
    if (state.File && !WriteJpegPiece(state, state.Used)) ERREXIT(info, JERR_FILE_WRITE);
}

// libjpeg's long jumps land in these two; false when one did.
bool CreateCompressor(JpegState& state) {
    if (setjmp(state.Jump) != 0) return false;
    jpeg_create_compress(&state.Compressor);
    return true;
}

bool Compress(JpegState& state, TPictureRows& picture) {
    if (setjmp(state.Jump) != 0) return false;
    jpeg_compress_struct& info = state.Compressor;
    info.image_width = static_cast<JDIMENSION>(picture.Width());
    info.image_height = static_cast<JDIMENSION>(picture.Height());
    // The picture's own blue, green, red rows, so no row is converted before coding.
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.Row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

TBitmapRows::TBitmapRows(const TBitmap& picture) : m_Rows(&picture) {
    if (picture.PixelFormat() == TPixelFormat::Bit24) return;
    m_Copy = std::make_unique<TBitmap>();
    m_Copy->Assign(picture);
    m_Copy->SetPixelFormat(TPixelFormat::Bit24);
    m_Rows = m_Copy.get();
}

TBitmapRows::TBitmapRows(std::unique_ptr<TBitmap> picture) : TBitmapRows(*picture) { m_Owned = std::move(picture); }

void SaveAsBmp(TPictureRows& rows, const std::string& path) {
    const int width = rows.Width();
    const int height = rows.Height();
    if (width <= 0 || height <= 0) {
        WriteFileSafely(path, nullptr, 0);
        return;
    }
    const size_t rowBytes = RowStride(width, 24);
    const size_t used = static_cast<size_t>(width) * 3;
    const uint64_t pixelBytes = uint64_t{rowBytes} * static_cast<uint64_t>(height);
    if (kBmpPixelOffset + pixelBytes > UINT32_MAX) throw EInvalidGraphicOperation("The picture is too large for a BMP file");

    const size_t rowsPerChunk = std::max<size_t>(1, kWriteChunkBytes / rowBytes);
    std::vector<uint8_t> chunk;
    try {
        chunk.assign(kBmpPixelOffset + std::min<size_t>(rowsPerChunk, static_cast<size_t>(height)) * rowBytes, 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    bmp_header::Write(chunk.data(), {.Width = width, .Height = height, .PixelBytes = static_cast<uint32_t>(pixelBytes)});

    TSafeFileStream file(path);
    size_t fill = kBmpPixelOffset;
    for (int y = height - 1; y >= 0; --y) {
        // The padding bytes stay zero: they were zeroed once and only the pixels are copied.
        std::memcpy(chunk.data() + fill, rows.Row(y), used);
        fill += rowBytes;
        if (fill + rowBytes > chunk.size() || y == 0) {
            file.WriteAll(chunk.data(), fill);
            fill = 0;
        }
    }
    file.Commit();
}

void SaveAsBmp(const TBitmap& picture, const std::string& path) {
    TBitmapRows rows(picture);
    SaveAsBmp(rows, path);
}

TJpegEncoder::TJpegEncoder() : m_State(std::make_unique<State>()) {
    State& state = *m_State;
    state.Compressor.err = jpeg_std_error(&state.Errors);
    state.Errors.error_exit = JpegErrorExit;
    state.Errors.output_message = JpegOutputMessage;
    state.Compressor.client_data = &state;
    if (!CreateCompressor(state)) throw EOutOfMemory();
    state.Created = true;
    state.Destination.init_destination = JpegDestinationInit;
    state.Destination.empty_output_buffer = JpegDestinationEmpty;
    state.Destination.term_destination = JpegDestinationTerm;
    state.Compressor.dest = &state.Destination;
}

TJpegEncoder::~TJpegEncoder() {
    if (m_State->Created) jpeg_destroy_compress(&m_State->Compressor);
}

void TJpegEncoder::Code(TPictureRows& rows) {
    State& state = *m_State;
    const size_t window = state.File ? kJpegFilePiece : kJpegInitialBytes;
    if (state.Bytes.size() < window && !ResizeNoThrow(state.Bytes, window)) throw EOutOfMemory();
    state.OutOfMemory = false;
    state.Failure = nullptr;
    bool coded = false;
    try {
        coded = Compress(state, rows);
    } catch (...) {
        // A row that could not be had: the compressor starts afresh next time.
        jpeg_abort_compress(&state.Compressor);
        throw;
    }
    if (coded) return;
    jpeg_abort_compress(&state.Compressor);
    state.Used = 0;
    if (state.Failure) std::rethrow_exception(state.Failure);
    if (state.OutOfMemory) throw EOutOfMemory();
    throw EInvalidGraphic(std::string("JPEG error: ") + state.Message);
}

std::span<const uint8_t> TJpegEncoder::Encode(const TBitmap& picture) {
    State& state = *m_State;
    state.Used = 0;
    state.File = nullptr;
    if (picture.Empty()) return {};
    TBitmapRows rows(picture);
    Code(rows);
    return {state.Bytes.data(), state.Used};
}

void TJpegEncoder::Save(TPictureRows& rows, const std::string& path) {
    State& state = *m_State;
    state.Used = 0;
    if (rows.Width() <= 0 || rows.Height() <= 0) {
        WriteFileSafely(path, nullptr, 0);
        return;
    }
    TSafeFileStream file(path);
    state.File = &file;
    struct Detach {
        State& Of;
        ~Detach() { Of.File = nullptr; }
    } detach{state};
    Code(rows);
    file.Commit();
}

void SaveAsJpeg(TJpegEncoder& jpeg, TPictureRows& rows, const std::string& path) { jpeg.Save(rows, path); }

void SaveAsJpeg(TJpegEncoder& jpeg, const TBitmap& picture, const std::string& path) {
    TBitmapRows rows(picture);
    jpeg.Save(rows, path);
}

std::vector<uint8_t> EncodePng(const TBitmap& picture, bool useKey, TColor keyColour) {
    if (picture.Empty()) return {};
    TBitmapRows rows(picture);
    PngSink sink;
    WritePngTo(sink, rows, useKey, keyColour);
    return std::move(sink.Bytes);
}

void SaveAsPng(TPictureRows& rows, const std::string& path, bool useKey, TColor keyColour) {
    if (rows.Width() <= 0 || rows.Height() <= 0) {
        WriteFileSafely(path, nullptr, 0);
        return;
    }
    TSafeFileStream file(path);
    PngSink sink;
    sink.File = &file;
    WritePngTo(sink, rows, useKey, keyColour);
    file.Commit();
}

void SaveAsPng(const TBitmap& picture, const std::string& path, bool useKey, TColor keyColour) {
    TBitmapRows rows(picture);
    SaveAsPng(rows, path, useKey, keyColour);
}
