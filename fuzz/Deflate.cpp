// Arbitrary bytes through the PNG writer's deflater and back through zlib's inflater: the result
// must be the input. The first two bytes choose the likely distances.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/Deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t likely[] = {size_t{data[0]} % 8 + 1, size_t{data[1]} * 131};
    const std::vector<uint8_t> input(data + 2, data + size);
    const std::vector<uint8_t> stream = ZlibCompress(input, likely);
    std::vector<uint8_t> output(input.size() + 1);
    uLongf outputSize = output.size();
    if (uncompress(output.data(), &outputSize, stream.data(), stream.size()) != Z_OK) std::abort();
    output.resize(outputSize);
    if (output != input) std::abort();
    return 0;
}
