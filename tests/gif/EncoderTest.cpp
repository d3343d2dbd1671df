// The LZW and RLE encoders: exact code streams on small frames, code widths and clears traced the
// way a decoder reads them, and every kind of frame read back by giflib to the indices written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/GiflibOracle.h"
#include "gif/LzwEncoder.h"
#include "gif/RleEncoder.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the requested encoder and returns one frame's image data exactly as written: the code
// size byte, the sub-blocks and, when coding finishes, the terminator. Encode takes height before
// width, unlike this helper's parameters.
Bytes EncodeFrame(CodingKind coding, int bitDepth, int colorLimit, const Bytes& pixels, int width, int height,
                  bool interlaced = false) {
    TMemoryStream stream;
    std::unique_ptr<TGIFEncoder> encoder;
    if (coding == CodingKind::Rle) {
        encoder = std::make_unique<TRLEEncoder>();
    } else {
        encoder = std::make_unique<TLZWEncoder>();
    }
    // An empty frame passes null instead of whatever data() returns for an empty vector, so the
    // encoder sees no pixel buffer at all.
    encoder->Encode(stream, bitDepth, colorLimit, pixels.empty() ? nullptr : pixels.data(), interlaced, height, width);
    return stream.Bytes();
}

// The image data of one frame: code size byte, sub-blocks, terminator.
struct ImageData {
    int minCodeSize = 0;
    Bytes codeStream;         // the sub-blocks joined
    std::vector<int> blocks;  // length of every sub-block
    bool terminated = false;  // ended by a 0x00 length byte
};

// Walks the length-prefixed sub-blocks after the code size byte. If the data ends without a zero
// length byte, terminated stays false; the bad-pixel test relies on this to see a stream cut off
// mid-frame.
ImageData Unblock(const Bytes& data) {
    ImageData result;
    result.minCodeSize = data.at(0);
    size_t at = 1;
    while (at < data.size()) {
        const int length = data[at++];
        if (length == 0) {
            result.terminated = true;
            // Nothing may follow the terminator, because the helpers below treat these bytes as a
            // whole frame's image data.
            EXPECT_EQ(at, data.size()) << "bytes after the terminator";
            break;
        }
        EXPECT_LE(at + length, data.size()) << "sub-block runs past the end";
        result.blocks.push_back(length);
        // The copy is clamped to the bytes present, so a sub-block that claims more than remains
        // is reported by the check above instead of reading past the buffer.
        result.codeStream.insert(result.codeStream.end(), data.begin() + at,
                                 data.begin() + std::min(data.size(), at + length));
        at += length;
    }
    return result;
}

// Codes as a decoder reads them: after a clear, every code but the first adds a table entry, and
// the width grows when the next free entry reaches the next power of two (12 bits at most).
struct TracedCode {
    int code;
    int width;
};

// Reads codes least significant bit first, the GIF bit order. For example, the OnePixel1Bit case
// has code bytes 0x44 0x01. The low three bits of 0x44 give 4 (the clear), the next three give 0,
// and bits 6 and 7 of 0x44 with bit 0 of 0x01 give 5 (the end code).
std::vector<TracedCode> TraceCodes(const Bytes& data) {
    const ImageData image = Unblock(data);
    const int clear = 1 << image.minCodeSize;
    int width = image.minCodeSize + 1;
    int nextFree = clear + 2;
    bool first = true;
    std::vector<TracedCode> codes;
    uint64_t bucket = 0;
    int held = 0;
    size_t at = 0;
    for (;;) {
        // The bucket never holds more than width + 7 bits, at most 19, so 64 bits cannot overflow.
        while (held < width && at < image.codeStream.size()) {
            bucket |= static_cast<uint64_t>(image.codeStream[at++]) << held;
            held += 8;
        }
        // Fewer bits left than one code are the padding of the last byte. The trace also stops
        // here if a stream has no end code.
        if (held < width) break;
        const int code = static_cast<int>(bucket & ((1u << width) - 1));
        bucket >>= width;
        held -= width;
        codes.push_back({code, width});
        if (code == clear) {
            width = image.minCodeSize + 1;
            nextFree = clear + 2;
            first = true;
            continue;
        }
        if (code == clear + 1) break;
        // The code right after a clear adds no entry because the decoder has no previous string
        // yet. In FourZeros2Bit, code 0 leaves nextFree at 6, code 6 makes it 7, and the second 0
        // makes it 8, so the end code is read at 4 bits. Growth stops at 4096 entries and 12 bits,
        // when the table is full.
        if (!first && nextFree < 4096) ++nextFree;
        first = false;
        if (nextFree == (1 << width) && width < 12) ++width;
    }
    return codes;
}

