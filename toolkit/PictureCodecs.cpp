// The decoders behind LoadPicture. libpng and libjpeg report failures by longjmp, so each of
// their runs lives in a function that owns no object with a destructor; the objects they fill
// belong to the caller.

#include "toolkit/PictureCodecs.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QImageReader>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#include "platform/Metafile.h"
#include "platform/MetafileRecords.h"
#include "platform/RunLengths.h"
#include "platform/Stream.h"
#include "toolkit/MetafilePlayer.h"
#include "toolkit/QtBridge.h"
#include "toolkit/TiffMessages.h"

namespace picture_codecs {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

bool TooLarge(uint64_t width, uint64_t height) { return width * height > static_cast<uint64_t>(kMaxPicturePixels); }

// A white 24-bit picture of that size.
void PrepareWhite(TBitmap& picture, int width, int height) {
    PrepareBgr(picture, width, height);
    for (int y = 0; y < height; ++y) std::memset(picture.ScanLine(y), 0xFF, static_cast<size_t>(width) * 3);
}

// One channel composed onto white: c x a + 255 x (255 - a), rounded, in units of 1/255.
inline uint8_t OverWhite(unsigned channel, unsigned alpha) {
    return static_cast<uint8_t>((channel * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// ---- PNG -------------------------------------------------------------------------------------

void PngRead(png_structp png, png_bytep out, size_t count) {
    if (std::fread(out, 1, count, static_cast<std::FILE*>(png_get_io_ptr(png))) != count) png_error(png, "cut short");
}

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are about ancillary details; nothing is printed.
void PngWarn(png_structp, png_const_charp) {}

struct PngHandles {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngHandles() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

// Returns nullptr or the status of the failure.
// The most an ancillary chunk may take when read; larger ones end the read as damaged.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8 << 20;

const char* RunPng(PngHandles& handles, std::FILE* file, int64_t fileBytes, TBitmap& picture,
                   std::vector<uint8_t>& bgra, std::vector<png_bytep>& rows) {
    png_structp png = handles.Png;
    png_infop info = handles.Info;
    if (setjmp(png_jmpbuf(png))) return kGenericError;
    png_set_read_fn(png, file, PngRead);
    // The pixel count is limited below; the library's own limit per side would refuse long strips.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // A text or profile chunk may claim gigabytes, and the library takes the memory before it
    // reads them. None of them changes the picture: they are passed over unread.
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    static constexpr png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, static_cast<int>(sizeof kUnused / 5));
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (TooLarge(width, height)) return kOutOfMemory;
    // Deflate expands a byte into at most 1032: a file too short to hold the rows is cut short,
    // refused before its picture is allocated.
    const uint64_t rowBytes = (uint64_t{width} * png_get_bit_depth(png, info) * png_get_channels(png, info) + 7) / 8;
    if (height * (rowBytes + 1) > static_cast<uint64_t>(std::max<int64_t>(fileBytes, 0)) * 1032 + 4096)
        return kGenericError;

    // Everything arrives as 8-bit blue, green, red, and alpha where the file has transparency.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) return kUnknownImageFormat;

    PrepareBgr(picture, static_cast<int>(width), static_cast<int>(height));
    rows.resize(height);
    if (channels == 3) {
        uint8_t* base = picture.ScanLine(0);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = base + y * picture.Stride();
    } else {
        bgra.resize(static_cast<size_t>(width) * height * 4);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = bgra.data() + static_cast<size_t>(y) * width * 4;
    }
    png_read_image(png, rows.data());
    return nullptr;
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr Base;  // first, so that the library's pointer is also ours
    std::jmp_buf Jump;
    bool CutShort = false;
};

[[noreturn]] void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->Jump, 1); }

// The file source reports the end of the data with this warning and goes on with a made-up end
// marker; a picture cut short is refused rather than shown half grey.
void JpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(info->err)->CutShort = true;
}

void JpegOutput(j_common_ptr) {}

struct JpegHandles {
    jpeg_decompress_struct Info{};
    JpegErrors Errors{};
    bool Created = false;
    ~JpegHandles() {
        if (Created) jpeg_destroy_decompress(&Info);
    }
};

// Adobe's CMYK pictures store the inks inverted; each channel is ink times black.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, unsigned width) {
    for (unsigned x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
        bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
        bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
    }
}

