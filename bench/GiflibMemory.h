#pragma once
// giflib's reader and writer on bytes in memory, for the peers of the GIF benchmarks.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace giflib_memory {

// EGifOpen's output function: UserData is the std::vector<uint8_t> the bytes are appended to.
inline int WriteToMemory(GifFileType* gif, const GifByteType* source, int count) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), source, source + count);
    return count;
}

// DGifOpen's input: UserData is a Cursor over the bytes.
struct Cursor {
    const std::vector<uint8_t>* Bytes;
    size_t Next;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* target, int count) {
    auto* cursor = static_cast<Cursor*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), cursor->Bytes->size() - cursor->Next);
    std::memcpy(target, cursor->Bytes->data() + cursor->Next, n);
    cursor->Next += n;
    return static_cast<int>(n);
}

}  // namespace giflib_memory
