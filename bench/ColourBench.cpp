// Colour benchmarks: ours (BM_<Job>) against a peer (BM_<Job>Peer) on the same input.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "platform/Bitmap.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Smooth gradients with texture and sensor-like noise, the way photographs fill the colour cube.
const TBitmap& Photograph() {
    static const TBitmap* photo = [] {
        auto* bitmap = new TBitmap(kWidth, kHeight, TPixelFormat::Bit24);
        std::mt19937 generator(1);
        std::normal_distribution<double> noise(0.0, 6.0);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bitmap->ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const double sky = 1.0 - static_cast<double>(y) / kHeight;
                const double texture = 40.0 * std::sin(x * 0.013) * std::cos(y * 0.021);
                const double base[3] = {90 + 140 * sky + texture, 110 + 90 * sky - texture * 0.5, 60 + 60 * sky + x * 0.05};
                for (int c = 0; c < 3; ++c) {
                    const double v = base[c] + noise(generator);
                    row[x * 3 + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
        }
        return bitmap;
    }();
    return *photo;
}

void BM_HalftoneMap(benchmark::State& state) {
    const TBitmap& photo = Photograph();
    TBitmap warm;  // the palette's lookup table is built once per process, outside the timing
    warm.Assign(photo);
    warm.SetPixelFormat(TPixelFormat::Bit8);
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap bitmap;
        bitmap.Assign(photo);
        state.ResumeTiming();
        bitmap.SetPixelFormat(TPixelFormat::Bit8);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The plain search: every pixel scans all 256 entries for the nearest.
void BM_HalftoneMapPeer(benchmark::State& state) {
    const TBitmap& photo = Photograph();
    const auto entries = HalftonePalette().Entries();
    std::vector<uint8_t> indices(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        uint8_t* out = indices.data();
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = photo.ScanLine(y);
            for (int x = 0; x < kWidth; ++x, row += 3) {
                int best = 0, bestDistance = INT_MAX;
                for (int i = 0; i < 256; ++i) {
                    const int dr = entries[i].Red - row[2], dg = entries[i].Green - row[1], db = entries[i].Blue - row[0];
                    const int d = dr * dr + dg * dg + db * db;
                    if (d < bestDistance) bestDistance = d, best = i;
                }
                *out++ = static_cast<uint8_t>(best);
            }
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_HalftoneMap)->Name("BM_HalftoneMap/1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneMapPeer)->Name("BM_HalftoneMapPeer/1920x1080")->Unit(benchmark::kMillisecond);
