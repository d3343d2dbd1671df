// Arbitrary bytes as a picture file: recognised, probed and loaded by the same calls the conversion
// makes (BMP and GIF by our readers, PNG and JPEG through their libraries, ICO and TIFF through Qt,
// metafiles by our player). Failures must be the loader's own; nothing may crash or hang.

#include <cstdint>
#include <cstdlib>

#include "FuzzFile.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "toolkit/Picture.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzz_file::Initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_file::Write(data, size, "picture");
    const auto params = ReadPictureParams(path);
    // Pictures of millions of pixels are decoded at the sanitizers' pace; their limits are tested.
    if (!params || int64_t{params->Width} * params->Height > (int64_t{1} << 22)) return -1;
    try {
        TBitmap picture;
        LoadPicture(path, picture);
        // The kinds whose header is read by the same code that decodes them must come out at the
        // size probed; an icon's directory or a TIFF may disagree with the picture inside, and
        // metafiles and GIFs without a screen size are drawn at their own extent.
        const bool sameReader = params->Kind == PictureKind::Bmp || params->Kind == PictureKind::Png ||
                                params->Kind == PictureKind::Jpeg;
        if (sameReader && (picture.Width() != params->Width || picture.Height() != params->Height)) std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
