// Arbitrary bytes read as a GIF document: the load may fail, it must never crash, and whatever it
// keeps must be whole. Frames may declare any size: they hold only what their data delivers.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gif/Extensions.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    // A frame holds at most what it declares, and its first and last rows read whole: a buffer
    // shorter than it claims is caught by the address sanitizer. Frames may declare 2^28 pixels
    // they never hold, so nothing reads them all.
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().ItemAt(i);
        const uint32_t pixels = static_cast<uint32_t>(frame.Width()) * static_cast<uint32_t>(frame.Height());
        if (frame.PixelBytes() != 0 && frame.PixelBytes() != pixels) std::abort();
        if (frame.HeldBytes() > frame.PixelBytes()) std::abort();
        if (frame.PixelBytes() == 0) continue;
        std::vector<uint8_t> scratch(static_cast<size_t>(frame.Width()));
        for (const int row : {0, frame.Height() - 1}) {
            const uint8_t* indices = frame.ReadRow(row, scratch.data());
            volatile uint8_t first = indices[0];
            volatile uint8_t last = indices[frame.Width() - 1];
            (void)first;
            (void)last;
        }
    }
    return 0;
}
