// A bench-only command: the flicker of a GIF against the pictures it was made from, the share of
// pixels that stay the same from one picture to the next but change on the GIF's screen as a
// viewer composes it (in percent; "n/a" when no pixel stays).
//   gif_flicker OUT.gif PICTURE...

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "gif/GiflibCompose.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.gif PICTURE...\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const giflib_oracle::Slurped gif = giflib_oracle::Slurp(bytes);
    if (!gif) {
        std::fprintf(stderr, "giflib cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::vector<uint32_t>> screens = giflib_oracle::ComposedScreens(gif);
    const int pictures = argc - 2;
    if (static_cast<int>(screens.size()) != pictures) {
        std::fprintf(stderr, "%s has %zu frames for %d pictures\n", argv[1], screens.size(), pictures);
        return 1;
    }
    int64_t still = 0, flickering = 0;
    QImage previous;
    for (int i = 0; i < pictures; ++i) {
        const QImage picture = QImage(QString::fromLocal8Bit(argv[2 + i])).convertToFormat(QImage::Format_RGB32);
        if (picture.width() != gif->SWidth || picture.height() != gif->SHeight) {
            std::fprintf(stderr, "%s is not %d x %d\n", argv[2 + i], gif->SWidth, gif->SHeight);
            return 1;
        }
        if (i > 0) {
            for (int y = 0; y < picture.height(); ++y) {
                const auto* now = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                const auto* before = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
                const uint32_t* shown = screens[i].data() + static_cast<size_t>(y) * gif->SWidth;
                const uint32_t* shownBefore = screens[i - 1].data() + static_cast<size_t>(y) * gif->SWidth;
                for (int x = 0; x < picture.width(); ++x) {
                    if (now[x] != before[x]) continue;
                    ++still;
                    flickering += shown[x] != shownBefore[x];
                }
            }
        }
        previous = picture;
    }
    if (still == 0) std::printf("n/a\n");
    else std::printf("%.3f\n", 100.0 * static_cast<double>(flickering) / static_cast<double>(still));
    return 0;
}