const char* RunJpeg(JpegHandles& handles, std::FILE* file, TBitmap& picture, std::vector<uint8_t>& cmykRow) {
    jpeg_decompress_struct& info = handles.Info;
    info.err = jpeg_std_error(&handles.Errors.Base);
    handles.Errors.Base.error_exit = JpegFail;
    handles.Errors.Base.emit_message = JpegMessage;
    handles.Errors.Base.output_message = JpegOutput;
    if (setjmp(handles.Errors.Jump)) return kGenericError;
    jpeg_create_decompress(&info);
    handles.Created = true;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (TooLarge(info.image_width, info.image_height)) return kOutOfMemory;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);

    const unsigned width = info.output_width;
    PrepareBgr(picture, static_cast<int>(width), static_cast<int>(info.output_height));
    uint8_t* base = picture.ScanLine(0);
    const size_t stride = picture.Stride();
    if (cmyk) {
        cmykRow.resize(static_cast<size_t>(width) * 4);
        JSAMPROW row = cmykRow.data();
        while (info.output_scanline < info.output_height) {
            const unsigned y = info.output_scanline;
            if (jpeg_read_scanlines(&info, &row, 1) != 1) return kGenericError;
            CmykToBgr(cmykRow.data(), base + y * stride, width);
        }
    } else {
        std::array<JSAMPROW, 16> rows{};
        while (info.output_scanline < info.output_height) {
            const unsigned y = info.output_scanline;
            const unsigned count = std::min<unsigned>({static_cast<unsigned>(info.rec_outbuf_height),
                                                       info.output_height - y, static_cast<unsigned>(rows.size())});
            for (unsigned i = 0; i < count; ++i) rows[i] = base + (y + i) * stride;
            if (jpeg_read_scanlines(&info, rows.data(), count) == 0) return kGenericError;
        }
    }
    // The end marker itself is not required: a file whose pixel data is whole is accepted.
    return handles.Errors.CutShort ? kGenericError : nullptr;
}

const char* QtStatus(QImageReader::ImageReaderError error) {
    switch (error) {
    case QImageReader::FileNotFoundError: return kFileNotFound;
    case QImageReader::UnsupportedFormatError: return kUnknownImageFormat;
    default: return kGenericError;
    }
}

}  // namespace

void RaiseQtAllocationLimit() {
    // Qt refuses images above its own limit (far below ours by default); the largest picture
    // allowed here may take 8 bytes a pixel while Qt decodes it.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(static_cast<int>((kMaxPicturePixels * 8) >> 20)); });
}

void PrepareBgr(TBitmap& picture, int width, int height) {
    if (picture.PixelFormat() == TPixelFormat::Bit24 && picture.Width() == width && picture.Height() == height) return;
    picture.SetSize(0, 0);
    picture.SetPixelFormat(TPixelFormat::Bit24);
    picture.SetSize(width, height);
}

void DecodePng(std::FILE* file, TBitmap& picture) {
    PngHandles handles;
    handles.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (handles.Png) handles.Info = png_create_info_struct(handles.Png);
    if (!handles.Png || !handles.Info) throw DecodeFailure(kOutOfMemory);
    std::vector<uint8_t> bgra;
    std::vector<png_bytep> rows;
    const char* failure = nullptr;
    try {
        struct stat status {};
        const int64_t fileBytes = ::fstat(fileno(file), &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
        failure = RunPng(handles, file, fileBytes, picture, bgra, rows);
    } catch (const std::bad_alloc&) {
        failure = kOutOfMemory;
    }
    if (failure) throw DecodeFailure(failure);
    if (bgra.empty()) return;
    const int width = picture.Width();
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* from = bgra.data() + static_cast<size_t>(y) * width * 4;
        uint8_t* to = picture.ScanLine(y);
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = OverWhite(from[0], from[3]);
            to[1] = OverWhite(from[1], from[3]);
            to[2] = OverWhite(from[2], from[3]);
        }
    }
}

