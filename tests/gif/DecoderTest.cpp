// The LZW decoder: exact pixels, warnings and stream positions for hand-made code streams (well
// formed and damaged), code widths, interlaced rows, and decoded pixels compared with giflib's.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/GifTestSupport.h"
#include "gif/Extensions.h"
#include "gif/GifBuilder.h"
#include "gif/GiflibEncode.h"
#include "gif/GiflibOracle.h"
#include "gif/Interlace.h"
#include "platform/Stream.h"

namespace {

using test_support::Bytes;
using test_support::Code;
using test_support::Codes;
using test_support::GifBuilder;
using test_support::ImageData;

constexpr int kNoFill = -1;
constexpr int64_t kEnd = -1;  // the stream position is its size

struct Decoded {
    Bytes Pixels;
    std::vector<std::string> Warnings;
    std::string Error;
    int64_t Position = 0;
};

// Decodes data (followed by trailing bytes) into a width x height frame whose pixels the data
// does not reach keep fill (the transparent index of a graphic control extension) or 0.
// With inspect the frame is handed to it as decoded, its pixels not made whole.
Decoded DecodeFrame(int width, int height, const Bytes& data, int fill = kNoFill, bool interlaced = false,
                    const Bytes& trailing = {}, const std::function<void(TGIFSubImage&)>& inspect = {}) {
    Decoded result;
    TGIFImage document;
    document.WarningHandler = [&](TObject&, int, const std::string& text) { result.Warnings.push_back(text); };
    auto frame = std::make_unique<TGIFSubImage>(&document);
    if (fill != kNoFill) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
        control->Control().TransparentIndex = static_cast<uint8_t>(fill);
        control->SetTransparency(true);
        frame->ExtList().Append(std::move(control));
    }
    frame->MutableDescriptor() = {0x2C, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                  static_cast<uint8_t>(interlaced ? 0x40 : 0)};
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int64_t>(data.size()));
    stream.Write(trailing.data(), static_cast<int64_t>(trailing.size()));
    stream.SetPosition(0);
    try {
        frame->Decode(stream);
    } catch (const Exception& e) {
        result.Error = e.what();
    }
    result.Position = stream.Position();
    if (inspect) {
        inspect(*frame);
        return result;
    }
    // The rows as the renderers read them, and the whole buffer made from them, agree.
    result.Pixels = test_support::FrameIndices(*frame);
    if (frame->Pixels()) {
        EXPECT_EQ(Bytes(frame->Pixels(), frame->Pixels() + frame->PixelBytes()), result.Pixels);
    }
    EXPECT_EQ(frame->HeldBytes(), frame->PixelBytes());
    return result;
}

