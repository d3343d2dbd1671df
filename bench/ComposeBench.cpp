// Frames as a viewer shows them: 60 frames of a 1280 x 720 animation composed onto the screen by
// our composer (BM_ComposeFrames) against giflib's decoded frames composed by a plain loop
// (BM_ComposeFramesPeer). Case "frames": the frames are decoded beforehand; case "file": decoding
// the bytes is part of the work.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/GifPictures.h"
#include "bench/GiflibMemory.h"
#include "gif/Compose.h"
#include "gif/GIFImage.h"
#include "platform/Stream.h"

namespace {

using giflib_memory::WriteToMemory;
using giflib_memory::Cursor;
using giflib_memory::ReadFromMemory;

// The screen size of the written animation; ComposePeer takes its size from the decoded file
// rather than from these constants.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
// kFrames sets how many frames are written and also the count each iteration reports as items
// processed.
constexpr int kFrames = 60;

// An optimised animation: a whole first frame of the photograph, then patches of 640 x 360 that
// move over it, every other one with a transparent index, disposals 1, 2, 3 and 0 in turn.
const std::vector<uint8_t>& AnimationFile() {
    // Built once on first call and kept for the process, so both readers and every iteration
    // decode identical bytes.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> file;
        int error = 0;
        // giflib hands each block it writes to WriteToMemory with &file, so the whole file
        // accumulates in file.
        GifFileType* gif = EGifOpen(&file, WriteToMemory, &error);
        std::vector<GifColorType> colors(256);
        for (int i = 0; i < 256; ++i)
            colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i / 2)};
        ColorMapObject* map = GifMakeMapObject(256, colors.data());
        EGifPutScreenDesc(gif, kScreenWidth, kScreenHeight, 8, 0, map);
        const bench_pictures::Indices& photo = bench_pictures::Photo();
        std::vector<uint8_t> row(kScreenWidth);
        // Frame 0 covers the whole screen; each later frame is 640 x 360 at left = (i * 37) % 640
        // and top = (i * 23) % 360, so frame 20 sits at (100, 100).
        for (int i = 0; i < kFrames; ++i) {
            const int width = i == 0 ? kScreenWidth : 640;
            const int height = i == 0 ? kScreenHeight : 360;
            const int left = i == 0 ? 0 : (i * 37) % (kScreenWidth - width);
            const int top = i == 0 ? 0 : (i * 23) % (kScreenHeight - height);
            // Later frames get disposal i % 4, so frames 1, 2, 3 and 4 get 1, 2, 3 and 0; odd
            // frames mark index 100 as transparent.
            GraphicsControlBlock control{i == 0 ? DISPOSE_DO_NOT : (i % 4), false, 4, i % 2 ? 100 : NO_TRANSPARENT_COLOR};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
            EGifPutImageDesc(gif, left, top, width, height, false, nullptr);
            for (int y = 0; y < height; ++y) {
                // Source rows and columns are shifted by i so that patches differ from frame to
                // frame; at most row 359 + 359 + 59 and column 639 + 59 + 639 are read, inside the
                // 1920 x 1080 photo.
                std::memcpy(row.data(), photo.data() + static_cast<size_t>(top + y + i) * bench_pictures::kWidth + left + i, static_cast<size_t>(width));
                EGifPutLine(gif, row.data(), width);
            }
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        return file;
    }();
    return bytes;
}

std::unique_ptr<TGIFImage> ReadOurs() {
    const std::vector<uint8_t>& bytes = AnimationFile();
    TMemoryStream stream;
    // Write leaves the position at the end, so the stream is rewound before loading; in the "file"
    // case this copy is timed too.
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    auto document = std::make_unique<TGIFImage>();
    document->LoadFromStream(stream);
    return document;
}

void ComposeOurs(TGIFImage& document) {
    // A new composer per call, so each pass starts from the first frame and calls ComposeNext once
    // per frame.
    TFrameComposer composer(document);
    for (int i = 0; i < document.Frames().ItemCount(); ++i) benchmark::DoNotOptimize(composer.ComposeNext().ScanLine(0));
}

