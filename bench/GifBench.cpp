// GIF benchmarks: our encoder (BM_<Job>) against giflib's (BM_<Job>Peer) on the same indices.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gif/Encoders.h"
#include "platform/Stream.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Indices = std::vector<uint8_t>;

// An 8-bit picture of a photograph: smooth light and texture under sensor noise, the way a
// dithered photo spreads over its palette.
const Indices& Photo() {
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
const Indices& Flat() {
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

void BM_LzwEncode(benchmark::State& state, const Indices& (*picture)()) {
    const Indices& pixels = picture();
    TMemoryStream stream;
    for (auto _ : state) {
        stream.SetSize(0);
        TLZWEncoder encoder;
        encoder.Encode(stream, 8, 256, pixels.data(), false, kHeight, kWidth);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
    state.counters["coded"] = static_cast<double>(stream.Size());
}

int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* target = static_cast<std::vector<uint8_t>*>(gif->UserData);
    target->insert(target->end(), bytes, bytes + count);
    return count;
}

// giflib's encoder over the same indices: screen, image descriptor, then the image row by row.
void BM_LzwEncodePeer(benchmark::State& state, const Indices& (*picture)()) {
    const Indices& pixels = picture();
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), 0};
    std::vector<uint8_t> output;
    std::vector<GifPixelType> row(kWidth);
    for (auto _ : state) {
        output.clear();
        int error = 0;
        GifFileType* gif = EGifOpen(&output, WriteToMemory, &error);
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        bool ok = gif != nullptr && map != nullptr &&
                  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
                  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < kHeight; ++y) {
            // giflib takes a writable row.
            std::memcpy(row.data(), pixels.data() + static_cast<size_t>(y) * kWidth, kWidth);
            ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
        }
        if (gif != nullptr) EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        if (!ok) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
    state.counters["coded"] = static_cast<double>(output.size());
}

BENCHMARK_CAPTURE(BM_LzwEncode, photo, Photo)->Name("BM_LzwEncode/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncode, flat, Flat)->Name("BM_LzwEncode/flat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncodePeer, photo, Photo)->Name("BM_LzwEncodePeer/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncodePeer, flat, Flat)->Name("BM_LzwEncodePeer/flat")->Unit(benchmark::kMillisecond);

}  // namespace