// A minimal file around one frame's image data: a global table of 2^bitDepth greys.
Bytes WrapFrame(const Bytes& imageData, int bitDepth, int width, int height, bool interlaced) {
    const int depth = std::max(bitDepth, 1);
    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
    const auto le16 = [&](int value) {
        file.push_back(static_cast<uint8_t>(value));
        file.push_back(static_cast<uint8_t>(value >> 8));
    };
    le16(width);
    le16(height);
    // Shifts bind tighter than |, so this is 0x80 (global table present) with colour resolution
    // and table size both set to depth - 1. For example, depth 8 gives 0xF7 and a 256-entry table.
    file.push_back(static_cast<uint8_t>(0x80 | (depth - 1) << 4 | (depth - 1)));
    file.push_back(0);
    file.push_back(0);
    for (int i = 0; i < (1 << depth); ++i) {
        // The greys spread evenly from 0 to 255. For example, depth 2 gives 0, 85, 170 and 255.
        const auto grey = static_cast<uint8_t>(i * 255 / ((1 << depth) - 1));
        file.insert(file.end(), {grey, grey, grey});
    }
    file.push_back(0x2C);
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    // 0x40 is the interlace flag of the image descriptor. No local colour table is declared, so
    // the global table applies.
    file.push_back(interlaced ? 0x40 : 0x00);
    file.insert(file.end(), imageData.begin(), imageData.end());
    file.push_back(0x3B);
    return file;
}

// ---------------------------------------------------------------------------------------------
// Exact streams

struct ExactCase {
    const char* name;
    CodingKind coding;
    int bitDepth;
    Bytes pixels;
    int width;
    int height;
    Bytes expected;
};

