// GIF decoding: whole files read from memory by our reader (BM_GifDecode) against giflib's
// DGifSlurp (BM_GifDecodePeer) on the same bytes. The files are written by giflib.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "bench/GifPictures.h"
#include "bench/GiflibMemory.h"
#include "gif/Extensions.h"
#include "platform/Stream.h"

namespace {

using giflib_memory::WriteToMemory;
using giflib_memory::Cursor;
using giflib_memory::ReadFromMemory;

using bench_pictures::Indices;

// One encoded file together with the total pixel count of all its frames.
struct GifFile {
    std::vector<uint8_t> Bytes;
    // Pixels sets items processed, so rates are pixels per second for pictures, and blocks per
    // second for the ManyBlocks files.
    int64_t Pixels = 0;
};

// frames are width x height windows of picture, each placed at (left, top) of picture.
GifFile Encode(const Indices& picture, int width, int height, const std::vector<std::pair<int, int>>& windows) {
    GifFile file;
    int error = 0;
    // giflib passes each written block to WriteToMemory, which collects it in file.Bytes.
    GifFileType* gif = EGifOpen(&file.Bytes, WriteToMemory, &error);
    std::vector<GifColorType> colors(256);
    // Entry i is (i, i, 255 - i).
    for (int i = 0; i < 256; ++i) colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i)};
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (const auto& [left, top] : windows) {
        // Every frame is a full-screen image at (0, 0); the window pair only picks where its rows
        // are copied from in picture.
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y) {
            // Each window must lie inside the 1920 x 1080 picture: rows top to top + height - 1
            // and columns left to left + width - 1 are read.
            std::memcpy(row.data(), picture.data() + static_cast<size_t>(top + y) * bench_pictures::kWidth + left,
                        row.size());
            EGifPutLine(gif, row.data(), width);
        }
        // For Anim60File, 60 frames of 1280 x 720 add up to 55,296,000.
        file.Pixels += static_cast<int64_t>(width) * height;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

const GifFile& PhotoFile() {
    // A static local builds each file once, on first use, outside any timed loop.
    static const GifFile file = Encode(bench_pictures::Photo(), bench_pictures::kWidth, bench_pictures::kHeight, {{0, 0}});
    return file;
}

const GifFile& FlatFile() {
    static const GifFile file = Encode(bench_pictures::Flat(), bench_pictures::kWidth, bench_pictures::kHeight, {{0, 0}});
    return file;
}

// 60 frames of 1280 x 720 panning across the photograph.
const GifFile& Anim60File() {
    static const GifFile file = [] {
        std::vector<std::pair<int, int>> windows;
        // Window i starts at (10i, 6i); the last one, (590, 354), ends at column 1869 and row
        // 1073, inside the picture.
        for (int i = 0; i < 60; ++i) windows.emplace_back(i * 10, i * 6);
        return Encode(bench_pictures::Photo(), 1280, 720, windows);
    }();
    return file;
}

void BM_GifDecode(benchmark::State& state, const GifFile& (*file)()) {
    const GifFile& gif = file();
    TMemoryStream stream;
    // Filled once; each iteration only rewinds, so copying the bytes is not timed.
    stream.Write(gif.Bytes.data(), static_cast<int64_t>(gif.Bytes.size()));
    for (auto _ : state) {
        stream.SetPosition(0);
        // A new document per iteration, so its construction, load and destruction are all timed.
        TGIFImage document;
        document.LoadFromStream(stream);
        // Reading the first frame's pixels keeps the load from being optimised away; every file
        // here has at least one frame.
        benchmark::DoNotOptimize(document.Frames().ItemAt(0)->Pixels());
    }
    state.SetItemsProcessed(state.iterations() * gif.Pixels);
}

void BM_GifDecodePeer(benchmark::State& state, const GifFile& (*file)()) {
    const GifFile& gif = file();
    for (auto _ : state) {
        // The cursor holds the bytes and an offset of 0, so every iteration reads from the start.
        Cursor cursor{&gif.Bytes, 0};
        int error = 0;
        GifFileType* decoder = DGifOpen(&cursor, ReadFromMemory, &error);
        if (DGifSlurp(decoder) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(decoder->SavedImages[0].RasterBits);
        // Closing frees what DGifSlurp allocated, inside the timing as our document's destruction
        // is.
        DGifCloseFile(decoder, &error);
    }
    state.SetItemsProcessed(state.iterations() * gif.Pixels);
}

// Files of many small blocks: 300000 one-letter comments before one pixel (giflib refuses empty
// ones), or 80000 frames of one pixel.
GifFile ManyBlocks(bool frames) {
    // A one-pixel screen followed by count copies of one block, a closing frame for the comments
    // case and a final byte, built once through the callers' statics.
    const uint8_t screen[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const uint8_t comment[] = {0x21, 0xFE, 0x01, 'x', 0x00};
    const uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00};
    GifFile file;
    file.Bytes.assign(std::begin(screen), std::end(screen));
    // count gives 80000 frames or 300000 comments; it is stored as Pixels, so items processed
    // count blocks.
    const int count = frames ? 80000 : 300000;
    for (int i = 0; i < count; ++i) {
        if (frames) file.Bytes.insert(file.Bytes.end(), std::begin(frame), std::end(frame));
        else file.Bytes.insert(file.Bytes.end(), std::begin(comment), std::end(comment));
    }
    // The comments file still ends with its single frame after all the comments.
    if (!frames) file.Bytes.insert(file.Bytes.end(), std::begin(frame), std::end(frame));
    file.Bytes.push_back(0x3B);
    file.Pixels = count;
    return file;
}

const GifFile& CommentsFile() {
    static const GifFile file = ManyBlocks(false);
    return file;
}

const GifFile& TinyFramesFile() {
    static const GifFile file = ManyBlocks(true);
    return file;
}

}  // namespace

// Each case names the file function whose static bytes both readers use.
BENCHMARK_CAPTURE(BM_GifDecode, photo, PhotoFile)->Name("BM_GifDecode/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecode, flat, FlatFile)->Name("BM_GifDecode/flat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecode, anim60, Anim60File)->Name("BM_GifDecode/anim60")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecodePeer, photo, PhotoFile)->Name("BM_GifDecodePeer/photo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecodePeer, flat, FlatFile)->Name("BM_GifDecodePeer/flat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecodePeer, anim60, Anim60File)->Name("BM_GifDecodePeer/anim60")->Unit(benchmark::kMillisecond);
// Reading is linear in the number of blocks: the same reads on files of many tiny blocks.
BENCHMARK_CAPTURE(BM_GifDecode, comments, CommentsFile)->Name("BM_ReadManyBlocks/comments")->Unit(benchmark::kMillisecond);
// The ManyBlocks files run through the same two benchmarks under their own names.
BENCHMARK_CAPTURE(BM_GifDecode, frames, TinyFramesFile)->Name("BM_ReadManyBlocks/frames")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecodePeer, comments, CommentsFile)->Name("BM_ReadManyBlocksPeer/comments")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifDecodePeer, frames, TinyFramesFile)->Name("BM_ReadManyBlocksPeer/frames")->Unit(benchmark::kMillisecond);
