#pragma once
// GIFs written by giflib, for checking the reader against files it did not write itself.
// Test-only.

#include <gif_lib.h>

#include <vector>

#include "gif/GifBuilder.h"

namespace test_support {

struct GiflibFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
    int LocalColors = 0;  // a power of two, or 0 for none
    Bytes Pixels;         // rows top first
};

namespace detail {

inline int WriteToMemory(GifFileType* gif, const GifByteType* source, int count) {
    auto* bytes = static_cast<Bytes*>(gif->UserData);
    bytes->insert(bytes->end(), source, source + count);
    return count;
}

inline ColorMapObject* MakeMap(int count) {
    if (count == 0) return nullptr;
    std::vector<GifColorType> colors(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 7};
    return GifMakeMapObject(count, colors.data());
}

}  // namespace detail

// giflib's own screen, tables and LZW coding; globalColors 0 writes no global table.
inline Bytes EncodeWithGiflib(int width, int height, int globalColors, const std::vector<GiflibFrame>& frames) {
    Bytes bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, detail::WriteToMemory, &error);
    if (!gif) return {};
    std::vector<ColorMapObject*> maps{detail::MakeMap(globalColors)};
    EGifPutScreenDesc(gif, width, height, 8, 0, maps.back());
    for (const GiflibFrame& frame : frames) {
        maps.push_back(detail::MakeMap(frame.LocalColors));
        EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, frame.Interlaced, maps.back());
        // giflib takes the rows in the order they are stored.
        Bytes stored = frame.Interlaced ? GifBuilder::InterlacedRows(frame.Pixels, frame.Width, frame.Height)
                                        : frame.Pixels;
        for (int row = 0; row < frame.Height; ++row)
            EGifPutLine(gif, stored.data() + static_cast<size_t>(row) * static_cast<size_t>(frame.Width), frame.Width);
    }
    EGifCloseFile(gif, &error);
    for (ColorMapObject* map : maps)
        if (map) GifFreeMapObject(map);
    return bytes;
}

}  // namespace test_support
