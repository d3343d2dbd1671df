// A bench-only command: writes the halftone palette as a 16 x 16 PNG, entry i at (i mod 16, i div 16),
// so that other programs can map pictures to the colours the conversion run uses.
//   halftone_png OUTPUT.png

#include <QImage>

#include <cstdio>

#include "platform/Palette.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const TPalette& palette = HalftonePalette();
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(Qt::black);
    for (int i = 0; i < palette.Count(); ++i) {
        const TPaletteEntry& entry = palette.Entry(i);
        image.setPixel(i % 16, i / 16, qRgb(entry.Red, entry.Green, entry.Blue));
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