std::vector<Code> Join(std::initializer_list<std::vector<Code>> parts) {
    std::vector<Code> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> kNone;
const std::vector<std::string> kUnderRunTwice{"Decoder bit buffer under-run", "Decoder bit buffer under-run"};

// Minimum code size 2 unless said otherwise: clear 4, end 5, codes of 3 bits until entry 8.
struct DecodeCase {
    const char* Name;
    int Width;
    int Height;
    int Fill;
    Bytes Data;
    Bytes Pixels;
    std::vector<std::string> Warnings;
    std::string Error;
    int64_t Position;  // with a ';' standing after the data
};

const DecodeCase kDecodeCases[] = {
    {"OnePixel", 1, 1, kNoFill, {0x02, 0x02, 0x44, 0x01, 0x00}, {0}, kNone, "", 5},
    // The decoder clears its table itself before the first code.
    {"NoLeadingClear", 1, 1, kNoFill, ImageData(2, Codes({0, 5}, 3)), {0}, kNone, "", 4},
    // Code 6 is the entry it is about to define: the previous string and its own first pixel.
    {"CodeDefinesItself", 3, 1, kNoFill, ImageData(2, Codes({4, 1, 6, 5}, 3)), {1, 1, 1}, kNone, "", 5},
    // Entry 7 widens the codes to 4 bits.
    {"PreviousStringsReused", 7, 1, kNoFill, ImageData(2, Join({Codes({4, 1, 2, 6}, 3), Codes({7, 3, 5}, 4)})),
     {1, 2, 1, 2, 2, 1, 3}, kNone, "", 6},
    {"EndCodeBeforeTheLastPixel", 4, 1, kNoFill, ImageData(2, Codes({4, 1, 1, 5}, 3)), {1, 1, 0, 0}, kNone, "", 5},
    {"EndCodeEarlyTransparentFill", 4, 1, 3, ImageData(2, Codes({4, 1, 1, 5}, 3)), {1, 1, 3, 3}, kNone, "", 5},
    // Bits 25-27 are the padding of the last byte (code 0); after the terminator one more code is
    // taken from the carried bytes (0 again), then the next fetch finds every bit used, and so does
    // the fetch after the pixel loop.
    {"TerminatorBeforeTheEndCode", 8, 1, 7, {0x02, 0x02, 0x8C, 0x00, 0x00}, {1, 2, 0, 0, 7, 7, 7, 7},
     kUnderRunTwice, "", 5},
    // One-byte sub-block D9 holds codes 1 and 3 and the padding bits 11; the code taken after the
    // terminator is those two bits and bit 0 of the byte still in the buffer: 7, the entry about to
    // be defined, so it gives 3, 3.
    {"CodeAfterTheTerminatorUsesStaleBytes", 6, 1, 7, {0x02, 0x01, 0xD9, 0x00}, {1, 3, 3, 3, 7, 7},
     kUnderRunTwice, "", 4},
    {"SubBlockLongerThanTheStream", 8, 1, 7, {0x02, 0x0A, 0x8C, 0x00}, {1, 2, 0, 7, 7, 7, 7, 7},
     {"Premature end of data"}, "", kEnd},
    {"StreamEndsBeforeTheCodeSize", 3, 1, 7, {}, {7, 7, 7}, kNone, "", kEnd},
    {"StreamEndsBeforeASubBlockSize", 8, 1, 7, {0x02, 0x02, 0x8C, 0x00}, {1, 2, 0, 7, 7, 7, 7, 7}, kNone, "", kEnd},
    // The code after the last pixel is 3, not the end code: the sub-blocks after it stay unread.
    {"MoreCodesThanPixels", 2, 1, kNoFill, ImageData(2, Codes({4, 1, 2, 3, 3, 3, 3, 5}, 3), 1), {1, 2}, kNone, "",
     5},
    // After the end code nothing more is read: the stream stays on the byte after the terminator.
    {"NothingIsReadAfterAnEarlyEndCode", 4, 1, kNoFill, {0x02, 0x01, 0x29, 0x00}, {1, 0, 0, 0}, kNone, "", 4},
    // Raw code 6 right after the clear makes entry 6 its own prefix.
    {"EntryThatIsItsOwnPrefix", 4, 1, kNoFill, ImageData(2, Codes({4, 6, 0, 6}, 3)), {6, 0, 0, 0}, kNone,
     "Circular decoder table entry", 0},
    // Entries 6 and 7 each name the other as prefix.
    {"EntriesThatLoop", 8, 1, kNoFill, ImageData(2, Join({Codes({4, 7, 6, 0}, 3), Codes({6}, 4)})), {}, kNone,
     "Circular decoder table entry", 0},
    {"MinimumCodeSizeAbove11", 3, 1, 7, {0x0C, 0x02, 0xAA, 0xBB, 0x00}, {7, 7, 7},
     {"Unsupported LZW minimum code size"}, "", 5},
};

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesThePixelsWarningsAndPosition) {
    const DecodeCase& c = GetParam();
    // A ';' stands after the data unless the case is about the end of the stream.
    const bool atEnd = c.Position == kEnd;
    const Decoded result = DecodeFrame(c.Width, c.Height, c.Data, c.Fill, false, atEnd ? Bytes{} : Bytes{0x3B});
    EXPECT_EQ(result.Error, c.Error);
    EXPECT_EQ(result.Warnings, c.Warnings);
    if (c.Error.empty()) {
        EXPECT_EQ(result.Pixels, c.Pixels);
        EXPECT_EQ(result.Position, atEnd ? static_cast<int64_t>(c.Data.size()) : c.Position);
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecodeTable, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.Name); });

// Code widths: roots only, so every code is one pixel of its own value and a width off by one
// bit garbles everything after it.

// The width the reader's table asks for while next is its next free entry.
int WidthFor(int next) { return next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12; }

TEST(DecoderWidths, GrowFrom9To10BitsWhenEntry512IsReached) {
    std::vector<Code> codes{{256, 9}};
    Bytes pixels;
    for (int k = 1; k <= 300; ++k) {
        const int value = (k * 37) % 256;
        // Code k (k >= 2) is read after k - 2 entries were added from entry 258 on.
        codes.push_back({value, k == 1 ? 9 : WidthFor(258 + k - 2)});
        pixels.push_back(static_cast<uint8_t>(value));
    }
    EXPECT_EQ(codes[255].Width, 9);
    EXPECT_EQ(codes[256].Width, 10);
    codes.push_back({257, 10});
    const Decoded result = DecodeFrame(300, 1, ImageData(8, codes));
    EXPECT_EQ(result.Warnings, kNone);
    EXPECT_EQ(result.Pixels, pixels);
}