void DecodeJpeg(std::FILE* file, TBitmap& picture) {
    JpegHandles handles;
    std::vector<uint8_t> cmykRow;
    const char* failure = nullptr;
    try {
        failure = RunJpeg(handles, file, picture, cmykRow);
    } catch (const std::bad_alloc&) {
        failure = kOutOfMemory;
    }
    if (failure) throw DecodeFailure(failure);
}

void DecodeWithQt(std::span<const uint8_t> file, PictureKind kind, TBitmap& picture) {
    const char* format = kind == PictureKind::Bmp ? "bmp" : kind == PictureKind::Ico ? "ico" : "tiff";
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                              static_cast<qsizetype>(file.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    if (kind == PictureKind::Tiff) SilenceTiffMessages();
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isValid() && TooLarge(static_cast<uint64_t>(size.width()), static_cast<uint64_t>(size.height())))
        throw DecodeFailure(kOutOfMemory);
    QImage image;
    if (!reader.read(&image)) throw DecodeFailure(QtStatus(reader.error()));
    BitmapFromImage(image, picture);
}

bool DrawGifFirstFrame(TStream& file, TBitmap& picture, int probedWidth, int probedHeight) {
    TGIFImage document;
    try {
        file.SetPosition(0);
        document.LoadFromStream(file);
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const Exception&) {
        // Frames read before the fault are whole; the first one is all that is needed.
        if (document.Frames().ItemCount() == 0) throw DecodeFailure(kGenericError);
    }
    if (document.Frames().ItemCount() == 0) return false;
    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    if (frame.IsEmpty()) return false;

    // A logical screen without a size takes the first frame's extent, as the probe found it: where
    // a damaged block makes the reader take another frame for the first, the picture keeps the
    // size everyone was told rather than the other frame's, and a file whose first frame the probe
    // did not find has none.
    int width = document.Width();
    int height = document.Height();
    if (width == 0 || height == 0) {
        if (probedWidth <= 0 || probedHeight <= 0) return false;
        width = probedWidth;
        height = probedHeight;
    }
    if (TooLarge(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) throw DecodeFailure(kOutOfMemory);
    PrepareWhite(picture, width, height);

    // Entries past the end of the table show black.
    std::array<uint8_t, 256 * 3> bgr{};
    const auto entries = frame.ActiveMap().Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        bgr[3 * i] = entries[i].Blue;
        bgr[3 * i + 1] = entries[i].Green;
        bgr[3 * i + 2] = entries[i].Red;
    }
    const int transparent =
        frame.HasTransparency() && frame.ControlExt() ? frame.ControlExt()->TransparentIndex() : -1;

    const int rows = std::max(0, std::min(frame.Height(), height - frame.Top()));
    const int columns = std::max(0, std::min(frame.Width(), width - frame.Left()));
    std::vector<uint8_t> scratch(static_cast<size_t>(frame.Width()));
    const TFrameIndices pixels = frame.Indices();
    for (int y = 0; y < rows; ++y) {
        const uint8_t* from = pixels.ReadRow(y, scratch.data());
        uint8_t* to = picture.ScanLine(frame.Top() + y) + static_cast<size_t>(frame.Left()) * 3;
        for (int x = 0; x < columns; ++x, to += 3) {
            const int index = from[x];
            if (index == transparent) continue;
            std::memcpy(to, &bgr[3 * index], 3);
        }
    }
    return true;
}

