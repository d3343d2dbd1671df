// Colour benchmarks: ours (BM_<Job>) against a peer (BM_<Job>Peer) on the same input.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "colour/ColorReduction.h"
#include "colour/Octree.h"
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

// The photograph as a bitmap of our own: the reduction may convert its source in place (a no-op at
// 24 bits, but the call wants a mutable picture).
TBitmap& PhotographCopy() {
    static TBitmap* copy = [] {
        auto* bitmap = new TBitmap();
        bitmap->Assign(Photograph());
        return bitmap;
    }();
    return *copy;
}

// The octree's framed palette and Floyd-Steinberg through the palette's nearest-entry search.
void BM_ReduceColors(benchmark::State& state) {
    TBitmap& photo = PhotographCopy();
    for (auto _ : state) {
        auto reduced = ReduceBitmapColors(photo, ReduceMode::QuantizedPlusSystem20, DitherKind::FloydSteinberg, 8, {});
        benchmark::DoNotOptimize(reduced->ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Serpentine Floyd-Steinberg with the same arithmetic (error sums divided by 16 after adding 8,
// truncating; values clamped before mapping), every pixel scanning all 256 entries of the same
// palette for the nearest. The palette is given: only the mapping is timed.
std::vector<uint8_t> PeerFloydSteinberg(const TBitmap& photo, const TPalette& palette) {
    const auto entries = palette.Entries();
    std::vector<uint8_t> indices(static_cast<size_t>(kWidth) * kHeight);
    // Per channel, this row's and the next row's error sums, one margin cell on each side.
    std::vector<int> thisRow(static_cast<size_t>(kWidth + 2) * 3), nextRow(thisRow.size());
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = photo.ScanLine(y);
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        for (int i = 0; i < kWidth; ++i) {
            const int x = forward ? i : kWidth - 1 - i;
            int v[3];
            for (int c = 0; c < 3; ++c) {
                const int sum = thisRow[static_cast<size_t>(x + 1) * 3 + c];
                v[c] = std::clamp(row[x * 3 + 2 - c] + (sum + 8) / 16, 0, 255);  // red, green, blue
            }
            int best = 0, bestDistance = INT_MAX;
            for (int e = 0; e < static_cast<int>(entries.size()); ++e) {
                const int dr = entries[e].Red - v[0], dg = entries[e].Green - v[1], db = entries[e].Blue - v[2];
                const int d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) bestDistance = d, best = e;
            }
            indices[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(best);
            const int chosen[3] = {entries[best].Red, entries[best].Green, entries[best].Blue};
            for (int c = 0; c < 3; ++c) {
                const int error = v[c] - chosen[c];
                thisRow[static_cast<size_t>(x + 1 + step) * 3 + c] += 7 * error;
                nextRow[static_cast<size_t>(x + 1 - step) * 3 + c] += 3 * error;
                nextRow[static_cast<size_t>(x + 1) * 3 + c] += 5 * error;
                nextRow[static_cast<size_t>(x + 1 + step) * 3 + c] += error;
            }
        }
        std::swap(thisRow, nextRow);
        std::fill(nextRow.begin(), nextRow.end(), 0);
    }
    return indices;
}

void BM_ReduceColorsPeer(benchmark::State& state) {
    TBitmap& photo = PhotographCopy();
    const TPalette palette = MakeOptimizedPalette(photo, 256, 8, true);
    // Both sides must do the same job: the peer's indices are ours.
    const auto ours = ReduceBitmapColors(photo, ReduceMode::QuantizedPlusSystem20, DitherKind::FloydSteinberg, 8, {});
    const std::vector<uint8_t> theirs = PeerFloydSteinberg(photo, palette);
    for (int y = 0; y < kHeight; ++y) {
        if (std::memcmp(ours->ScanLine(y), &theirs[static_cast<size_t>(y) * kWidth], kWidth) != 0) {
            state.SkipWithError("the peer's pixels differ from ours");
            return;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(PeerFloydSteinberg(photo, palette).data());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_ReduceColors)->Name("BM_ReduceColors/quantized-floyd")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceColorsPeer)->Name("BM_ReduceColorsPeer/quantized-floyd")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneMap)->Name("BM_HalftoneMap/1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneMapPeer)->Name("BM_HalftoneMapPeer/1920x1080")->Unit(benchmark::kMillisecond);
