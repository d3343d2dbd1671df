// A bench-only command: loads a picture, fits it into a frame size and saves it as BMP, so that
// whole processes can be timed against other programs doing the same.
//   resize_tool INPUT OUTPUT.bmp WIDTH HEIGHT

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "toolkit/Picture.h"
#include "toolkit/Resize.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT.bmp WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    try {
        TBitmap picture;
        LoadPicture(argv[1], picture, TPixelFormat::Bit24);
        ResizeToFit(picture, std::atoi(argv[3]), std::atoi(argv[4]));
        picture.SaveToFile(argv[2]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
