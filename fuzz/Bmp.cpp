// Arbitrary bytes to the platform's own BMP reader, from memory.

#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Width and height of the information header: skip pictures the sanitizers would crawl over.
    if (size >= 26) {
        const auto side = [&](size_t at) {
            const int32_t value = static_cast<int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                                       (static_cast<uint32_t>(data[at + 3]) << 24));
            return value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
        };
        if (side(18) * side(22) > (int64_t{1} << 22)) return -1;
    }
    TMemoryStream stream;
    stream.Write(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    try {
        TBitmap picture;
        picture.LoadFromStream(stream);
    } catch (const Exception&) {
    }
    return 0;
}
