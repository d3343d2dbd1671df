#include "toolkit/Picture.h"

#include <QImageReader>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/MetafileRecords.h"
#include "platform/MappedFile.h"
#include "platform/Stream.h"
#include "toolkit/Errors.h"
#include "toolkit/PictureCodecs.h"
#include "toolkit/TiffMessages.h"

using namespace picture_codecs;

namespace {

constexpr const char* kProbeFailed = "图像信息获取失败!";
constexpr const char* kParamsFailed = "获取图像参数失败!";
constexpr const char* kUnknownKind = "未知的图片类型!";
constexpr const char* kIndexTooLarge = "文件中图片序号不能大于或等于";
constexpr const char* kLineBreak = "\r\n";

// Enough for every signature and for the fixed headers read here (the EMF header is 88 bytes).
constexpr size_t kHeadBytes = 128;

// A readable regular file: directories, devices and pipes are refused so that nothing blocks or
// reads without end.
class PictureFile {
public:
    // Only regular files open: a pipe would block and a folder holds no picture.
    explicit PictureFile(const std::string& path) {
        try {
            m_Stream = std::make_unique<TMappedFileStream>(path);
        } catch (const EStreamError&) {
            m_Stream.reset();
        }
    }
    bool IsOpen() const { return m_Stream != nullptr; }
    int64_t Size() const { return m_Stream ? static_cast<int64_t>(m_Stream->Bytes().size()) : 0; }

    // Reads up to count bytes at offset; returns how many were read.
    size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) {
        const std::span<const uint8_t> bytes = m_Stream->Bytes();
        if (offset < 0 || static_cast<uint64_t>(offset) >= bytes.size()) return 0;
        const size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        // Cut short by another program meanwhile: what was read in its place is not the file.
        return m_Stream->Changed() ? 0 : n;
    }

private:
    std::unique_ptr<TMappedFileStream> m_Stream;
};

PictureParams Params(PictureKind kind, int64_t width, int64_t height, int bits, int samples) {
    return {kind, static_cast<int>(width), static_cast<int>(height), bits, samples};
}

bool Positive(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
}

