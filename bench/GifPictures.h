#pragma once
// The pictures the GIF benchmarks code and decode: 8-bit indices of a photograph and of a
// screenshot, 1920 x 1080. Bench-only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_pictures {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Indices = std::vector<uint8_t>;

// A photograph: smooth light and texture under sensor noise, the way a dithered photo spreads
// over its palette.
inline const Indices& Photo() {
    static const Indices pixels = [] {
        Indices result(static_cast<size_t>(kWidth) * kHeight);
        std::mt19937 generator(1);
        std::normal_distribution<double> noise(0.0, 6.0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double sky = 1.0 - static_cast<double>(y) / kHeight;
                const double texture = 40.0 * std::sin(x * 0.013) * std::cos(y * 0.021);
                const double value = 60 + 150 * sky + texture + x * 0.02 + noise(generator);
                result[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
        return result;
    }();
    return pixels;
}

// A screenshot: flat panels and title bars in a few colours, with lines of small glyphs.
inline const Indices& Flat() {
    static const Indices pixels = [] {
        Indices result(static_cast<size_t>(kWidth) * kHeight, 0);
        std::mt19937 generator(2);
        const auto fill = [&](int left, int top, int width, int height, uint8_t colour) {
            for (int y = top; y < std::min(top + height, kHeight); ++y) {
                std::fill_n(result.begin() + static_cast<size_t>(y) * kWidth + left, std::min(width, kWidth - left),
                            colour);
            }
        };
        fill(0, 0, kWidth, kHeight, 7);
        fill(0, 0, kWidth, 40, 3);
        fill(0, kHeight - 48, kWidth, 48, 12);
        for (int window = 0; window < 6; ++window) {
            const int left = 60 + window * 290;
            const int top = 80 + (window % 3) * 120;
            fill(left, top, 520, 640, 15);
            fill(left, top, 520, 28, static_cast<uint8_t>(20 + window));
            // Lines of text: glyphs 7 x 12 pixels on a 9 x 18 grid, each a random pattern of strokes.
            for (int line = 0; line < 30; ++line) {
                const int baseline = top + 40 + line * 18;
                for (int column = 0; column < 55 && generator() % 12 != 0; ++column) {
                    const uint32_t glyph = generator();
                    for (int gy = 0; gy < 12; ++gy) {
                        for (int gx = 0; gx < 7; ++gx) {
                            if ((glyph >> ((gy * 3 + gx) % 32) & 1) == 0 || (gy % 4 == 3)) continue;
                            const int x = left + 8 + column * 9 + gx;
                            const int y = baseline + gy;
                            if (x < kWidth && y < kHeight) result[static_cast<size_t>(y) * kWidth + x] = 1;
                        }
                    }
                }
            }
        }
        return result;
    }();
    return pixels;
}

}  // namespace bench_pictures
