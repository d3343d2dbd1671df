// Bench-only: writes an animated GIF the way the conversion run makes one (24-bit pictures reduced
// to the halftone palette, one frame each), so that whole-process timings have an input made by
// our own code. A scene of light, texture and moving shapes under a photograph's sensor noise,
// different in every frame.
//   make_gif OUT.gif [FRAMES] [WIDTH] [HEIGHT] [NOISE]   (NOISE: the grain's standard deviation, 6)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>

#include "gif/Animation.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

namespace {

uint8_t Clamp(double value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

void DrawScene(TBitmap& picture, int frame, double grainDeviation) {
    std::mt19937 generator(static_cast<unsigned>(frame) + 1);
    std::normal_distribution<double> noise(0.0, grainDeviation > 0 ? grainDeviation : 1.0);
    const int width = picture.Width();
    const int height = picture.Height();
    const double t = frame * 0.1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.ScanLine(y);
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            // Sky to ground light with a slow ripple of texture.
            double red = 40 + 170 * u + 25 * std::sin(x * 0.05 + t) * std::cos(y * 0.03);
            double green = 60 + 120 * (1 - v) + 20 * std::sin((x + y) * 0.02 - t);
            double blue = 200 - 150 * v + 15 * std::cos(x * 0.011 + y * 0.017 + t);
            // Three discs moving across the scene.
            for (int disc = 0; disc < 3; ++disc) {
                const double cx = width * (0.2 + 0.3 * disc) + width * 0.15 * std::sin(t + disc);
                const double cy = height * 0.5 + height * 0.3 * std::cos(t * 1.3 + disc * 2);
                const double r = height * (0.12 + 0.04 * disc);
                const double dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < r * r) {
                    const double shade = 1 - std::sqrt(dx * dx + dy * dy) / r * 0.5;
                    red = (disc == 0 ? 230 : 60) * shade;
                    green = (disc == 1 ? 220 : 90) * shade;
                    blue = (disc == 2 ? 240 : 50) * shade;
                }
            }
            const double grain = grainDeviation > 0 ? noise(generator) : 0.0;
            row[x * 3] = Clamp(blue + grain);
            row[x * 3 + 1] = Clamp(green + grain);
            row[x * 3 + 2] = Clamp(red + grain);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: make_gif OUT.gif [FRAMES] [WIDTH] [HEIGHT] [NOISE]\n", stderr);
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 60;
    const int width = argc > 3 ? std::atoi(argv[3]) : 1280;
    const int height = argc > 4 ? std::atoi(argv[4]) : 720;
    const double grainDeviation = argc > 5 ? std::atof(argv[5]) : 6.0;
    try {
        TGIFAnimation animation;
        animation.BeginAnimation(true);
        for (int i = 0; i < frames; ++i) {
            TBitmap picture(width, height, TPixelFormat::Bit24);
            DrawScene(picture, i, grainDeviation);
            picture.SetPixelFormat(TPixelFormat::Bit8);
            animation.AppendFrame(picture, false, 100, 0, 0, false);
        }
        animation.FinishAnimation()->SaveToFile(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