// Each expected value holds the code size byte, one sub-block length, the code bytes and the 0x00
// terminator. For a single pixel, the RLE encoder writes the same bytes as LZW.
const ExactCase kExactCases[] = {
    // Codes 256, 0, 257 at 9 bits.
    {"OnePixel8Bit", CodingKind::Lzw, 8, {0}, 1, 1, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
    // A 1-bit table still codes with minimum code size 2: codes 4, 0, 5 at 3 bits.
    {"OnePixel1Bit", CodingKind::Lzw, 1, {0}, 1, 1, {0x02, 0x02, 0x44, 0x01, 0x00}},
    // Codes 4, 0, 6, 0 at 3 bits; the end code 5 at 4 bits, as the decoder's table reached 8.
    {"FourZeros2Bit", CodingKind::Lzw, 2, {0, 0, 0, 0}, 4, 1, {0x02, 0x02, 0x84, 0x51, 0x00}},
    // Without pixels only the end code is coded.
    {"NoPixels8Bit", CodingKind::Lzw, 8, {}, 0, 0, {0x08, 0x02, 0x01, 0x01, 0x00}},
    {"OnePixelRle", CodingKind::Rle, 8, {0}, 1, 1, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
};

class ExactStream : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactStream, WritesTheseBytes) {
    const ExactCase& c = GetParam();
    // The colour limit is the full table, 2^bitDepth, so every pixel in these cases is in range.
    EXPECT_EQ(EncodeFrame(c.coding, c.bitDepth, 1 << c.bitDepth, c.pixels, c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Encoder, ExactStream, testing::ValuesIn(kExactCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, FirstCodesAreClearAtStartWidth) {
    for (int depth = 1; depth <= 8; ++depth) {
        // Ten zero pixels at every depth from 1 to 8. The expected minimum code size is max(depth,
        // 2), as a 1-bit table still codes with size 2.
        const Bytes data = EncodeFrame(CodingKind::Lzw, depth, 1 << depth, Bytes(10, 0), 10, 1);
        const int minCodeSize = std::max(depth, 2);
        EXPECT_EQ(data[0], minCodeSize) << depth;
        const auto codes = TraceCodes(data);
        // The trace needs at least a clear, one data code and the end code.
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front().code, 1 << minCodeSize) << depth;
        EXPECT_EQ(codes.front().width, minCodeSize + 1) << depth;
        EXPECT_EQ(codes.back().code, (1 << minCodeSize) + 1) << depth;
    }
}

// ---------------------------------------------------------------------------------------------
// Frames read back by giflib

enum class Pattern { Noise, Flat, Gradient, Alternating, GrowingRuns, MixedRuns, ShortThenLong };

// Each call seeds its own generator with 7, so the same pattern and size always give the same
// pixels. This lets the tests compare against other encoders and across levels.
Bytes MakePixels(Pattern pattern, int width, int height, int limit) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    Bytes pixels(count);
    std::mt19937 random(7);
    switch (pattern) {
    case Pattern::Noise:
        for (auto& p : pixels) p = static_cast<uint8_t>(random() % limit);
        break;
    case Pattern::Flat:
        // Flat uses limit - 1, the highest index the colour limit allows.
        std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(limit - 1));
        break;
    case Pattern::Gradient:
        // Pixel (x, y) gets (x + y) % limit, so indices step by one along rows and columns and
        // wrap at the limit.
        for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint8_t>((i % width + i / width) % limit);
        break;
    case Pattern::Alternating:
        // Only indices 0 and 1 are written, whatever the limit, so this pattern needs a limit of
        // at least 2.
        for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint8_t>(i % 2);
        break;
    case Pattern::GrowingRuns:
        // Runs of 1, 2, 3, ... pixels, the value changing between runs.
        for (size_t i = 0, run = 1, value = 0; i < count; ++run, value = (value + 1) % limit) {
            for (size_t k = 0; k < run && i < count; ++k) pixels[i++] = static_cast<uint8_t>(value);
        }
        break;
    case Pattern::MixedRuns:
        // Long runs of one favourite value between short runs of others: the run table gets reused.
        for (size_t i = 0; i < count;) {
            // Two thirds of runs are favourites: 1 to 3000 pixels of index 0. The rest are 1 to 4
            // pixels of a random index, which may itself be 0. The value draw is made only for
            // non-favourites, so the number of random calls per run differs between the two kinds.
            const bool favourite = random() % 3 != 0;
            const size_t run = favourite ? 1 + random() % 3000 : 1 + random() % 4;
            const auto value = static_cast<uint8_t>(favourite ? 0 : random() % limit);
            for (size_t k = 0; k < run && i < count; ++k) pixels[i++] = value;
        }
        break;
    case Pattern::ShortThenLong:
        // A short run leaves short runs in the table; the long run after one other pixel would
        // take more codes from that table than a decoder's table has room for.
        for (size_t i = 0, segment = 0; i < count; ++segment) {
            // For any limit of at least 2, the single other pixel differs from the runs around it.
            // The long run grows by 1000 pixels per segment.
            const auto value = static_cast<uint8_t>(segment % limit);
            const auto other = static_cast<uint8_t>((segment + 1) % limit);
            const size_t lengths[3] = {3, 1, 20000 + segment * 1000};
            const uint8_t values[3] = {value, other, value};
            for (int part = 0; part < 3; ++part) {
                for (size_t k = 0; k < lengths[part] && i < count; ++k) pixels[i++] = values[part];
            }
        }
        break;
    }
    return pixels;
}

struct RoundTripCase {
    const char* name;
    int bitDepth;
    int colorLimit;  // 0: 2^bitDepth
    int width;
    int height;
    bool interlaced;
    Pattern pattern;
};

// 37 cases, each run once with LZW and once with RLE coding. They cover every bit depth, a limit
// below the table size, tables filled many times, very long runs, interlaced heights from 1
// upward, and the 65535 limits of GIF width and height.
const RoundTripCase kRoundTripCases[] = {
    {"Noise1Bit", 1, 0, 64, 48, false, Pattern::Noise},
    {"Noise2Bit", 2, 0, 64, 48, false, Pattern::Noise},
    {"Noise3Bit", 3, 0, 64, 48, false, Pattern::Noise},
    {"Noise4Bit", 4, 0, 64, 48, false, Pattern::Noise},
    {"Noise5Bit", 5, 0, 64, 48, false, Pattern::Noise},
    {"Noise6Bit", 6, 0, 64, 48, false, Pattern::Noise},
    {"Noise7Bit", 7, 0, 64, 48, false, Pattern::Noise},
    {"Noise8Bit", 8, 0, 64, 48, false, Pattern::Noise},
    {"NoiseFiveColours", 3, 5, 64, 48, false, Pattern::Noise},
    // Big enough to fill the string table many times over.
    {"NoiseFillsTable8Bit", 8, 0, 512, 512, false, Pattern::Noise},
    {"NoiseFillsTable2Bit", 2, 0, 512, 512, false, Pattern::Noise},
    {"NoiseFillsTable5Bit", 5, 0, 400, 300, false, Pattern::Noise},
    {"Flat8Bit", 8, 0, 300, 200, false, Pattern::Flat},
    {"FlatMillion4Bit", 4, 0, 1000, 1000, false, Pattern::Flat},
    {"FlatMillion1Bit", 1, 0, 1000, 1000, false, Pattern::Flat},
    {"Gradient8Bit", 8, 0, 333, 77, false, Pattern::Gradient},
    {"Alternating8Bit", 8, 0, 256, 256, false, Pattern::Alternating},
    {"Alternating1Bit", 1, 0, 256, 256, false, Pattern::Alternating},
    {"GrowingRuns8Bit", 8, 0, 640, 480, false, Pattern::GrowingRuns},
    {"GrowingRuns2Bit", 2, 0, 640, 480, false, Pattern::GrowingRuns},
    {"MixedRuns8Bit", 8, 0, 800, 600, false, Pattern::MixedRuns},
    {"MixedRuns3Bit", 3, 0, 800, 600, false, Pattern::MixedRuns},
    {"ShortThenLong8Bit", 8, 0, 500, 500, false, Pattern::ShortThenLong},
    {"ShortThenLong2Bit", 2, 0, 500, 500, false, Pattern::ShortThenLong},
    {"InterlacedHeight1", 8, 0, 7, 1, true, Pattern::Gradient},
    {"InterlacedHeight2", 8, 0, 7, 2, true, Pattern::Gradient},
    {"InterlacedHeight3", 8, 0, 7, 3, true, Pattern::Gradient},
    {"InterlacedHeight4", 8, 0, 7, 4, true, Pattern::Gradient},
    {"InterlacedHeight5", 8, 0, 7, 5, true, Pattern::Gradient},
    {"InterlacedHeight10", 4, 0, 7, 10, true, Pattern::Gradient},
    {"InterlacedNoise", 8, 0, 200, 123, true, Pattern::Noise},
    {"InterlacedMixedRuns", 4, 0, 300, 211, true, Pattern::MixedRuns},
    {"Width1", 8, 0, 1, 5000, false, Pattern::Gradient},
    {"Width65535Noise", 8, 0, 65535, 2, false, Pattern::Noise},
    {"Width65535Flat", 2, 0, 65535, 1, false, Pattern::Flat},
    {"Height65535", 6, 0, 1, 65535, false, Pattern::Noise},
    {"Height65535Interlaced", 3, 0, 2, 65535, true, Pattern::Gradient},
};

class GiflibReadsBack : public testing::TestWithParam<std::tuple<RoundTripCase, CodingKind>> {};

// Checks the block structure first, then has giflib decode the wrapped frame. For interlaced cases
// too, the raster is compared with the pixels in plain row order.
TEST_P(GiflibReadsBack, TheIndicesWritten) {
    const auto& [c, coding] = GetParam();
    const int limit = c.colorLimit > 0 ? c.colorLimit : 1 << c.bitDepth;
    const Bytes pixels = MakePixels(c.pattern, c.width, c.height, limit);
    const Bytes data = EncodeFrame(coding, c.bitDepth, limit, pixels, c.width, c.height, c.interlaced);

    const ImageData image = Unblock(data);
    EXPECT_TRUE(image.terminated);
    // Every sub-block but the last must be the full 255 bytes. Writing the bound as i + 1 < size
    // avoids an unsigned wrap when there are no blocks.
    for (size_t i = 0; i + 1 < image.blocks.size(); ++i) ASSERT_EQ(image.blocks[i], 255) << "sub-block " << i;

    const Bytes file = WrapFrame(data, c.bitDepth, c.width, c.height, c.interlaced);
    const auto gif = giflib_oracle::Slurp(file);
    ASSERT_TRUE(gif) << GifErrorString(gif.error);
    ASSERT_EQ(gif->ImageCount, 1);
    EXPECT_TRUE(gif.Raster(0) == pixels);
}

// The coding prefix keeps names unique, as each round trip case is combined with both codings.
std::string RoundTripName(const testing::TestParamInfo<GiflibReadsBack::ParamType>& info) {
    const CodingKind coding = std::get<1>(info.param);
    return std::string(coding == CodingKind::Rle ? "Rle_" : "Lzw_") + std::get<0>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Encoder, GiflibReadsBack,
                         testing::Combine(testing::ValuesIn(kRoundTripCases),
                                          testing::Values(CodingKind::Lzw, CodingKind::Rle)),
                         RoundTripName);

// LZW leaves no choice once the clear and width rules are fixed, so an independent encoder must
// write the very same bytes.
TEST(LzwEncoder, WritesTheBytesGiflibWrites) {
    // All cases use the full 2^bitDepth table, the limit passed to giflib here as the bit depth.
    struct Case {
        int bitDepth;
        int width;
        int height;
        Pattern pattern;
    };
    for (const Case c : {Case{8, 640, 480, Pattern::Noise}, {8, 640, 480, Pattern::MixedRuns}, {8, 333, 77,
                         Pattern::Gradient}, {4, 400, 300, Pattern::Noise}, {2, 512, 512, Pattern::Noise},
                         {8, 1000, 1000, Pattern::Flat}, {3, 800, 600, Pattern::GrowingRuns}}) {
        const int limit = 1 << c.bitDepth;
        const Bytes pixels = MakePixels(c.pattern, c.width, c.height, limit);
        const Bytes theirs = giflib_oracle::GiflibImageData(pixels, c.width, c.height, c.bitDepth);
        // An empty result means the oracle produced no image data, which would make the comparison
        // meaningless.
        ASSERT_FALSE(theirs.empty());
        EXPECT_TRUE(EncodeFrame(CodingKind::Lzw, c.bitDepth, limit, pixels, c.width, c.height) == theirs)
            << c.bitDepth << " bits, " << c.width << " x " << c.height;
    }
}

// ---------------------------------------------------------------------------------------------
// Widths, clears and the string table

TEST(LzwEncoder, ClearsAt12BitsWhenTheTableIsFullThenStartsAgainNarrow) {
    // With the full table, entries run from clear + 2 up to 4095. For 8 bits, that is 258 to 4095,
    // giving 3838 codes. For 2 bits, the clear is 4 and entries start at 6, giving 4090.
    struct Case {
        int bitDepth;
        int codesPerTable;  // data codes from a clear to the code that finds the table full
    };
    for (const Case c : {Case{8, 4095 - 258 + 1}, Case{2, 4095 - 6 + 1}}) {
        const int limit = 1 << c.bitDepth;
        // 300 × 300 noise is large enough to fill the table at least twice, so there are at least
        // two complete gaps between clears to measure.
        const Bytes data = EncodeFrame(CodingKind::Lzw, c.bitDepth, limit, MakePixels(Pattern::Noise, 300, 300, limit),
                                       300, 300);
        const auto codes = TraceCodes(data);
        const int clear = 1 << std::max(c.bitDepth, 2);
        std::vector<size_t> clears;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i].code == clear) clears.push_back(i);
        }
        ASSERT_GE(clears.size(), 3u) << c.bitDepth;
        // Only gaps between consecutive clears are checked. The table after the last clear ends
        // with the frame and is usually shorter. The clear itself goes out at 12 bits, and the
        // code after it drops back to minimum code size + 1.
        for (size_t k = 1; k < clears.size(); ++k) {
            EXPECT_EQ(clears[k] - clears[k - 1] - 1, static_cast<size_t>(c.codesPerTable)) << c.bitDepth;
            EXPECT_EQ(codes[clears[k]].width, 12) << c.bitDepth;
            EXPECT_EQ(codes[clears[k] + 1].width, std::max(c.bitDepth, 2) + 1) << c.bitDepth;
        }
    }
}