TEST(DecoderWidths, StayAt12BitsOnAFullTableUntilAClearCode) {
    std::vector<Code> codes{{256, 9}};
    Bytes pixels;
    // 3839 codes fill the table up to entry 4095; ten more are read at 12 bits.
    for (int k = 1; k <= 3849; ++k) {
        const int value = (k * 101) % 256;
        codes.push_back({value, k == 1 ? 9 : WidthFor(std::min(258 + k - 2, 4096))});
        pixels.push_back(static_cast<uint8_t>(value));
    }
    codes.push_back({256, 12});
    for (int value : {9, 8, 7}) {
        codes.push_back({value, 9});
        pixels.push_back(static_cast<uint8_t>(value));
    }
    codes.push_back({257, 9});
    const Decoded result = DecodeFrame(static_cast<int>(pixels.size()), 1, ImageData(8, codes));
    EXPECT_EQ(result.Warnings, kNone);
    EXPECT_EQ(result.Pixels, pixels);
}

// Interlaced frames

struct InterlaceCase {
    int Height;
    std::vector<int> Rows;
};
const InterlaceCase kInterlaceCases[] = {
    {1, {0}},
    {2, {0, 1}},
    {3, {0, 2, 1}},
    {5, {0, 4, 2, 1, 3}},
    {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
};

TEST(Interlace, RowOrder) {
    for (const InterlaceCase& c : kInterlaceCases) EXPECT_EQ(InterlacedRowOrder(c.Height), c.Rows) << c.Height;
}

TEST(Interlace, RowsLandInTheirPlaces) {
    for (int height = 1; height <= 40; ++height) {
        const int width = 3;
        Bytes pixels(static_cast<size_t>(width * height));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / width) % 16);
        const Bytes stored = GifBuilder::InterlacedRows(pixels, width, height);
        const Decoded result = DecodeFrame(width, height, ImageData(4, test_support::LzwCodes(stored, 4)), kNoFill, true);
        EXPECT_EQ(result.Pixels, pixels) << "height " << height;
    }
}

TEST(Interlace, AFrameThatEndsEarlyKeepsItsFillInTheRowsNotReached) {
    // The end code comes after rows 0 and 4 of 8 (stored rows 0 and 1); the rest keep the
    // transparent index.
    const Bytes stored{1, 1, 2, 2};
    const Decoded result = DecodeFrame(2, 8, ImageData(2, test_support::LzwCodes(stored, 2)), 3, true);
    EXPECT_EQ(result.Pixels, (Bytes{1, 1, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 3, 3, 3, 3}));
}

// Sizes

TEST(DecoderLimits, AFrameOfMoreThan2To28PixelsIsRefusedBeforeAllocation) {
    const Decoded result = DecodeFrame(16385, 16384, ImageData(2, Codes({4, 0, 5}, 3)));
    EXPECT_EQ(result.Error, "Out of memory");
    EXPECT_TRUE(result.Pixels.empty());
}

// Holding what the data delivers: a frame that declares more pixels than its data gives takes
// the memory of what it got; the rest reads as its fill without being made.

