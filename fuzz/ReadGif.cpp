// Arbitrary bytes read as a GIF document: the load may fail, it must never crash, and whatever it
// keeps must be whole.

#include <cstdint>
#include <cstdlib>

#include "gif/Extensions.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Frames of millions of pixels are filled and decoded at the sanitizers' pace, which slows the
// search to a crawl. Any ',' followed by such a size makes the input one to skip; the size limits
// themselves are covered by test_gif.
bool MayHoldAHugeFrame(const uint8_t* data, size_t size) {
    constexpr uint32_t kLargest = 1u << 20;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0x2C) continue;
        const uint32_t width = data[i + 5] | (data[i + 6] << 8);
        const uint32_t height = data[i + 7] | (data[i + 8] << 8);
        if (width * height > kLargest) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (MayHoldAHugeFrame(data, size)) return -1;
    TMemoryStream stream;
    stream.Write(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    TGIFImage document;
    document.WarningHandler = [](TObject&, int, const std::string&) {};
    try {
        document.LoadFromStream(stream);
    } catch (const Exception&) {
        // A failed load keeps the frames read before the failure; they are checked below.
    }
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().ItemAt(i);
        const uint32_t pixels = static_cast<uint32_t>(frame.Width()) * static_cast<uint32_t>(frame.Height());
        if (frame.PixelBytes() != (frame.Pixels() ? pixels : 0)) std::abort();
        // The last byte is read so that a buffer shorter than it claims is caught by the address
        // sanitizer; reading all of a frame that may hold 256 MB would slow the search down.
        if (frame.PixelBytes() > 0) {
            volatile uint8_t last = frame.Pixels()[frame.PixelBytes() - 1];
            (void)last;
        }
    }
    return 0;
}