TEST(RleEncoder, FlatFrameNeedsFarFewerCodesThanPixels) {
    // 140 codes would cover only 1 + ... + 140 = 9870 pixels, so the 141st code finishes the
    // frame. The clear and end codes make up the other two.
    const Bytes pixels(100 * 100, 3);
    const auto codes = TraceCodes(EncodeFrame(CodingKind::Rle, 8, 256, pixels, 100, 100));
    // Runs grow by one pixel per code: 1 + 2 + ... + 141 >= 10000.
    EXPECT_EQ(codes.size(), 1 + 141 + 1u);
}

TEST(RleEncoder, AlternatingFrameIsOneCodePerPixelWithRegularClears) {
    struct Case {
        int bitDepth;
        size_t clearEvery;
    };
    // Every run is a single pixel, so each data code is a pixel. The expected gap between clears
    // is fixed per depth.
    for (const Case c : {Case{8, 254}, Case{4, 14}, Case{3, 9}, Case{2, 9}, Case{1, 9}}) {
        const Bytes pixels = MakePixels(Pattern::Alternating, 1000, 1, 2);
        const auto codes = TraceCodes(EncodeFrame(CodingKind::Rle, c.bitDepth, 1 << c.bitDepth, pixels, 1000, 1));
        const int clear = 1 << std::max(c.bitDepth, 2);
        size_t dataCodes = 0;
        size_t sinceClear = 0;
        // Starting at 1 skips the opening clear, and stopping before the last entry skips the end
        // code. Codes after the final clear are counted but not checked against the gap.
        for (size_t i = 1; i + 1 < codes.size(); ++i) {
            if (codes[i].code == clear) {
                EXPECT_EQ(sinceClear, c.clearEvery) << c.bitDepth;
                sinceClear = 0;
                continue;
            }
            EXPECT_EQ(codes[i].code, static_cast<int>(dataCodes % 2)) << c.bitDepth;
            ++dataCodes;
            ++sinceClear;
        }
        EXPECT_EQ(dataCodes, pixels.size()) << c.bitDepth;
    }
}