TEST(DecoderHolding, AFrameOf2To28PixelsWithThreePixelsOfDataHoldsThree) {
    const Bytes data = ImageData(3, Codes({8, 1, 2, 3, 9}, 4));
    DecodeFrame(16384, 16384, data, 7, false, {}, [](TGIFSubImage& frame) {
        EXPECT_EQ(frame.PixelBytes(), uint32_t{1} << 28);
        EXPECT_EQ(frame.HeldBytes(), 3u);
        EXPECT_EQ(frame.PixelAt(2, 0), 3);
        EXPECT_EQ(frame.PixelAt(3, 0), 7);
        EXPECT_EQ(frame.PixelAt(16383, 16383), 7);
        Bytes scratch(16384);
        const uint8_t* first = frame.ReadRow(0, scratch.data());
        EXPECT_EQ(Bytes(first, first + 5), (Bytes{1, 2, 3, 7, 7}));
        const uint8_t* last = frame.ReadRow(16383, scratch.data());
        EXPECT_EQ(std::count(last, last + 16384, 7), 16384);
        TColorUseTable uses{};
        frame.CountIndices(uses);
        EXPECT_EQ(uses[7].Count, (int64_t{1} << 28) - 3);
        EXPECT_EQ(uses[1].Count, 1);
        EXPECT_TRUE(frame.UsesIndex(7));
        EXPECT_FALSE(frame.UsesIndex(4));
        // A new table order reaches the fill as well, still without making the pixels.
        TColorRemap map{};
        for (int i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
        frame.RemapIndices(map);
        EXPECT_EQ(frame.PixelAt(16383, 16383), 248);
        EXPECT_EQ(frame.PixelAt(0, 0), 254);
        EXPECT_EQ(frame.HeldBytes(), 3u);
    });
}

TEST(DecoderHolding, AnInterlacedFrameCutShortReadsItsRowsInPlace) {
    // Rows 0, 8 and 16 of 20 come first in the data, then row 4: these and no others are held.
    const int width = 3, height = 20;
    const Bytes stored{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
    DecodeFrame(width, height, ImageData(3, test_support::LzwCodes(stored, 3)), 6, true, {}, [&](TGIFSubImage& frame) {
        EXPECT_EQ(frame.HeldBytes(), stored.size());
        Bytes expected(static_cast<size_t>(width * height), 6);
        const auto put = [&](int row, Bytes pixels) { std::copy(pixels.begin(), pixels.end(), expected.begin() + row * width); };
        put(0, {1, 1, 1});
        put(8, {2, 2, 2});
        put(16, {3, 3, 3});
        put(4, {4, 4, 6});
        EXPECT_EQ(test_support::FrameIndices(frame), expected);
        EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + frame.PixelBytes()), expected);
        EXPECT_EQ(frame.HeldBytes(), frame.PixelBytes());
    });
}

// Pixels decoded on demand: a frame keeps its image data, and decoding it again, quietly, gives
// exactly what the load decoded, the held count and the fill included.

struct OnDemandCase {
    const char* Name;
    bool Interlaced;
    int Fill;
    Bytes Data;
    std::vector<std::string> Warnings;  // of the load
};

void PrintTo(const OnDemandCase& c, std::ostream* out) { *out << c.Name; }

// Indices 0 to 15 in a pattern LZW packs below a byte a pixel.
Bytes Pattern(size_t count) {
    Bytes pixels(count);
    std::mt19937 random(11);
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint8_t>(i % 37 < 20 ? (i / 40) % 16 : random() % 16);
    return pixels;
}

// A 40 x 30 frame of codes for the first count pixels of the pattern, then what ends reads.
Bytes PatternData(size_t count, bool endCode, bool terminator = true) {
    std::vector<Code> codes = test_support::LzwCodes(Pattern(count), 4);
    if (!endCode) codes.pop_back();
    return ImageData(4, codes, 255, terminator);
}

std::vector<OnDemandCase> OnDemandCases() {
    Bytes longerThanTheStream = PatternData(1200, true);
    longerThanTheStream.resize(longerThanTheStream.size() * 2 / 3);
    return {
        {"Whole", false, kNoFill, PatternData(1200, true), kNone},
        {"Interlaced", true, kNoFill, PatternData(1200, true), kNone},
        {"InterlacedCutShort", true, 9, PatternData(700, false), kUnderRunTwice},
        {"EndCodeEarlyTransparentFill", false, 9, PatternData(500, true), kNone},
        {"SubBlockLongerThanTheStream", false, 9, longerThanTheStream, {"Premature end of data"}},
        {"NoTerminator", true, kNoFill, PatternData(900, false, false), kNone},
    };
}

class OnDemand : public testing::TestWithParam<OnDemandCase> {};

TEST_P(OnDemand, PixelsDecodedAgainEqualThePixelsDecodedAtLoad) {
    const OnDemandCase& c = GetParam();
    const int width = 40, height = 30;
    const auto rows = [&](const TFrameIndices& view) {
        Bytes all, scratch(width);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = view.ReadRow(y, scratch.data());
            all.insert(all.end(), row, row + width);
        }
        return all;
    };
    const Decoded load = DecodeFrame(width, height, c.Data, c.Fill, c.Interlaced, {}, [&](TGIFSubImage& frame) {
        ASSERT_TRUE(frame.KeepsImageData());
        EXPECT_LE(frame.HeldBytes(), c.Data.size());
        // The load's pixels are still cached; dropping them makes the next view decode again.
        const TFrameIndices atLoad = frame.Indices();
        frame.Document()->DecodedFrames().Forget(&frame);
        std::vector<std::string> warnings;
        frame.Document()->WarningHandler = [&](TObject&, int, const std::string& text) { warnings.push_back(text); };
        const TFrameIndices again = frame.Indices();
        EXPECT_NE(again.HeldPixels(), atLoad.HeldPixels());
        EXPECT_EQ(again.HeldCount(), atLoad.HeldCount());
        EXPECT_EQ(again.Fill(), atLoad.Fill());
        EXPECT_EQ(rows(again), rows(atLoad));
        EXPECT_EQ(warnings, kNone);
        // Taking the pixels back for good gives them too, and the frame then holds them.
        const Bytes expected = rows(atLoad);
        EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + frame.PixelBytes()), expected);
        EXPECT_FALSE(frame.KeepsImageData());
        EXPECT_EQ(test_support::FrameIndices(frame), expected);
    });
    EXPECT_EQ(load.Error, "");
    EXPECT_EQ(load.Warnings, c.Warnings);
}