std::optional<PictureParams> PngParams(std::span<const uint8_t> head, int index) {
    // Signature, then the IHDR chunk: length, type, width, height, bit depth, colour type.
    if (index != 0 || head.size() < 33 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const int64_t width = GetBig32(head.data() + 16);
    const int64_t height = GetBig32(head.data() + 20);
    const int depth = head[24];
    const int colourType = head[25];
    int samples = 0;
    switch (colourType) {
    case 0: samples = 1; break;  // gray
    case 2: samples = 3; break;  // RGB
    case 3: samples = 1; break;  // palette
    case 4: samples = 2; break;  // gray and alpha
    case 6: samples = 4; break;  // RGB and alpha
    default: return std::nullopt;
    }
    const bool depthValid = depth == 8 || depth == 16 || ((colourType == 0 || colourType == 3) && depth <= 4 &&
                                                          (depth & (depth - 1)) == 0 && depth > 0);
    if (!depthValid || (colourType == 3 && depth == 16) || !Positive(width, height)) return std::nullopt;
    return Params(PictureKind::Png, width, height, depth, samples);
}

bool IsStartOfFrame(int marker) {
    // SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureParams> JpegParams(PictureFile& file, int index) {
    if (index != 0) return std::nullopt;
    int64_t position = 2;
    uint8_t bytes[8];
    while (position + 4 <= file.Size()) {
        if (file.ReadAt(position, bytes, 2) != 2 || bytes[0] != 0xFF) return std::nullopt;
        const int marker = bytes[1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++position;
            continue;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
        if (file.ReadAt(position + 2, bytes, 8) < 2) return std::nullopt;
        const int length = GetBig16(bytes);
        if (length < 2) return std::nullopt;
        if (IsStartOfFrame(marker)) {
            // Length, precision, height, width, components.
            if (length < 8 || file.ReadAt(position + 2, bytes, 8) != 8) return std::nullopt;
            const int64_t height = GetBig16(bytes + 3);
            const int64_t width = GetBig16(bytes + 5);
            if (!Positive(width, height)) return std::nullopt;  // a height given later (DNL) is not supported
            return Params(PictureKind::Jpeg, width, height, bytes[2], bytes[7]);
        }
        position += 2 + length;
    }
    return std::nullopt;
}

// The extent of the first frame (left + width, top + height), found by passing over the blocks
// before it as the reader does: zero bytes before the frame's first block are passed over, one
// after its extensions ends it without an image. 0 x 0 when the file ends or strays first.
std::pair<int64_t, int64_t> GifFirstFrameExtent(PictureFile& file, uint8_t screenFlags) {
    int64_t position = 13 + ((screenFlags & 0x80) ? 3 * (int64_t{2} << (screenFlags & 0x07)) : 0);
    uint8_t bytes[9];
    bool extensions = false;
    while (file.ReadAt(position, bytes, 1) == 1) {
        if (bytes[0] == 0 && !extensions) {
            ++position;
            continue;
        }
        if (bytes[0] == 0x2C) {
            if (file.ReadAt(position + 1, bytes, 8) != 8) break;
            return {GetLittle16(bytes) + GetLittle16(bytes + 4), GetLittle16(bytes + 2) + GetLittle16(bytes + 6)};
        }
        if (bytes[0] != 0x21) break;
        extensions = true;
        // An extension: its label, then data sub-blocks up to an empty one.
        position += 2;
        for (;;) {
            if (file.ReadAt(position, bytes, 1) != 1) return {0, 0};
            position += 1 + bytes[0];
            if (bytes[0] == 0) break;
        }
    }
    return {0, 0};
}

std::optional<PictureParams> GifParams(PictureFile& file, std::span<const uint8_t> head) {
    // Signature and version, then the logical screen: width, height, flags.
    if (head.size() < 13) return std::nullopt;
    int64_t width = GetLittle16(head.data() + 6);
    int64_t height = GetLittle16(head.data() + 8);
    const uint8_t flags = head[10];
    const int bits = (flags & 0x80) ? (flags & 0x07) + 1 : 8;
    // A screen without a size takes the first frame's extent, as the picture does when loaded.
    if (width == 0 || height == 0) std::tie(width, height) = GifFirstFrameExtent(file, flags);
    return Params(PictureKind::Gif, width, height, bits, 1);
}

std::optional<PictureParams> BmpParams(std::span<const uint8_t> head, int index) {
    // File header (14 bytes), then the information header whose size tells its layout.
    if (index != 0 || head.size() < 26) return std::nullopt;
    const uint32_t infoSize = GetLittle32(head.data() + 14);
    int64_t width = 0;
    int64_t height = 0;
    int bitCount = 0;
    if (infoSize == 12) {
        width = GetLittle16(head.data() + 18);
        height = GetLittle16(head.data() + 20);
        bitCount = GetLittle16(head.data() + 24);
    } else if (infoSize >= 40 && head.size() >= 34) {
        width = static_cast<int32_t>(GetLittle32(head.data() + 18));
        height = static_cast<int32_t>(GetLittle32(head.data() + 22));  // negative: rows top-down
        bitCount = GetLittle16(head.data() + 28);
    } else {
        return std::nullopt;
    }
    height = height < 0 ? -height : height;
    if (!Positive(width, height)) return std::nullopt;
    switch (bitCount) {
    case 1: case 4: case 8: return Params(PictureKind::Bmp, width, height, bitCount, 1);
    case 16: case 24: return Params(PictureKind::Bmp, width, height, 8, 3);
    case 32: return Params(PictureKind::Bmp, width, height, 8, 4);
    case 0: return Params(PictureKind::Bmp, width, height, 8, 3);  // embedded JPEG or PNG; decoding decides
    default: return std::nullopt;
    }
}

std::optional<PictureParams> QtParams(const std::string& path, PictureKind kind, int index) {
    if (kind == PictureKind::Tiff) SilenceTiffMessages();
    QImageReader reader(QString::fromStdString(path), kind == PictureKind::Ico ? "ico" : "tiff");
    if (index != 0 && !reader.jumpToImage(index)) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    const QImage::Format format = reader.imageFormat();
    const bool mono = format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    return Params(kind, size.width(), size.height(), mono ? 1 : 8, mono ? 1 : 3);
}

// Pixels at 96 per inch of a length given in units per inch.
int64_t ToPixels(int64_t length, int64_t unitsPerInch) {
    return (std::abs(length) * 96 + unitsPerInch / 2) / unitsPerInch;
}

std::optional<PictureParams> WmfParams(PictureFile& file, std::span<const uint8_t> head) {
    if (GetLittle32(head.data()) == 0x9AC6CDD7) {
        // Placeable header: key, handle, bounding box (left, top, right, bottom), units per inch.
        if (head.size() < 22) return std::nullopt;
        if (PlaceableChecksum(head.first<20>()) != GetLittle16(head.data() + 20)) return std::nullopt;
        const auto box = [&](size_t at) { return static_cast<int16_t>(GetLittle16(head.data() + at)); };
        const int64_t unitsPerInch = GetLittle16(head.data() + 14);
        if (unitsPerInch == 0) return std::nullopt;
        const int64_t width = ToPixels(int64_t{box(10)} - box(6), unitsPerInch);
        const int64_t height = ToPixels(int64_t{box(12)} - box(8), unitsPerInch);
        if (!Positive(width, height)) return std::nullopt;
        return Params(PictureKind::Wmf, width, height, 8, 3);
    }
    // A bare metafile names its size only in its records: the window extent, in logical units.
    int64_t position = 18;
    uint8_t record[10];
    while (position + 6 <= file.Size()) {
        if (file.ReadAt(position, record, sizeof record) < 6) return std::nullopt;
        const int64_t words = GetLittle32(record);
        const int function = GetLittle16(record + 4);
        if (words < 3 || function == 0) return std::nullopt;
        if (function == 0x020C) {  // SetWindowExt: height, then width
            const int64_t height = std::abs(static_cast<int16_t>(GetLittle16(record + 6)));
            const int64_t width = std::abs(static_cast<int16_t>(GetLittle16(record + 8)));
            if (!Positive(width, height)) return std::nullopt;
            return Params(PictureKind::Wmf, width, height, 8, 3);
        }
        position += words * 2;
    }
    return std::nullopt;
}

std::optional<PictureParams> EmfParams(std::span<const uint8_t> head) {
    // Header record: type, size, bounds in device pixels, frame in 0.01 mm, signature.
    if (head.size() < 88) return std::nullopt;
    const auto at = [&](size_t offset) { return static_cast<int64_t>(static_cast<int32_t>(GetLittle32(head.data() + offset))); };
    int64_t width = ToPixels(at(32) - at(24), 2540);
    int64_t height = ToPixels(at(36) - at(28), 2540);
    if (!Positive(width, height)) {
        width = at(16) - at(8) + 1;
        height = at(20) - at(12) + 1;
    }
    if (!Positive(width, height)) return std::nullopt;
    return Params(PictureKind::Emf, width, height, 8, 3);
}

[[noreturn]] void Fail(const char* message, const std::string& path) { throw EToolkitError(message + path); }

[[noreturn]] void FailDecoding(const std::string& status, const std::string& path) {
    throw EToolkitError("Gdiplus Error: " + status + kLineBreak + path);
}

// A two-colour picture drawn in black and white: the darker of its two colours becomes black and
// the lighter white, so that two dark colours (or two light ones) do not both take the same one
// and the picture vanish. Any other picture takes the nearest of black and white, pixel by pixel.
void ToBlackAndWhite(TBitmap& picture) {
    std::array<uint32_t, 2> colours{};
    int found = 0;
    const auto key = [](const uint8_t* bgr) { return uint32_t{bgr[0]} | uint32_t{bgr[1]} << 8 | uint32_t{bgr[2]} << 16; };
    for (int y = 0; y < picture.Height() && found <= 2; ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            const uint32_t colour = key(row + 3 * x);
            if ((found > 0 && colour == colours[0]) || (found > 1 && colour == colours[1])) continue;
            if (++found > 2) break;
            colours[static_cast<size_t>(found - 1)] = colour;
        }
    }
    if (found != 2) {
        picture.SetPixelFormat(TPixelFormat::Bit1);
        return;
    }
    // Rec. 601 lightness, in whole numbers.
    const auto lightness = [](uint32_t c) { return 114 * (c & 0xFF) + 587 * ((c >> 8) & 0xFF) + 299 * (c >> 16); };
    const uint32_t dark = lightness(colours[0]) <= lightness(colours[1]) ? colours[0] : colours[1];
    for (int y = 0; y < picture.Height(); ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            const uint8_t value = key(row + 3 * x) == dark ? 0 : 255;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
        }
    }
    picture.SetPixelFormat(TPixelFormat::Bit1);
}