TEST(RleEncoder, TriangleCountAndIntSqrt) {
    struct TriangleCase {
        int64_t count, runs, codes;
    };
    // The cases show TriangleCount as the number of codes needed for count pixels when runs grow
    // 1, 2, 3 and so on, starting again at 1 after runs codes. For example, (7, 3) covers 1 + 2 +
    // 3 = 6 and then needs a fourth code for the seventh pixel.
    for (const TriangleCase c : {TriangleCase{10, 100, 4}, {11, 100, 5}, {7, 3, 4}, {6, 3, 3}, {0, 100, 0},
                                 {1, 100, 1}, {4'294'836'225, 3837, 2'239'015}}) {
        EXPECT_EQ(TRLEEncoder::TriangleCount(c.count, c.runs), c.codes) << c.count << " in rounds of " << c.runs;
    }
    // IntSqrt rounds down: 15 gives 3 and 17 gives 4. 4'294'836'225 is 65535 squared, so the value
    // one below it gives 65534.
    const int64_t roots[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4},
                                {4'294'836'225, 65535}, {4'294'836'224, 65534}};
    for (const auto& [n, root] : roots) EXPECT_EQ(TRLEEncoder::IntSqrt(n), root) << n;
}

TEST(HashTable, ProbesAndFindsWhatWasPut) {
    // NextSlot doubles modulo 8009: 4004 gives 8008, and 5000 gives 10000 - 8009 = 1991. Zero,
    // which doubling would keep at zero, goes to 8008. SlotOf mixes the key with itself shifted
    // right four bits before reducing modulo 8009.
    EXPECT_EQ(THashTable::NextSlot(0), 8008);
    EXPECT_EQ(THashTable::NextSlot(1), 2);
    EXPECT_EQ(THashTable::NextSlot(4004), 8008);
    EXPECT_EQ(THashTable::NextSlot(5000), 1991);
    EXPECT_EQ(THashTable::SlotOf(0x12345), (0x1234 ^ 0x12345) % 8009);

    THashTable table;
    // An empty table answers -1 for a missing key.
    EXPECT_EQ(table.Get(0), -1);
    // Keys of one slot collide and are found along the probe sequence.
    std::vector<uint32_t> sameSlot;
    for (uint32_t key = 0; sameSlot.size() < 20; ++key) {
        if (THashTable::SlotOf(key) == 77) sameSlot.push_back(key);
    }
    // The values 300 to 319 stay in the range of codes an encoder would store.
    for (size_t i = 0; i < sameSlot.size(); ++i) table.Put(sameSlot[i], static_cast<int>(300 + i));
    for (size_t i = 0; i < sameSlot.size(); ++i) EXPECT_EQ(table.Get(sameSlot[i]), static_cast<int>(300 + i));
    // This key was never put, so the search must give up and return -1 instead of returning
    // another key's value.
    EXPECT_EQ(table.Get(sameSlot.back() + 8009 * 16), -1);
    table.Reset();
    EXPECT_EQ(table.Get(sameSlot[0]), -1);
}

// The probe sequence doubles the slot modulo 8009, which walks one of two cycles of 4004 slots.
// Filling a cycle must not make a probe go round forever.
TEST(HashTable, KeysOfAFullCycleAreStillStoredAndFound) {
    std::vector<bool> inCycle(THashTable::kSlotCount, false);
    // Marks the cycle that contains slot 1 by following NextSlot until a marked slot comes round
    // again.
    for (int slot = 1; !inCycle[slot]; slot = THashTable::NextSlot(slot)) inCycle[slot] = true;
    std::vector<uint32_t> keys;
    for (uint32_t key = 0; keys.size() < 4010; ++key) {
        if (inCycle[THashTable::SlotOf(key)]) keys.push_back(key);
    }
    THashTable table;
    // 4009 keys that hash into a 4004-slot cycle are more than the cycle can hold. The table has
    // to place some of them elsewhere and still find every one. Values wrap at 4096, like 12-bit
    // codes.
    for (size_t i = 0; i < keys.size() - 1; ++i) table.Put(keys[i], static_cast<int>(i % 4096));
    for (size_t i = 0; i < keys.size() - 1; ++i) ASSERT_EQ(table.Get(keys[i]), static_cast<int>(i % 4096)) << i;
    EXPECT_EQ(table.Get(keys.back()), -1);
}

// ---------------------------------------------------------------------------------------------
// Bad pixels

TEST(Encoder, PixelAtTheColourLimitFails) {
    struct Case {
        const char* name;
        CodingKind coding;
        size_t badAt;
    };
    for (const Case c : {Case{"LzwFirst", CodingKind::Lzw, 0}, {"LzwLater", CodingKind::Lzw, 5000},
                         {"RleFirst", CodingKind::Rle, 0}, {"RleLater", CodingKind::Rle, 5000}}) {
        // Noise under a limit of 16 keeps every other pixel valid, so the single index 16 is the
        // only pixel out of range.
        Bytes pixels = MakePixels(Pattern::Noise, 100, 100, 16);
        pixels[c.badAt] = 16;
        TMemoryStream stream;
        std::unique_ptr<TGIFEncoder> encoder;
        if (c.coding == CodingKind::Rle) {
            encoder = std::make_unique<TRLEEncoder>();
        } else {
            encoder = std::make_unique<TLZWEncoder>();
        }
        try {
            // Bit depth 4 with a limit of 16, not interlaced, 100 rows of 100.
            encoder->Encode(stream, 4, 16, pixels.data(), false, 100, 100);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table") << c.name;
        }
        // What was coded stays, the partial sub-block flushed, but no terminator follows. A bad
        // first pixel leaves only the clear code's bits, not yet a whole byte.
        const ImageData image = Unblock(stream.Bytes());
        EXPECT_EQ(image.minCodeSize, 4) << c.name;
        EXPECT_FALSE(image.terminated) << c.name;
        // With a later bad pixel, the flushed block is partial and so shorter than 255.
        EXPECT_EQ(image.blocks.empty(), c.badAt == 0) << c.name;
        if (c.badAt > 0) {
            EXPECT_LT(image.blocks.back(), 255) << c.name;
        }
    }
}

TEST(Encoder, FullByteRangeIsAcceptedWithA256Limit) {
    Bytes pixels(256);
    // Indices 255 down to 0 in a 16 × 16 frame, so the top index 255 must pass a limit of 256.
    for (int i = 0; i < 256; ++i) pixels[i] = static_cast<uint8_t>(255 - i);
    const Bytes file = WrapFrame(EncodeFrame(CodingKind::Lzw, 8, 256, pixels, 16, 16), 8, 16, 16, false);
    const auto gif = giflib_oracle::Slurp(file);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif.Raster(0), pixels);
}