INSTANTIATE_TEST_SUITE_P(Decoder, OnDemand, testing::ValuesIn(OnDemandCases()),
                         [](const testing::TestParamInfo<OnDemandCase>& info) { return std::string(info.param.Name); });

// A document keeps a few decoded frames: reading the frames in turn decodes each once, however
// many there are, and the cache never holds more than its bound.
TEST(OnDemandCache, FramesReadInTurnAreDecodedOnceAndTheCacheStaysSmall) {
    GifBuilder builder;
    builder.Screen(40, 30).GlobalTable(test_support::Colors(16));
    const Bytes pixels = Pattern(1200);
    for (int i = 0; i < 12; ++i) builder.Frame(test_support::FramePlan(40, 30, pixels));
    TGIFImage document;
    TMemoryStream stream;
    const Bytes gif = builder.Build();
    stream.Write(gif.data(), static_cast<int64_t>(gif.size()));
    stream.SetPosition(0);
    document.LoadFromStream(stream);
    ASSERT_EQ(document.Frames().ItemCount(), 12);
    EXPECT_LE(document.DecodedFrames().Bytes(), TDecodedFrames::kMostFrames * 1200);
    std::vector<const uint8_t*> seen;
    for (int i = 0; i < 12; ++i) {
        const TGIFSubImage& frame = *document.Frames().ItemAt(i);
        EXPECT_TRUE(frame.KeepsImageData());
        const TFrameIndices first = frame.Indices();
        // Asked again while it is read: the same pixels, not a second decoding.
        EXPECT_EQ(frame.Indices().HeldPixels(), first.HeldPixels());
        EXPECT_EQ(test_support::FrameIndices(frame), pixels);
        EXPECT_LE(document.DecodedFrames().Bytes(), TDecodedFrames::kMostFrames * 1200);
    }
}

// Sub-block sizes: one-byte sub-blocks leave a 12-bit code short after the two carried bytes;
// the code then takes its bits from the next sub-block.

TEST(DecoderSubBlocks, AnySizeDecodesTheSame) {
    std::mt19937 random(7);
    Bytes pixels(5000);
    for (auto& pixel : pixels) pixel = static_cast<uint8_t>(random() % 200);
    const std::vector<Code> codes = test_support::LzwCodes(pixels, 8);
    for (int blockSize : {1, 2, 3, 4, 100, 254, 255}) {
        const Decoded result = DecodeFrame(100, 50, ImageData(8, codes, blockSize), kNoFill, false, {0x3B});
        EXPECT_EQ(result.Warnings, kNone) << blockSize;
        EXPECT_EQ(result.Pixels, pixels) << blockSize;
        EXPECT_EQ(result.Position, static_cast<int64_t>(ImageData(8, codes, blockSize).size())) << blockSize;
    }
}

// Against giflib

// Pixels of a frame: noise (many short strings, full tables) or bands (long strings).
Bytes Pattern(bool noise, int width, int height, int colors, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] =
                static_cast<uint8_t>(noise ? random() % static_cast<uint32_t>(colors) : (x / 5 + y / 3) % colors);
    return pixels;
}

std::vector<Bytes> LoadFrames(const Bytes& gif) {
    TGIFImage document;
    TMemoryStream stream;
    stream.Write(gif.data(), static_cast<int64_t>(gif.size()));
    stream.SetPosition(0);
    document.LoadFromStream(stream);
    std::vector<Bytes> frames;
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().ItemAt(i);
        frames.push_back(test_support::FrameIndices(frame));
    }
    return frames;
}