// The file's bytes through a read-only mapping: what a decoder never reads is never loaded.
std::unique_ptr<TMappedFileStream> MapFile(const std::string& path) {
    try {
        return std::make_unique<TMappedFileStream>(path);
    } catch (const EStreamError&) {
        throw DecodeFailure(kFileNotFound);
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Read through a buffer large enough that the decoders' small requests cost no system call each.
FileHandle OpenForDecoding(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) throw DecodeFailure(kFileNotFound);
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    return file;
}

}  // namespace

PictureKind RecognisePictureKind(std::span<const uint8_t> head) {
    const auto starts = [&](std::initializer_list<uint8_t> signature) {
        return head.size() >= signature.size() && std::equal(signature.begin(), signature.end(), head.begin());
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return PictureKind::Png;
    if (starts({0xFF, 0xD8, 0xFF})) return PictureKind::Jpeg;
    if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) return PictureKind::Gif;
    if (starts({'B', 'M'}) && head.size() >= 18) return PictureKind::Bmp;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) || starts({'M', 'M', 0, 43}))
        return PictureKind::Tiff;
    if (starts({0, 0, 1, 0}) && head.size() >= 6 && GetLittle16(head.data() + 4) > 0) return PictureKind::Ico;
    if (starts({0xD7, 0xCD, 0xC6, 0x9A})) return PictureKind::Wmf;
    if (head.size() >= 18) {
        // A bare metafile header: type (memory or disk), header size 9 words, version 1.0 or 3.0.
        const uint16_t type = GetLittle16(head.data());
        const uint16_t version = GetLittle16(head.data() + 4);
        if ((type == 1 || type == 2) && GetLittle16(head.data() + 2) == 9 && (version == 0x0100 || version == 0x0300))
            return PictureKind::Wmf;
    }
    if (head.size() >= 44 && GetLittle32(head.data()) == 1 && GetLittle32(head.data() + 40) == 0x464D4520) return PictureKind::Emf;
    return PictureKind::Unknown;
}