// Lossy coding over a table of greys in index order: an index's distance is its colour's.
Bytes EncodeLossy(const Bytes& pixels, int width, int height, int level, int transparent = -1,
                  bool interlaced = false) {
    // Grey i sits at index i, so the distance between two indices equals the distance between
    // their colours. The transparent index defaults to -1, outside the index range. SetLossy is
    // called before Encode.
    std::vector<TRgb> greys(256);
    for (int i = 0; i < 256; ++i) greys[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    TMemoryStream stream;
    TLZWEncoder encoder;
    encoder.SetLossy(level, greys, transparent);
    encoder.Encode(stream, 8, 256, pixels.data(), interlaced, height, width);
    return stream.Bytes();
}

// Light falling off across the picture, texture and noise, as in a photograph's indices.
Bytes PhotoPixels(int width, int height) {
    // Brightness falls from 210 at the top row towards about 62 at the bottom, plus a ±30 sine
    // texture and Gaussian noise with a standard deviation of 5. The result is clamped into a
    // byte. Seed 3 makes it repeatable.
    Bytes pixels(static_cast<size_t>(width) * height);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double value = 60 + 150.0 * (height - y) / height + 30 * std::sin(x * 0.05) * std::cos(y * 0.07) +
                                 noise(random);
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    return pixels;
}

TEST(LzwLossy, LevelZeroCodesExactlyAsLossless) {
    for (const Pattern pattern : {Pattern::Noise, Pattern::Gradient, Pattern::MixedRuns}) {
        const Bytes pixels = MakePixels(pattern, 200, 100, 256);
        // Level 0 output must match lossless LZW byte for byte, on noise, gradients and runs.
        EXPECT_EQ(EncodeLossy(pixels, 200, 100, 0), EncodeFrame(CodingKind::Lzw, 8, 256, pixels, 200, 100));
    }
}

// giflib reads the lossy codes back: every pixel within the level's reach of its own colour, the
// transparent entry exactly where it was, rows of an interlaced frame as well as of a plain one.
TEST(LzwLossy, PixelsStayNearAndTheTransparentEntryStaysExact) {
    const int width = 240, height = 90, transparent = 120;
    Bytes pixels = PhotoPixels(width, height);
    // Row 40, columns 30 to 59, becomes a run of the transparent index 120.
    for (int x = 30; x < 60; ++x) pixels[static_cast<size_t>(40) * width + x] = transparent;
    for (const bool interlaced : {false, true}) {
        for (const int level : {10, 40, 200}) {
            SCOPED_TRACE("level " + std::to_string(level) + (interlaced ? " interlaced" : ""));
            const Bytes data = EncodeLossy(pixels, width, height, level, transparent, interlaced);
            const auto gif = giflib_oracle::Slurp(WrapFrame(data, 8, width, height, interlaced));
            ASSERT_TRUE(gif) << GifErrorString(gif.error);
            const Bytes decoded = gif.Raster(0);
            ASSERT_EQ(decoded.size(), pixels.size());
            int changed = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                // A pixel decodes as transparent exactly when it was transparent, so lossy coding
                // never moves the transparent entry in or out.
                ASSERT_EQ(decoded[i] == transparent, pixels[i] == transparent) << i;
                // The bytes promote to int before subtracting, so the difference is signed. The
                // check allows one more than the level.
                ASSERT_LE(std::abs(decoded[i] - pixels[i]), level + 1) << i;
                changed += decoded[i] != pixels[i];
            }
            // Every level tried must change at least one pixel, so lossy coding is shown to be in
            // effect.
            EXPECT_GT(changed, 0);
        }
    }
}