struct GiflibCase {
    const char* Name;
    int Width;
    int Height;
    int Colors;
    bool Interlaced;
    bool Local;
    bool Noise;
};
const GiflibCase kGiflibCases[] = {
    {"Tiny1Bit", 1, 1, 2, false, false, true},
    {"Noise1Bit", 61, 17, 2, false, false, true},
    {"Bands2Bit", 40, 30, 4, false, true, false},
    {"Noise4BitInterlaced", 33, 29, 16, true, false, true},
    {"Bands4BitInterlacedLocal", 64, 9, 16, true, true, false},
    {"Noise8Bit", 300, 200, 256, false, false, true},
    {"Bands8BitLocal", 513, 77, 256, false, true, false},
    {"Noise8BitInterlacedLocal", 127, 131, 256, true, true, true},
    {"TallColumn", 1, 700, 8, true, false, true},
    // Beyond the buffer a frame starts with, so it grows as the data comes.
    {"LargerThanTheFirstBufferInterlaced", 4500, 4000, 16, true, false, false},
};

class GiflibWritten : public testing::TestWithParam<GiflibCase> {};

TEST_P(GiflibWritten, ReadsBackToTheIndicesGiflibWroteAndDecodes) {
    const GiflibCase& c = GetParam();
    std::vector<test_support::GiflibFrame> frames;
    for (uint32_t i = 0; i < 2; ++i)
        frames.push_back({static_cast<int>(i), 0, c.Width, c.Height, c.Interlaced, c.Local ? c.Colors : 0,
                          Pattern(c.Noise, c.Width, c.Height, c.Colors, i + 1)});
    const Bytes gif = test_support::EncodeWithGiflib(c.Width + 1, c.Height, c.Local ? 0 : c.Colors, frames);
    ASSERT_FALSE(gif.empty());
    const auto oracle = giflib_oracle::Slurp(gif);
    ASSERT_TRUE(oracle);
    const std::vector<Bytes> ours = LoadFrames(gif);
    ASSERT_EQ(ours.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(ours[i], frames[i].Pixels) << "frame " << i;
        EXPECT_EQ(ours[i], oracle.Raster(static_cast<int>(i))) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, GiflibWritten, testing::ValuesIn(kGiflibCases),
                         [](const testing::TestParamInfo<GiflibCase>& info) { return std::string(info.param.Name); });

TEST(DecoderAgainstGiflib, BuilderFilesOfEverySubBlockSizeAndCodeSize) {
    for (int bits : {1, 2, 3, 5, 8}) {
        for (int blockSize : {1, 2, 255}) {
            const int width = 37, height = 23;
            const Bytes pixels = Pattern(bits != 5, width, height, 1 << bits, static_cast<uint32_t>(bits));
            const Bytes gif = GifBuilder()
                                  .Screen(width, height)
                                  .GlobalTable(test_support::Colors(1 << bits))
                                  .Frame(test_support::FramePlan(width, height, pixels).BlockSize(blockSize))
                                  .Build();
            const auto oracle = giflib_oracle::Slurp(gif);
            ASSERT_TRUE(oracle) << bits << " bits, blocks of " << blockSize;
            const std::vector<Bytes> ours = LoadFrames(gif);
            ASSERT_EQ(ours.size(), 1u);
            EXPECT_EQ(ours[0], oracle.Raster(0)) << bits << " bits, blocks of " << blockSize;
            EXPECT_EQ(ours[0], pixels) << bits << " bits, blocks of " << blockSize;
        }
    }
}

// Against a plain pixel stack: the decoding scheme written out step by step, one pixel per call,
// with the decoder's two refinements (a code short of bits reads on into the next sub-block; nothing
// is read after the end code). On damaged data the fast decoder must give the very same bytes,
// warnings and failures.

class PixelStackDecoder {
public:
    PixelStackDecoder(const Bytes& data, int width, int height, uint8_t fill) : m_Data(data) {
        Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
        const int minCodeSize = ReadByte();
        if (minCodeSize < 0) return;
        m_ResetCode = 1 << minCodeSize;
        m_EndCode = m_ResetCode + 1;
        m_MinCodeSize = minCodeSize;
        try {
            for (size_t i = 0; i < Pixels.size(); ++i) {
                const int pixel = TakePixel();
                if (pixel < 0) break;
                Pixels[i] = static_cast<uint8_t>(pixel);
            }
            TakePixel();
        } catch (const GIFException& e) {
            Error = e.what();
        }
    }

    Bytes Pixels;
    std::vector<std::string> Warnings;
    std::string Error;

private:
    int ReadByte() { return m_At < m_Data.size() ? m_Data[m_At++] : -1; }

    int TakePixel() {
        if (!m_Stack.empty()) {
            const int pixel = m_Stack.back();
            m_Stack.pop_back();
            return pixel;
        }
        return DecodeNext();
    }

    void Push(int pixel) {
        if (m_Stack.size() == 8192) throw GIFException("Circular decoder table entry");
        m_Stack.push_back(pixel);
    }

    int DecodeNext() {
        int code = FetchCode(m_CodeWidth);
        if (code < 0) return code;
        if (code == m_ResetCode) {
            for (int i = 0; i < 4096; ++i) {
                m_Prefix[i] = 0;
                m_Suffix[i] = i < m_ResetCode ? i : 0;
            }
            m_CodeWidth = m_MinCodeSize + 1;
            m_WidthLimit = 2 * m_ResetCode;
            m_NextCode = m_ResetCode + 2;
            m_Stack.clear();
            do code = FetchCode(m_CodeWidth);
            while (code == m_ResetCode);
            m_FirstPixel = m_PrevCode = code;
            return code;
        }
        if (code == m_EndCode) {
            if (!m_SawTerminator)
                for (int size = ReadByte(); size > 0; size = ReadByte()) m_At = std::min(m_Data.size(), m_At + size);
            m_DataEnded = true;
            return -2;
        }
        const int inCode = code;
        if (code >= m_NextCode) {
            Push(m_FirstPixel);
            code = m_PrevCode;
        }
        while (code >= m_ResetCode) {
            Push(m_Suffix[code]);
            if (m_Prefix[code] == code) throw GIFException("Circular decoder table entry");
            code = m_Prefix[code];
        }
        m_FirstPixel = m_Suffix[code];
        Push(m_FirstPixel);
        if (m_NextCode <= 4095) {
            m_Prefix[m_NextCode] = m_PrevCode;
            m_Suffix[m_NextCode] = m_FirstPixel;
            ++m_NextCode;
            if (m_NextCode >= m_WidthLimit && m_WidthLimit <= 4095) {
                m_WidthLimit *= 2;
                ++m_CodeWidth;
            }
        }
        m_PrevCode = inCode;
        return TakePixel();
    }

    int FetchCode(int width) {
        if (m_ForceClear) {
            m_ForceClear = false;
            return m_ResetCode;
        }
        if (m_DataEnded) return -1;
        if (m_BitPos + width >= m_BitEnd) {
            do {
                if (m_SawTerminator) {
                    if (m_BitPos >= m_BitEnd) Warnings.push_back("Decoder bit buffer under-run");
                    return -1;
                }
                m_Buffer[0] = m_Buffer[m_FillEnd - 2];
                m_Buffer[1] = m_Buffer[m_FillEnd - 1];
                const int size = ReadByte();
                if (size < 0) return -1;
                int count = 0;
                if (size == 0) {
                    m_SawTerminator = true;
                } else {
                    count = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), m_Data.size() - m_At));
                    if (count < size) Warnings.push_back("Premature end of data");
                    std::copy_n(m_Data.begin() + static_cast<long>(m_At), count, m_Buffer.begin() + 2);
                    m_At += static_cast<size_t>(count);
                }
                m_FillEnd = 2 + count;
                m_BitPos = m_BitPos - m_BitEnd + 16;
                m_BitEnd = (2 + count) * 8;
            } while (!m_SawTerminator && m_BitPos + width > m_BitEnd);
        }
        int code = 0;
        for (int bit = 0; bit < width; ++bit) {
            const int at = m_BitPos + bit;
            code |= ((m_Buffer[static_cast<size_t>(at / 8)] >> (at % 8)) & 1) << bit;
        }
        m_BitPos += width;
        return code;
    }

    const Bytes& m_Data;
    size_t m_At = 0;
    int m_MinCodeSize = 0, m_ResetCode = 0, m_EndCode = 0;
    int m_CodeWidth = 0, m_WidthLimit = 0, m_NextCode = 0, m_FirstPixel = 0, m_PrevCode = 0;
    std::vector<int> m_Prefix = std::vector<int>(4096), m_Suffix = std::vector<int>(4096);
    std::vector<int> m_Stack;
    std::vector<uint8_t> m_Buffer = std::vector<uint8_t>(264);
    int m_BitPos = 0, m_BitEnd = 0, m_FillEnd = 2;
    bool m_SawTerminator = false, m_ForceClear = true, m_DataEnded = false;
};

