#pragma once
// The screens a viewer shows, frame by frame, of a GIF read by giflib: each frame drawn over the
// screen the one before left (its transparent pixels leave the screen as it is), then disposed of
// (1 and 0 leave it, 2 clears the frame's area to the background, 3 restores what was there).
// A screen pixel is 0x00RRGGBB, or kBackground. Test-only.

#include <cstdint>
#include <vector>

#include "gif/GiflibOracle.h"

namespace giflib_oracle {

inline constexpr uint32_t kBackground = 0xFF000000u;

inline std::vector<std::vector<uint32_t>> ComposedScreens(const Slurped& gif) {
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<uint32_t> screen(static_cast<size_t>(width) * height, kBackground);
    std::vector<std::vector<uint32_t>> screens;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& desc = image.ImageDesc;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.gif.get(), i, &control);
        const ColorMapObject* table = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        const std::vector<uint32_t> before = screen;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const int index = image.RasterBits[y * desc.Width + x];
                const int sx = desc.Left + x, sy = desc.Top + y;
                if (index == control.TransparentColor || sx >= width || sy >= height) continue;
                const GifColorType c = table->Colors[index];
                screen[static_cast<size_t>(sy) * width + sx] = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
            }
        screens.push_back(screen);
        for (int y = desc.Top; y < desc.Top + desc.Height && y < height; ++y)
            for (int x = desc.Left; x < desc.Left + desc.Width && x < width; ++x) {
                uint32_t& pixel = screen[static_cast<size_t>(y) * width + x];
                if (control.DisposalMode == DISPOSE_BACKGROUND) pixel = kBackground;
                if (control.DisposalMode == DISPOSE_PREVIOUS) pixel = before[static_cast<size_t>(y) * width + x];
            }
    }
    return screens;
}

}  // namespace giflib_oracle