std::optional<PictureParams> ReadPictureParams(const std::string& path, int imageIndex) {
    PictureFile file(path);
    if (!file.IsOpen() || imageIndex < 0) return std::nullopt;
    std::array<uint8_t, kHeadBytes> buffer{};
    const size_t count = file.ReadAt(0, buffer.data(), buffer.size());
    const std::span<const uint8_t> head(buffer.data(), count);
    switch (RecognisePictureKind(head)) {
    case PictureKind::Unknown: return PictureParams{};
    case PictureKind::Png: return PngParams(head, imageIndex);
    case PictureKind::Jpeg: return JpegParams(file, imageIndex);
    case PictureKind::Gif: return GifParams(file, head);  // every frame shares the logical screen
    case PictureKind::Bmp: return BmpParams(head, imageIndex);
    case PictureKind::Ico: return QtParams(path, PictureKind::Ico, imageIndex);
    case PictureKind::Tiff: return QtParams(path, PictureKind::Tiff, imageIndex);
    case PictureKind::Wmf: return imageIndex == 0 ? WmfParams(file, head) : std::nullopt;
    case PictureKind::Emf: return imageIndex == 0 ? EmfParams(head) : std::nullopt;
    }
    return std::nullopt;
}

PictureSize ProbePictureSize(const std::string& path, int imageIndex) {
    const auto params = ReadPictureParams(path, imageIndex);
    if (!params || params->Kind == PictureKind::Unknown) Fail(kProbeFailed, path);
    return {params->Width, params->Height};
}

void LoadPicture(const std::string& path, TBitmap& picture, TPixelFormat pixelFormat) {
    // The picture is emptied on an early failure; a decoder reuses its pixels when they fit.
    const auto params = ReadPictureParams(path, 0);
    if (!params || params->Kind == PictureKind::Unknown) picture.SetSize(0, 0);
    if (!params) Fail(kParamsFailed, path);
    if (params->Kind == PictureKind::Unknown) Fail(kUnknownKind, path);
    if (static_cast<int64_t>(params->Width) * params->Height > kMaxPicturePixels) {
        picture.SetSize(0, 0);
        FailDecoding(kOutOfMemory, path);
    }
    const bool blackWhite = params->BitsPerSample == 1 && params->SamplesPerPixel == 1;

    std::unique_ptr<TMappedFileStream> bytes;
    try {
        switch (params->Kind) {
        case PictureKind::Png:
            DecodePng(OpenForDecoding(path).get(), picture);
            break;
        case PictureKind::Jpeg:
            DecodeJpeg(OpenForDecoding(path).get(), picture);
            break;
        case PictureKind::Gif:
            bytes = MapFile(path);
            if (!DrawGifFirstFrame(*bytes, picture, params->Width, params->Height))
                throw EToolkitError(std::string(kIndexTooLarge) + "0" + kLineBreak + path);
            break;
        case PictureKind::Bmp:
            bytes = MapFile(path);
            RaiseQtAllocationLimit();
            DecodeBmp(*bytes, picture);
            break;
        case PictureKind::Ico:
        case PictureKind::Tiff:
            bytes = MapFile(path);
            RaiseQtAllocationLimit();
            DecodeWithQt(bytes->Bytes(), params->Kind, picture);
            break;
        case PictureKind::Wmf:
        case PictureKind::Emf:
            bytes = MapFile(path);
            DrawMetafile(*bytes, *params, picture);
            break;
        case PictureKind::Unknown:
            break;
        }
        if (bytes) bytes->CheckUnchanged();
    } catch (const DecodeFailure& failure) {
        if (bytes) bytes->CheckUnchanged();  // the decoder failed on what stood in for the file
        FailDecoding(failure.Status(), path);
    } catch (const EOutOfMemory&) {
        if (bytes) bytes->CheckUnchanged();
        FailDecoding(kOutOfMemory, path);
    }
    // Decoders may leave the file's own depth; a 1-bit picture's colours become black and white
    // only through true colour, whatever its colour table says.
    picture.SetPixelFormat(TPixelFormat::Bit24);
    if (blackWhite) ToBlackAndWhite(picture);
    picture.SetPixelFormat(pixelFormat);
}
