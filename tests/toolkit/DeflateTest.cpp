// The PNG writer's deflater: every stream inflated by zlib (an independent reader) back to its
// input, the Huffman code lengths, the stored fallback byte for byte, and that repeats are found.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Random.h"
#include "toolkit/Deflate.h"
#include "toolkit/DeflateBlocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Inflate(const Bytes& stream, size_t expectedSize) {
    Bytes out(expectedSize + 1);
    uLongf size = out.size();
    const int result = uncompress(out.data(), &size, stream.data(), stream.size());
    EXPECT_EQ(result, Z_OK);
    out.resize(result == Z_OK ? size : 0);
    return out;
}

Bytes RandomBytes(size_t count, int values, uint32_t seed) {
    Bytes bytes = test_support::RandomBytes(count, seed);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(byte % values);
    return bytes;
}

Bytes Repeated(const Bytes& part, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Rows of a picture in PNG order: filter byte 0, then red, green, blue.
Bytes PictureRows(size_t width, size_t height, uint32_t seed) {
    const Bytes noise = test_support::RandomBytes(width * height, seed);
    Bytes rows;
    for (size_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (size_t x = 0; x < width; ++x) {
            const bool flat = (x / 40 + y / 30) % 2 == 0;
            const uint8_t level = flat ? 51 : static_cast<uint8_t>(51 * (noise[y * width + x] & 1));
            rows.insert(rows.end(), {level, 170, static_cast<uint8_t>(255 - level)});
        }
    }
    return rows;
}

TEST(Deflate, EveryInputInflatesBackToItself) {
    struct Case {
        std::string Name;
        Bytes Data;
        std::vector<size_t> Likely;
    };
    const Bytes text = [] {
        const std::string line = "the quick brown fox jumps over the lazy dog; ";
        Bytes bytes;
        for (int i = 0; i < 500; ++i) bytes.insert(bytes.end(), line.begin(), line.begin() + (i % line.size()) + 1);
        return bytes;
    }();
    Bytes farCopy = RandomBytes(32768, 4, 3);  // its copy sits exactly one window back
    farCopy.insert(farCopy.end(), farCopy.begin(), farCopy.begin() + 5000);
    Bytes beyondWindow = RandomBytes(32769, 4, 4);  // one byte too far back for a match
    beyondWindow.insert(beyondWindow.end(), beyondWindow.begin(), beyondWindow.begin() + 5000);
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte", {42}, {}},
        {"fifteen bytes", Bytes(15, 7), {}},
        {"sixteen bytes", Bytes(16, 7), {}},
        {"seventeen bytes", Bytes(17, 7), {1}},
        {"one long run", Bytes(1 << 20, 0), {}},
        {"random, stored", RandomBytes(200000, 256, 1), {}},
        {"four values, many blocks", RandomBytes(300000, 4, 2), {}},
        {"period three", Repeated({1, 2, 3}, 10000), {3}},
        {"period 301", Repeated(RandomBytes(301, 256, 5), 300), {}},
        {"text", text, {}},
        {"copy one window back", farCopy, {}},
        {"copy beyond the window", beyondWindow, {}},
        {"picture rows", PictureRows(333, 120, 6), {3, 1000}},
        {"likely distances unusable", PictureRows(20, 5, 7), {0, 3, 61, 40000, 1 << 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes stream = ZlibCompress(c.Data, c.Likely);
        ASSERT_GE(stream.size(), 6u);
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ(stream[1], 0x9C);
        EXPECT_EQ(Inflate(stream, c.Data.size()), c.Data);
        // Never much more than the data stored as it is.
        EXPECT_LE(stream.size(), c.Data.size() + c.Data.size() / 1000 + 64);
    }
}

TEST(Deflate, EmptyDataIsOneEmptyStoredBlock) {
    const Bytes expected = {
        0x78, 0x9C,                    // zlib header
        0x01,                          // final, stored
        0x00, 0x00, 0xFF, 0xFF,        // length 0 and its complement
        0x00, 0x00, 0x00, 0x01,        // Adler-32 of nothing
    };
    EXPECT_EQ(ZlibCompress({}, {}), expected);
}

TEST(Deflate, RepeatsWithinTheWindowCostAlmostNothing) {
    // Two values, so that short keys crowd together; the copy 20000 bytes back must still be found.
    const Bytes part = RandomBytes(20000, 2, 8);
    const size_t once = ZlibCompress(part, {}).size();
    const size_t twice = ZlibCompress(Repeated(part, 2), {}).size();
    // About 78 matches of 258 bytes, two to three bytes each, and a block's codes.
    EXPECT_LE(twice, once + once / 10);
    // The same for picture rows whose pixel above repeats: far fewer bytes than the noise in them.
    const Bytes rows = Repeated(PictureRows(200, 1, 9), 50);
    EXPECT_LT(ZlibCompress(rows, std::vector<size_t>{3, 601}).size(), 400u);
}

TEST(Deflate, CodeLengthsAreCompleteOptimalAndLimited) {
    struct Case {
        std::string Name;
        std::vector<uint32_t> Frequencies;
        int Limit;
        std::vector<uint8_t> Expected;  // empty: only the limit and completeness are checked
    };
    std::vector<uint32_t> fibonacci = {1, 1};
    while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
    const Case cases[] = {
        {"none used", {0, 0, 0}, 15, {0, 0, 0}},
        {"one used gets a partner", {0, 0, 9}, 15, {1, 0, 1}},
        {"symbol 0 alone", {5, 0, 0}, 15, {1, 1, 0}},
        {"two", {3, 0, 1}, 15, {1, 0, 1}},
        {"skewed", {1, 1, 2, 4}, 15, {3, 3, 2, 1}},
        {"equal", {5, 5, 5, 5}, 15, {2, 2, 2, 2}},
        {"fibonacci within 15", fibonacci, 15, {}},
        {"fibonacci within 7", std::vector<uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> lengths(c.Frequencies.size());
        deflater::BuildCodeLengths(c.Frequencies, c.Limit, lengths);
        if (!c.Expected.empty()) {
            EXPECT_EQ(lengths, c.Expected);
        }
        double kraft = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            EXPECT_LE(lengths[i], c.Limit);
            if (c.Frequencies[i] != 0) {
                EXPECT_NE(lengths[i], 0);
            }
            if (lengths[i] != 0) kraft += 1.0 / (1u << lengths[i]);
        }
        if (std::any_of(c.Frequencies.begin(), c.Frequencies.end(), [](uint32_t f) { return f != 0; })) {
            EXPECT_DOUBLE_EQ(kraft, 1.0);
        }
    }
}

TEST(Deflate, Adler32MatchesZlibAcrossItsModuloRuns) {
    const Bytes data = RandomBytes(20000, 256, 10);
    for (size_t size : {size_t{0}, size_t{1}, size_t{5551}, size_t{5552}, size_t{5553}, size_t{20000}}) {
        SCOPED_TRACE(size);
        const uint32_t expected = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(size)));
        EXPECT_EQ(deflater::Adler32(std::span<const uint8_t>(data.data(), size)), expected);
    }
    EXPECT_EQ(deflater::Adler32(Bytes(100000, 0xFF)), static_cast<uint32_t>(adler32(1, Bytes(100000, 0xFF).data(), 100000)));
}

}  // namespace