void BM_ComposeFrames(benchmark::State& state, bool decode) {
    // With decode false the document is read once before timing and reused; with true every
    // iteration reads it again, and the old document is freed inside the timing.
    std::unique_ptr<TGIFImage> document = decode ? nullptr : ReadOurs();
    for (auto _ : state) {
        if (decode) document = ReadOurs();
        ComposeOurs(*document);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Deleter that lets Slurped close the giflib handle; unique_ptr skips it for a null handle.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Slurped = std::unique_ptr<GifFileType, GifCloser>;

Slurped ReadPeer() {
    Cursor cursor{&AnimationFile(), 0};
    int error = 0;
    Slurped gif(DGifOpen(&cursor, ReadFromMemory, &error));
    DGifSlurp(gif.get());
    // The cursor is local to this function, so the handle is cleared of it before the pointer is
    // returned.
    gif->UserData = nullptr;
    return gif;
}

// The plain loop: RGB screen, white at first; transparency, disposal 2 and 3, clipping.
void ComposePeer(GifFileType* gif) {
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<uint8_t> screen(static_cast<size_t>(width) * height * 3, 255);
    std::vector<uint8_t> saved;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // Defaults for frames that carry no graphics control block.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &control);
        // A frame's local colour map wins over the screen's.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& at = image.ImageDesc;
        // right and bottom clip the frame to the screen; the x loop stops after right - Left
        // columns, while each source row still advances by the frame's full Width.
        const int right = std::min(at.Left + at.Width, width), bottom = std::min(at.Top + at.Height, height);
        // The screen is copied before drawing, so disposal 3 can restore exactly what lay under
        // the frame.
        if (control.DisposalMode == DISPOSE_PREVIOUS) saved = screen;
        for (int y = at.Top; y < bottom; ++y) {
            const GifByteType* indices = image.RasterBits + static_cast<size_t>(y - at.Top) * at.Width;
            uint8_t* out = &screen[(static_cast<size_t>(y) * width + at.Left) * 3];
            for (int x = 0; x < right - at.Left; ++x, out += 3) {
                const int index = indices[x];
                // Transparent pixels leave the screen as the earlier frames left it.
                if (index == control.TransparentColor) continue;
                const GifColorType& colour = map->Colors[index];
                out[0] = colour.Red;
                out[1] = colour.Green;
                out[2] = colour.Blue;
            }
        }
        // This is where the frame counts as shown; its disposal only acts after it.
        benchmark::DoNotOptimize(screen.data());
        for (int y = at.Top; y < bottom; ++y) {
            const size_t start = (static_cast<size_t>(y) * width + at.Left) * 3;
            const size_t bytes = static_cast<size_t>(right - at.Left) * 3;
            // Disposal 2 returns the frame's area to white, the same as the starting screen;
            // disposals 0 and 1 leave the frame drawn.
            if (control.DisposalMode == DISPOSE_BACKGROUND) std::memset(&screen[start], 255, bytes);
            if (control.DisposalMode == DISPOSE_PREVIOUS) std::memcpy(&screen[start], &saved[start], bytes);
        }
    }
}

void BM_ComposeFramesPeer(benchmark::State& state, bool decode) {
    Slurped gif = decode ? nullptr : ReadPeer();
    for (auto _ : state) {
        // Reassigning closes the previous handle through GifCloser, inside the timing.
        if (decode) gif = ReadPeer();
        ComposePeer(gif.get());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ComposeFrames, frames, false)->Name("BM_ComposeFrames/frames")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposeFrames, file, true)->Name("BM_ComposeFrames/file")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposeFramesPeer, frames, false)->Name("BM_ComposeFramesPeer/frames")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposeFramesPeer, file, true)->Name("BM_ComposeFramesPeer/file")->Unit(benchmark::kMillisecond);
