#pragma once
// Reading picture files: recognising their kind, probing their size without decoding the pixels,
// and loading their first picture into a 24-bit bitmap on white.
//
// Every failure is an EToolkitError whose text is followed directly by the path: "图像信息获取失败!"
// (probe), "获取图像参数失败!" and "未知的图片类型!" (load), and "Gdiplus Error: " + a status name,
// a line break and the path for decoder failures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Bitmap.h"

enum class PictureKind : uint8_t { Unknown = 0, Bmp, Ico, Wmf, Emf, Png, Tiff, Jpeg, Gif };

// What the parameter reader reports for one picture of a file, read from its header only.
struct PictureParams {
    PictureKind Kind = PictureKind::Unknown;
    int Width = 0;
    int Height = 0;
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
};

// The kind a file's first bytes announce (its extension plays no part).
PictureKind RecognisePictureKind(std::span<const uint8_t> head);

// The parameters of picture imageIndex of a file. Empty when the read is aborted: the file cannot
// be read or its header is damaged. An unrecognised file gives Kind Unknown.
std::optional<PictureParams> ReadPictureParams(const std::string& path, int imageIndex = 0);

struct PictureSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// Width and height of picture imageIndex (the logical screen of a GIF); no pixels are decoded.
// "图像信息获取失败!" + path when the file cannot be read or is of no known kind.
PictureSize ProbePictureSize(const std::string& path, int imageIndex = 0);

// Decodes the first picture of the file into picture, then converts it to pixelFormat. Transparent
// parts become white; a 1-bit single-channel file loads in black and white; a GIF contributes its
// first frame at its place on its logical screen. On failure the picture may be partly filled.
void LoadPicture(const std::string& path, TBitmap& picture, TPixelFormat pixelFormat = TPixelFormat::Bit24);