void DrawMetafile(TMappedFileStream& file, const PictureParams& params, TBitmap& picture) {
    // Played from the mapping: only the pages its records lie on are ever read.
    PrepareWhite(picture, params.Width, params.Height);
    try {
        PlayMetafile(file.Bytes(), picture, {0, 0, params.Width, params.Height});
    } catch (const EMetafileDamaged&) {
        throw DecodeFailure(kGenericError);
    }
}

// A run-length coded BMP (8 or 4 bits a pixel, bottom-up rows) drawn straight into 24-bit pixels,
// those the coding skips in the colour of index 0: a file of a few bytes may cover a large picture
// honestly, and the picture is then all it costs.
void DecodeRunLengthBmp(std::span<const uint8_t> file, uint32_t infoSize, TBitmap& picture) {
    const uint8_t* info = file.data() + 14;
    const int64_t width = static_cast<int32_t>(Le32(info + 4));
    const int64_t height = static_cast<int32_t>(Le32(info + 8));
    const int bits = Le16(info + 14);
    const bool fourBits = Le32(info + 16) == 2;
    if (bits != (fourBits ? 4 : 8) || width <= 0 || height <= 0) throw DecodeFailure(kGenericError);
    if (TooLarge(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) throw DecodeFailure(kOutOfMemory);
    const uint32_t maxColours = fourBits ? 16 : 256;
    const uint32_t used = Le32(info + 32);
    const uint32_t colours = used == 0 || used > maxColours ? maxColours : used;
    const uint64_t tableAt = 14 + uint64_t{infoSize};
    const uint64_t bitsAt = Le32(file.data() + 10);
    if (tableAt + 4ull * colours > file.size() || bitsAt > file.size()) throw DecodeFailure(kGenericError);
    std::array<std::array<uint8_t, 3>, 256> table{};
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* entry = file.data() + tableAt + 4ull * i;
        table[i] = {entry[0], entry[1], entry[2]};
    }
    PrepareBgr(picture, static_cast<int>(width), static_cast<int>(height));
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < w; ++x) std::memcpy(row + 3 * x, table[0].data(), 3);
    }
    WalkRunLengths(file.subspan(static_cast<size_t>(bitsAt)), fourBits, w, h, [&](int x, int y, uint8_t index) {
        std::memcpy(picture.ScanLine(h - 1 - y) + 3 * x, table[index].data(), 3);
    });
}

void DecodeBmp(TMappedFileStream& bytes, TBitmap& picture) {
    const std::span<const uint8_t> file = bytes.Bytes();
    // File header, then the information header: size, width, height, planes, bits, compression.
    if (file.size() < 34) throw DecodeFailure(kGenericError);
    const uint32_t infoSize = Le32(file.data() + 14);
    const uint32_t compression = infoSize >= 40 ? Le32(file.data() + 30) : 0;
    if (infoSize >= 40 && compression == 0) {
        try {
            bytes.SetPosition(0);
            picture.LoadFromStream(bytes);
        } catch (const EInvalidGraphic&) {
            throw DecodeFailure(kGenericError);
        } catch (const EStreamError&) {
            throw DecodeFailure(kGenericError);
        }
        return;
    }
    if (infoSize >= 40 && (compression == 1 || compression == 2)) {
        DecodeRunLengthBmp(file, infoSize, picture);
        return;
    }
    // Qt reads rows it does not find as blank ones, so rows of known size must all be there.
    if (compression == 3 || compression == 6) {
        const auto side = [&](size_t at) {
            return static_cast<uint64_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(Le32(file.data() + at)))));
        };
        const uint64_t width = side(18);
        const uint64_t height = side(22);
        const uint64_t stride = (width * Le16(file.data() + 28) + 31) / 32 * 4;
        if (Le32(file.data() + 10) + stride * height > file.size()) throw DecodeFailure(kGenericError);
    }
    DecodeWithQt(file, PictureKind::Bmp, picture);
}

}  // namespace picture_codecs