// A higher level never codes the same pixels larger, on a photograph and on a screen of runs.
TEST(LzwLossy, HigherLevelsNeverCodeLarger) {
    const std::pair<const char*, Bytes> pictures[] = {{"photo", PhotoPixels(320, 200)},
                                                      {"runs", MakePixels(Pattern::MixedRuns, 320, 200, 256)},
                                                      {"noise", MakePixels(Pattern::Noise, 320, 200, 256)}};
    for (const auto& [name, pixels] : pictures) {
        // Starting at SIZE_MAX lets the first level pass. Each later size must not exceed the one
        // before.
        size_t previous = SIZE_MAX;
        for (const int level : {0, 5, 10, 20, 40, 60, 80, 120, 160, 200}) {
            const size_t size = EncodeLossy(pixels, 320, 200, level).size();
            EXPECT_LE(size, previous) << name << " level " << level;
            previous = size;
        }
    }
}

// Pixels with a second value they may take: every pixel takes one of its two, the codes decode to
// the values recorded as taken, and lossless coding of those gives the very same codes, smaller
// here than the values it started from.
TEST(LzwChoices, CodesWhatItRecords) {
    const int width = 160, height = 100;
    // A limit of 255 gives indices 0 to 254, so 255 appears only where a hole is made below.
    const Bytes picture = MakePixels(Pattern::MixedRuns, width, height, 255);
    Bytes holes = picture, alternatives = picture;
    std::mt19937 random(11);
    for (size_t i = 0; i < picture.size(); ++i)
        if (random() % 3 == 0) holes[i] = 255;  // unchanged: transparent, or its colour again
    for (const int level : {0, 40}) {
        Bytes chosen(picture.size());
        TMemoryStream stream;
        TLZWEncoder encoder;
        std::vector<TRgb> greys(256);
        for (int i = 0; i < 256; ++i) greys[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        encoder.SetLossy(level, greys, 255);
        // The alternatives are the original picture. The encoder records each value it takes into
        // chosen.
        encoder.SetChoices(alternatives.data(), chosen.data());
        encoder.Encode(stream, 8, 256, holes.data(), false, height, width);
        const Bytes codes = stream.Bytes();
        for (size_t i = 0; i < chosen.size(); ++i) {
            if (level == 0) {
                // At level 0, each pixel keeps its own value or takes its alternative, nothing
                // else.
                ASSERT_TRUE(chosen[i] == holes[i] || chosen[i] == alternatives[i]) << i;
            } else {
                // At level 40, a pixel is 255 only where a hole was and its alternative was not
                // taken. Since no alternative is 255, a hole that is not left as 255 has taken its
                // alternative, and no other pixel becomes 255.
                ASSERT_EQ(chosen[i] == 255, holes[i] == 255 && chosen[i] != alternatives[i]) << i;
            }
        }
        const auto gif = giflib_oracle::Slurp(WrapFrame(codes, 8, width, height, false));
        ASSERT_TRUE(gif);
        EXPECT_EQ(gif.Raster(0), chosen);
        // Coding the recorded values losslessly gives the same bytes, so chosen describes exactly
        // what the codes decode to.
        EXPECT_EQ(EncodeFrame(CodingKind::Lzw, 8, 256, chosen, width, height), codes) << "level " << level;
        if (level == 0) {
            EXPECT_LT(codes.size(), EncodeFrame(CodingKind::Lzw, 8, 256, holes, width, height).size());
        }
    }
}

}  // namespace
