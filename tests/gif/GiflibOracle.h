#pragma once
// giflib as an independent reader of the files the tests write: DGifSlurp on bytes in memory.
// Test-only; giflib never reaches the product.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace giflib_oracle {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// A slurped file: true when giflib read it whole; error holds giflib's code otherwise.
struct Slurped {
    std::unique_ptr<GifFileType, GifCloser> gif;
    int error = 0;
    bool ok = false;

    explicit operator bool() const { return ok; }
    GifFileType* operator->() const { return gif.get(); }
    // The indices of frame i, rows top first (giflib puts interlaced rows in their places).
    std::vector<uint8_t> Raster(int i) const {
        const SavedImage& image = gif->SavedImages[i];
        const size_t count = static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
        if (!image.RasterBits) return {};
        return {image.RasterBits, image.RasterBits + count};
    }
};

namespace detail {
struct Cursor {
    const std::vector<uint8_t>* bytes;
    size_t next;
};
inline int Read(GifFileType* gif, GifByteType* target, int count) {
    auto* cursor = static_cast<Cursor*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), cursor->bytes->size() - cursor->next);
    std::memcpy(target, cursor->bytes->data() + cursor->next, n);
    cursor->next += n;
    return static_cast<int>(n);
}
}  // namespace detail

inline Slurped Slurp(const std::vector<uint8_t>& bytes) {
    Slurped result;
    detail::Cursor cursor{&bytes, 0};
    int error = 0;
    result.gif.reset(DGifOpen(&cursor, detail::Read, &error));
    if (!result.gif) {
        result.error = error;
        return result;
    }
    result.ok = DGifSlurp(result.gif.get()) == GIF_OK;
    result.error = result.gif->Error;
    // The cursor lives on this stack frame only.
    result.gif->UserData = nullptr;
    return result;
}

inline int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* target = static_cast<std::vector<uint8_t>*>(gif->UserData);
    target->insert(target->end(), bytes, bytes + count);
    return count;
}

// The image data (code size byte, sub-blocks, terminator) giflib's encoder writes for one frame
// with a global table of 2^bitDepth entries; empty when giflib fails.
inline std::vector<uint8_t> GiflibImageData(const std::vector<uint8_t>& pixels, int width, int height, int bitDepth) {
    std::vector<uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToMemory, &error);
    if (gif == nullptr) return {};
    const int entries = 1 << bitDepth;
    std::vector<GifColorType> colours(static_cast<size_t>(entries));
    ColorMapObject* map = GifMakeMapObject(entries, colours.data());
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, bitDepth, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, width, row.begin());
        ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    const size_t start = 6 + 7 + 3 * static_cast<size_t>(entries) + 10;
    if (!ok || file.size() < start + 1) return {};
    return {file.begin() + static_cast<ptrdiff_t>(start), file.end() - 1};  // without the trailer
}

}  // namespace giflib_oracle