// Random code streams: mostly codes near the table's edge (defined entries, the entry about to
// be defined, entries beyond it), clears, end codes, widths now and then wrong, sub-blocks of any
// size, and now and then a stream cut short.
Bytes RandomImageData(std::mt19937& random, int minCodeSize, int maxCodes) {
    const int resetCode = 1 << minCodeSize;
    std::vector<Code> codes;
    int next = resetCode + 2;
    int width = minCodeSize + 1;
    const int count = static_cast<int>(random() % static_cast<uint32_t>(maxCodes));
    for (int i = 0; i < count; ++i) {
        const uint32_t pick = random() % 100;
        int value;
        if (pick < 3) {
            value = resetCode;
        } else if (pick < 5) {
            value = resetCode + 1;
        } else if (pick < 60) {
            value = static_cast<int>(random() % static_cast<uint32_t>(std::min(next + 3, 1 << width)));
        } else {
            value = static_cast<int>(random() % (1u << width));
        }
        const int codeWidth = random() % 50 == 0 ? width + 1 : width;
        codes.push_back({value, std::min(codeWidth, 12)});
        if (value == resetCode) {
            next = resetCode + 2;
            width = minCodeSize + 1;
        } else if (next < 4096) {
            ++next;
            if (next >= (1 << width) && width < 12) ++width;
        }
    }
    const int blockSize = random() % 3 == 0 ? 1 + static_cast<int>(random() % 4) : 1 + static_cast<int>(random() % 255);
    Bytes data = ImageData(minCodeSize, codes, blockSize, random() % 4 != 0);
    if (random() % 5 == 0) data.resize(random() % (data.size() + 1));
    return data;
}

