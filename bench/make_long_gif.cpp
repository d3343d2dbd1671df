// Bench-only: writes a long, honest GIF of the kind a screen recording gives: a desktop of flat
// colours with a still window and a moving one holding text-like lines, whose last line of
// "typing" grows in every frame. Full frames repeat the whole screen; with --sub every frame after the first holds
// only the rectangle that changed, as optimisers write them. Every frame's codes are kept instead
// of its pixels as soon as it is made, so the file can be far larger in pixels than in memory.
//   make_long_gif OUT.gif FRAMES WIDTH HEIGHT [--sub]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "gif/Extensions.h"
#include "gif/GIFImage.h"

namespace {

constexpr int kColours = 64;

// One row of the screen at frame t: a desktop band, two windows of "text", one moving.
void DrawRow(uint8_t* row, int y, int x0, int width, int screenWidth, int screenHeight, int t) {
    const uint8_t desktop = static_cast<uint8_t>(1 + (y * 6 / std::max(screenHeight, 1)));
    std::fill(row, row + width, desktop);
    const auto window = [&](int left, int top, int w, int h, uint8_t paper, uint8_t ink, int seed) {
        if (y < top || y >= top + h) return;
        const int line = (y - top) / 18;
        const bool titleBar = y - top < 24;
        const bool textRow = !titleBar && ink != paper && (y - top) % 18 >= 6 && (y - top) % 18 < 14;
        for (int x = std::max(left, x0); x < std::min(left + w, x0 + width); ++x) {
            uint8_t colour = titleBar ? static_cast<uint8_t>(20 + seed % 8) : paper;
            if (textRow) {
                // Words of "glyphs": a hash of line and column decides ink or paper.
                const int column = (x - left) / 8;
                const unsigned h = static_cast<unsigned>(line * 7919 + column * 104729 + seed * 31) * 2654435761u;
                const bool space = (h >> 28) < 3;
                if (!space && ((h >> ((x - left) % 8 + 8)) & 1) && (x - left) % 8 != 7) colour = ink;
                // The last line is being typed: it grows with t.
                if (line == static_cast<int>(h % 3) + 10 && column * 4 > t % 400) colour = paper;
            }
            row[x - x0] = colour;
        }
    };
    window(screenWidth / 12, screenHeight / 10, screenWidth / 2, screenHeight * 2 / 3, 62, 62, 1);
    const int travel = std::max(screenWidth / 3, 1);
    const int left = screenWidth / 3 + (t * 7) % travel;
    const int top = screenHeight / 4 + (t * 3) % std::max(screenHeight / 3, 1);
    window(left, top, screenWidth / 4, screenHeight / 4, 60, 40, 2 + t / 50);
}

// The rectangle around what moves between frame t - 1 and t: the moving window then and now.
void ChangedArea(int screenWidth, int screenHeight, int t, int& left, int& top, int& width, int& height) {
    const auto at = [&](int f, int& l, int& tp) {
        l = screenWidth / 3 + (f * 7) % std::max(screenWidth / 3, 1);
        tp = screenHeight / 4 + (f * 3) % std::max(screenHeight / 3, 1);
    };
    int l0 = 0, t0 = 0, l1 = 0, t1 = 0;
    at(t - 1, l0, t0);
    at(t, l1, t1);
    left = std::min(l0, l1);
    top = std::min(t0, t1);
    width = std::min(std::max(l0, l1) + screenWidth / 4, screenWidth) - left;
    height = std::min(std::max(t0, t1) + screenHeight / 4, screenHeight) - top;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("Usage: make_long_gif OUT.gif FRAMES WIDTH HEIGHT [--sub]\n", stderr);
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    const int screenWidth = std::atoi(argv[3]);
    const int screenHeight = std::atoi(argv[4]);
    const bool sub = argc > 5 && std::strcmp(argv[5], "--sub") == 0;
    try {
        TGIFImage document;
        for (int c = 0; c < kColours; ++c)
            document.GlobalMap().Append(MakeColor(static_cast<uint8_t>(c * 4), static_cast<uint8_t>(255 - c * 3),
                                                  static_cast<uint8_t>((c * 37) % 256)));
        for (int t = 0; t < frames; ++t) {
            int left = 0, top = 0, width = screenWidth, height = screenHeight;
            if (sub && t > 0) ChangedArea(screenWidth, screenHeight, t, left, top, width, height);
            auto frame = std::make_unique<TGIFSubImage>(&document);
            frame->Place(left, top, width, height);
            for (int y = 0; y < height; ++y)
                DrawRow(frame->RowPointer(y), top + y, left, width, screenWidth, screenHeight, t);
            auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
            control->SetDelayHundredths(10);
            frame->ExtList().Append(std::move(control));
            if (t == 0) {
                auto loop = std::make_unique<TGIFAppExtNSLoop>(*frame);
                frame->ExtList().Append(std::move(loop));
            }
            TGIFSubImage& added = *frame;
            document.AddFrame(std::move(frame));
            added.ReleasePixelsForWriting();
        }
        document.SaveToFile(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
