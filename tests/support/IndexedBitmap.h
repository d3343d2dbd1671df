#pragma once
// Indexed test pictures built from a colour table and raw row bytes or pixel indices.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Palette.h"
#include "platform/Types.h"

namespace test_support {

inline TPalette PaletteOf(const std::vector<TColor>& colors) {
    std::vector<TPaletteEntry> entries;
    for (const TColor color : colors) entries.push_back({RedOf(color), GreenOf(color), BlueOf(color), 0});
    return TPalette(entries);
}

// A picture of format with the colour table colors whose rows start with the given bytes.
inline std::unique_ptr<TBitmap> BitmapFromRows(int width, TPixelFormat format, const std::vector<TColor>& colors,
                                               const std::vector<std::vector<uint8_t>>& rows) {
    auto bitmap = std::make_unique<TBitmap>(width, static_cast<int>(rows.size()), format);
    bitmap->SetPalette(PaletteOf(colors));
    for (size_t y = 0; y < rows.size(); ++y) std::memcpy(bitmap->ScanLine(static_cast<int>(y)), rows[y].data(), rows[y].size());
    return bitmap;
}

// An 8-bit picture with the colour table colors and one index per pixel, rows top first.
inline std::unique_ptr<TBitmap> Bitmap8(int width, const std::vector<TColor>& colors, const std::vector<uint8_t>& indices) {
    std::vector<std::vector<uint8_t>> rows;
    for (size_t at = 0; at < indices.size(); at += static_cast<size_t>(width))
        rows.emplace_back(indices.begin() + static_cast<ptrdiff_t>(at), indices.begin() + static_cast<ptrdiff_t>(at + width));
    return BitmapFromRows(width, TPixelFormat::Bit8, colors, rows);
}

// count distinct colours whose red, green and blue bytes differ, none of them black or white.
inline std::vector<TColor> DistinctColors(int count) {
    std::vector<TColor> colors;
    for (int i = 0; i < count; ++i)
        colors.push_back(MakeColor(static_cast<uint8_t>(i), static_cast<uint8_t>(1 + i / 2), static_cast<uint8_t>(254 - i / 3)));
    return colors;
}

}  // namespace test_support