TEST(DecoderAgainstAPixelStack, DamagedStreamsGiveTheSameBytesWarningsAndFailures) {
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        const int minCodeSize = 1 + static_cast<int>(random() % 8);
        // Every fourth frame is large enough for the decoder's fast path, which works on strings
        // that stand well before the frame's end.
        const bool large = round % 4 == 0;
        const Bytes data = RandomImageData(random, minCodeSize, large ? 9000 : 400);
        const int width = 1 + static_cast<int>(random() % (large ? 200 : 40));
        const int height = 1 + static_cast<int>(random() % (large ? 100 : 12));
        const int fill = random() % 2 ? kNoFill : static_cast<int>(random() % 256);
        const PixelStackDecoder expected(data, width, height, static_cast<uint8_t>(fill == kNoFill ? 0 : fill));
        const Decoded actual = DecodeFrame(width, height, data, fill);
        ASSERT_EQ(actual.Error, expected.Error) << "round " << round;
        ASSERT_EQ(actual.Warnings, expected.Warnings) << "round " << round;
        if (expected.Error.empty()) {
            ASSERT_EQ(actual.Pixels, expected.Pixels) << "round " << round;
        }
    }
}

TEST(DecoderAgainstAPixelStack, WellFormedStreamsWithAFewFlawsGiveTheSameBytes) {
    std::mt19937 random(77);
    for (int round = 0; round < 400; ++round) {
        const int minCodeSize = 2 + static_cast<int>(random() % 7);
        const int width = 20 + static_cast<int>(random() % 180);
        const int height = 20 + static_cast<int>(random() % 80);
        // Long runs and repeats make long strings; a little noise keeps the table growing.
        Bytes pixels(static_cast<size_t>(width * height));
        const int colors = 1 << minCodeSize;
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(random() % 16 == 0 ? random() % static_cast<uint32_t>(colors)
                                                                : (i / 7 + i / static_cast<size_t>(width)) % static_cast<size_t>(colors));
        std::vector<Code> codes = test_support::LzwCodes(pixels, minCodeSize);
        const int flaws = static_cast<int>(random() % 4);
        for (int f = 0; f < flaws; ++f) {
            Code& code = codes[random() % codes.size()];
            code.Value = static_cast<int>(random() % (1u << code.Width));
        }
        const int blockSize = random() % 4 == 0 ? 1 + static_cast<int>(random() % 3) : 255;
        Bytes data = ImageData(minCodeSize, codes, blockSize, random() % 5 != 0);
        if (random() % 5 == 0) data.resize(random() % (data.size() + 1));
        const int fill = random() % 2 ? kNoFill : 7;
        const PixelStackDecoder expected(data, width, height, static_cast<uint8_t>(fill == kNoFill ? 0 : fill));
        const Decoded actual = DecodeFrame(width, height, data, fill);
        ASSERT_EQ(actual.Error, expected.Error) << "round " << round;
        ASSERT_EQ(actual.Warnings, expected.Warnings) << "round " << round;
        if (expected.Error.empty()) {
            ASSERT_EQ(actual.Pixels, expected.Pixels) << "round " << round;
        }
        if (flaws == 0 && data.size() == ImageData(minCodeSize, codes, blockSize).size()) {
            EXPECT_EQ(actual.Pixels, pixels) << "round " << round;
        }
    }
}

}  // namespace
