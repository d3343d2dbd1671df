// GIF benchmarks: our encoder (BM_<Job>) against giflib's (BM_<Job>Peer) on the same indices.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "bench/GifPictures.h"
#include "bench/GiflibMemory.h"
#include "gif/LzwEncoder.h"
#include "platform/Stream.h"

namespace {

using giflib_memory::WriteToMemory;

using namespace bench_pictures;

void BM_LzwEncode(benchmark::State& state, const Indices& (*picture)()) {
    const Indices& pixels = picture();
    TMemoryStream stream;
    for (auto _ : state) {
        // Emptying the stream means every iteration codes into an empty stream, so Size afterwards
        // is one file's coded length.
        stream.SetSize(0);
        // A fresh encoder each iteration, so whatever setup it does is timed.
        TLZWEncoder encoder;
        encoder.Encode(stream, 8, 256, pixels.data(), false, kHeight, kWidth);
        benchmark::DoNotOptimize(stream.Memory());
    }
    // Throughput counts input index bytes, 1920 x 1080 per iteration, not coded bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
    // "coded" is the size from the last iteration, the same in each since the input never changes.
    state.counters["coded"] = static_cast<double>(stream.Size());
}

// giflib's encoder over the same indices: screen, image descriptor, then the image row by row.
void BM_LzwEncodePeer(benchmark::State& state, const Indices& (*picture)()) {
    const Indices& pixels = picture();
    std::vector<GifColorType> colours(256);
    // Entry i is (i, i, 0); only the indices go through LZW, so these colours do not change the
    // coded image data.
    for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), 0};
    std::vector<uint8_t> output;
    std::vector<GifPixelType> row(kWidth);
    for (auto _ : state) {
        output.clear();
        int error = 0;
        GifFileType* gif = EGifOpen(&output, WriteToMemory, &error);
        // The map is built and freed in every iteration, so giflib's setup cost is timed as ours
        // is.
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        // ok short-circuits: once a call fails no further rows are written, but the file is still
        // closed and the map freed.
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
    // output holds the last iteration's file, whose size includes the header and colour table
    // giflib writes around the image data.
    state.counters["coded"] = static_cast<double>(output.size());
}

BENCHMARK_CAPTURE(BM_LzwEncode, photo, Photo)->Name("BM_LzwEncode/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncode, flat, Flat)->Name("BM_LzwEncode/flat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncodePeer, photo, Photo)->Name("BM_LzwEncodePeer/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncodePeer, flat, Flat)->Name("BM_LzwEncodePeer/flat")->Unit(benchmark::kMillisecond);


// Lossy coding against lossless on the same indices, over a palette of greys in index order (so
// that near indices are near colours, as in the photograph's): the ratio of their times is the
// cost of the option, "coded" what it saves.
std::vector<TRgb> Greys() {
    std::vector<TRgb> table(256);
    // Entry i is grey (i, i, i), so the distance between indices equals the distance between
    // colours.
    for (int i = 0; i < 256; ++i) table[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return table;
}

void EncodeAt(benchmark::State& state, const Indices& pixels, int lossy) {
    const std::vector<TRgb> table = Greys();
    TMemoryStream stream;
    for (auto _ : state) {
        stream.SetSize(0);
        TLZWEncoder encoder;
        // A lossy value of 0 gives the lossless run, the baseline the lossy cases are compared
        // with.
        encoder.SetLossy(lossy, table, -1);
        encoder.Encode(stream, 8, 256, pixels.data(), false, kHeight, kWidth);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
    state.counters["coded"] = static_cast<double>(stream.Size());
}

void BM_EncodeLossless(benchmark::State& state, const Indices& (*picture)()) { EncodeAt(state, picture(), 0); }
void BM_EncodeLossy(benchmark::State& state, const Indices& (*picture)()) {
    // state.range(0) takes the Arg values 20, 40 and 80 registered below, one run each.
    EncodeAt(state, picture(), static_cast<int>(state.range(0)));
}

BENCHMARK_CAPTURE(BM_EncodeLossless, photo, Photo)->Name("BM_EncodeLossless/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLossless, flat, Flat)->Name("BM_EncodeLossless/flat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLossy, photo, Photo)->Name("BM_EncodeLossy/photo")->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLossy, flat, Flat)->Name("BM_EncodeLossy/flat")->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
