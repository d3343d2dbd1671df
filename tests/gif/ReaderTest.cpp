// The GIF stream reader: damaged streams (frames kept, warnings in order, failure text, stream
// position), the records stored as read, the choice of extension class, progress, every valid
// file cut at every offset, file and memory streams alike, and round trips through the writer.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/FrameLimits.h"
#include "gif/GifBuilder.h"
#include "gif/GifTestSupport.h"
#include "gif/GiflibEncode.h"
#include "gif/Reader.h"
#include "platform/Stream.h"

namespace {

using test_support::Bytes;
using test_support::Code;
using test_support::Codes;
using test_support::Colors;
using test_support::Concat;
using test_support::FramePlan;
using test_support::GifBuilder;
using test_support::ImageData;
using test_support::ProgressEvent;
using namespace std::string_literals;

// Markers for StreamCase::Position. They are negative so that they cannot clash with a real
// offset, and the test maps them to the stream's size or to the load's start.
constexpr int64_t kEnd = -1;    // the stream position is its size
constexpr int64_t kStart = -2;  // the stream position is where the load began
// Junk before the GIF makes "back where the load began" differ from offset 0. Every case and the
// cutting test use this amount.
constexpr int kLeadIn = 3;      // bytes that stand in the stream before the GIF

// Copies a string's characters into bytes. Literals that contain "\x00" use the s suffix, so that
// their zero bytes survive.
Bytes Chars(const std::string& text) { return {text.begin(), text.end()}; }

// What one load left behind: the document, each warning text in order, the exception text (empty
// when none was thrown), and the stream's position, start and size afterwards.
struct Loaded {
    std::unique_ptr<TGIFImage> Document = std::make_unique<TGIFImage>();
    std::vector<std::string> Warnings;
    std::string Error;
    int64_t Position = 0;
    int64_t Start = 0;
    int64_t Size = 0;

    int FrameCount() const { return Document->Frames().ItemCount(); }
    TGIFSubImage& Frame(int i) const { return *Document->Frames().ItemAt(i); }
    // Copies frame i's stored pixel bytes, one index per pixel.
    Bytes Pixels(int i) const { return {Frame(i).Pixels(), Frame(i).Pixels() + Frame(i).PixelBytes()}; }
};

// Loads gif from a memory stream in which leadIn junk bytes stand before it.
Loaded Load(const Bytes& gif, int leadIn = 0) {
    Loaded result;
    // Every reader warning must come at severity 1. Each text is kept in the order the reader
    // raised it, which the cases compare exactly.
    result.Document->WarningHandler = [&result](TObject&, int severity, const std::string& text) {
        EXPECT_EQ(severity, 1);
        result.Warnings.push_back(text);
    };
    TMemoryStream stream;
    // Filler bytes that the reader must never see, because the load starts after them.
    const Bytes junk(static_cast<size_t>(leadIn), 0x5A);
    stream.Write(junk.data(), leadIn);
    stream.Write(gif.data(), static_cast<int64_t>(gif.size()));
    // The load starts at leadIn. A reader that went back to offset 0, or left the stream somewhere
    // else on failure, is caught by the position checks.
    stream.SetPosition(leadIn);
    result.Start = leadIn;
    result.Size = stream.Size();
    // A failed load throws. The text is kept, and the frames read before the failure stay in the
    // document for the checks.
    try {
        result.Document->LoadFromStream(stream);
    } catch (const Exception& e) {
        result.Error = e.what();
    }
    // The position is read after the load, whether it threw or not.
    result.Position = stream.Position();
    return result;
}

// A 2 x 1 logical screen with four colours, and frames of it.
Bytes Head() { return GifBuilder().Screen(2, 1).GlobalTable(Colors(4)).Unfinished(); }
// One 2 x 1 frame with no local table and no trailer. As built it is 15 bytes, which the offsets
// and percentages below assume.
Bytes FrameBytes(const Bytes& pixels = {1, 2}) { return GifBuilder().Frame(FramePlan(2, 1, pixels)).Unfinished(); }
// Starts an application extension: introducer 0x21, label 0xFF, block size 11, then the eleven
// identifier characters. The caller's bytes are the sub-blocks that follow.
Bytes Netscape(const Bytes& subBlocks) { return Concat({Chars("!\xFF\x0BNETSCAPE2.0"), subBlocks}); }
const Bytes kTrailer{0x3B};

// Failures and warnings

struct StreamCase {
    const char* Name;
    Bytes Gif;
    int Frames;
    std::vector<std::string> Warnings;
    std::string Error;
    int64_t Position;
};

const std::vector<std::string> kNone;

std::vector<StreamCase> StreamCases() {
    const Bytes frame = FrameBytes();
    const Bytes head = Head();
    // Each case gives the bytes, the frames kept, the warnings in order, the error text and the
    // final position. Every case with an error text ends at kStart, and frames finished before the
    // failure stay. Warnings never stop a load. kLeadIn + 41 lies past the junk, the 25-byte head,
    // one 15-byte frame and one more byte (a stray 0x99, or the trailer), where reading stops. A
    // signature four bytes in still loads, but three or five bytes in fails.
    return {
        // Records cut short.
        {"SignatureCutShort", Chars("GIF8"), 0, kNone, "Premature end of data", kStart},
        {"ScreenDescriptorCutShort", Chars("GIF89a\x02\x00\x01"s), 0, kNone, "Premature end of data", kStart},
        {"GlobalTableCutShort", Concat({Chars("GIF89a"), {2, 0, 1, 0, 0x81, 0, 0}, {1, 2, 3, 4, 5}}), 0, kNone,
         "Premature end of data", kStart},
        {"ImageDescriptorCutShort", Concat({Head(), {0x2C, 0, 0, 0, 0}}), 0, kNone, "Premature end of data", kStart},
        {"LocalTableCutShort", Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x80, 1, 2}}), 0, kNone,
         "Premature end of data", kStart},
        {"PlainTextHeaderCutShort", Concat({Head(), frame, {0x21, 0x01, 0x0C, 0, 0, 0}}), 1, kNone,
         "Premature end of data", kStart},
        {"TextSubBlockCutShort",
         Concat({Head(), {0x21, 0x01, 0x0C, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0}, {10, 'a', 'b'}}), 0, kNone,
         "Premature end of data", kStart},
        {"CommentSubBlockCutShort", Concat({Head(), frame, {0x21, 0xFE, 5, 'a', 'b'}}), 1, kNone,
         "Premature end of data", kStart},
        {"ApplicationIdentityCutShort", Concat({Head(), Chars("!\xFF\x0BNETS")}), 0, kNone, "Premature end of data",
         kStart},
        {"TenByteIdentityAtTheEnd", Concat({Head(), Chars("!\xFF\x0A" "ABCDEFGHIJ")}), 0, kNone,
         "Premature end of data", kStart},
        {"StreamEndsAtTheApplicationBlockSize", Concat({Head(), frame, {0x21, 0xFF}}), 1, kNone,
         "Premature end of data", kStart},
        {"LoopCountCutShort", Concat({Head(), Netscape({3, 1, 5})}), 0, kNone, "Premature end of data", kStart},
        {"BufferSizeCutShort", Concat({Head(), Netscape({5, 2, 1, 2})}), 0, kNone, "Premature end of data", kStart},
        {"LoopBlockEndsWithTheStream", Concat({Head(), Netscape({3, 1, 5, 0})}), 0, kNone, "Premature end of data",
         kStart},
        {"LoopSkipRunsOffTheStream", Concat({Head(), Netscape({9, 4, 1})}), 0, kNone, "Premature end of data", kStart},
        {"RawApplicationSubBlockCutShort", Concat({Head(), Chars("!\xFF\x0BXMP DataXMP"), {5, 'a', 'b'}}), 0, kNone,
         "Premature end of data", kStart},
        // Records that cannot be read.
        {"NoSignature", Chars("GIX89a\x02\x00\x01\x00\x00\x00\x00;"s), 0, kNone, "Invalid GIF signature", kStart},
        {"SignatureBehind3Bytes", Concat({{1, 2, 3}, Head(), frame, kTrailer}), 0, kNone, "Invalid GIF signature",
         kStart},
        {"SignatureBehind5Bytes", Concat({{1, 2, 3, 4, 5}, Head(), frame, kTrailer}), 0, kNone,
         "Invalid GIF signature", kStart},
        {"UnknownExtensionLabel", Concat({Head(), frame, {0x21, 0x02, 1, 0, 0}, frame, kTrailer}), 1, kNone,
         "Unknown extension type", kStart},
        {"StreamEndsAfterAnIntroducer", Concat({Head(), frame, {0x21}}), 1, kNone, "Unknown extension type", kStart},
        {"ApplicationBlockSizeBelow10", Concat({Head(), Chars("!\xFF\x09" "ABCDEFGHI\x00"s), frame}), 0, kNone,
         "Unsupported Application Extension block size", kStart},
        {"ApplicationBlockSizeAbove11", Concat({Head(), Chars("!\xFF\x0C" "NETSCAPE2.0X\x03\x01\x05\x00\x00"s), frame}),
         0, kNone, "Unsupported Application Extension block size", kStart},
        {"LoopSubBlockTooShortForTheCount", Concat({Head(), frame, Netscape({2, 1, 5, 0}), frame}), 1, kNone,
         "Invalid GIF data", kStart},
        {"LoopSubBlockTooShortForTheBufferSize", Concat({Head(), Netscape({4, 2, 1, 2, 3, 0}), frame}), 0, kNone,
         "Invalid GIF data", kStart},
        {"CircularDecoderTable",
         Concat({Head(), frame, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0}, ImageData(2, Codes({4, 6, 0, 6}, 3)), kTrailer}), 1,
         kNone, "Circular decoder table entry", kStart},
        {"FrameTooLargeToHold",
         Concat({Head(), frame, {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}, ImageData(2, Codes({4, 0, 5}, 3)),
                 kTrailer}),
         1, kNone, "Out of memory", kStart},

        // Defects that only warn.
        {"StrayByteAfterTheLastFrame", Concat({Head(), frame, frame, {0x99}}), 2,
         {"Unknown GIF block type", "Invalid Image trailer"}, "", kEnd},
        {"StrayByteBeforeMoreFrames", Concat({Head(), frame, {0x99}, frame, kTrailer}), 1,
         {"Unknown GIF block type", "Invalid Image trailer"}, "", kLeadIn + 41},
        {"ZeroAfterAnExtension", Concat({Head(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0}, {0}, frame, kTrailer}), 2,
         {"Invalid extension introducer"}, "", kEnd},
        {"OtherByteAfterAnExtension",
         Concat({Head(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0}, {'X', 0, 0, 0, 0, 2, 0, 1, 0, 0},
                 ImageData(2, Codes({4, 1, 2, 5}, 3)), kTrailer}),
         1, {"Invalid extension introducer"}, "", kEnd},
        {"FrameOfWidth0",
         Concat({Head(), {0x2C, 0, 0, 0, 0, 0, 0, 5, 0, 0}, ImageData(2, Codes({4, 1, 2, 5}, 3)), kTrailer}), 1,
         {"Image exceeds Logical Screen size"}, "", kEnd},
        {"ControlExtensionCutShort", Concat({Head(), frame, {0x21, 0xF9, 4, 1, 5}}), 2, {"Premature end of data"}, "",
         kEnd},
        {"DataEndsWithoutAnEndCode", Concat({Head(), {0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0}, {2, 1, 0x11, 0}, kTrailer}),
         1, {"Decoder bit buffer under-run", "Decoder bit buffer under-run"}, "", kEnd},
        {"DataSubBlockLongerThanTheStream", Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0}, {2, 9, 0x11}}), 1,
         {"Premature end of data"}, "", kEnd},
        // The code after the last pixel is not the end code: the frame list meets the next data
        // sub-block.
        {"MoreCodesThanPixels",
         Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0}, ImageData(2, Codes({4, 1, 2, 3, 3, 3, 3, 5}, 3), 1), frame,
                 kTrailer}),
         1, {"Unknown GIF block type", "Invalid Image trailer"}, "", kLeadIn + 41},
        {"MinimumCodeSizeAbove11", Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0}, {12, 2, 0xAA, 0xBB, 0}, frame,
                                           kTrailer}),
         2, {"Unsupported LZW minimum code size"}, "", kEnd},

        // Well-formed oddities that load quietly.
        {"ZeroBytesBetweenBlocks", Concat({Head(), {0, 0}, frame, {0}, frame, {0, 0, 0}, kTrailer}), 2, kNone, "",
         kEnd},
        {"NoTrailer", Concat({Head(), frame, frame}), 2, kNone, "", kEnd},
        {"NoFrames", Concat({Head(), kTrailer}), 0, kNone, "", kEnd},
        {"BytesAfterTheTrailer", Concat({Head(), frame, kTrailer, {1, 2, 3}}), 1, kNone, "", kLeadIn + 41},
        {"SignatureBehind4Bytes", Concat({{1, 2, 3, 4}, Head(), frame, kTrailer}), 1, kNone, "", kEnd},
        {"LowerCaseSignatureAndOddVersion", Concat({Chars("gif12z"), Bytes(head.begin() + 6, head.end()), frame}),
         1, kNone, "", kEnd},
    };
}

// Runs the body below once for each StreamCase.
class DamagedStream : public testing::TestWithParam<StreamCase> {};

TEST_P(DamagedStream, KeepsTheFramesReadAndReportsInOrder) {
    const StreamCase& c = GetParam();
    const Loaded result = Load(c.Gif, kLeadIn);
    EXPECT_EQ(result.Error, c.Error);
    EXPECT_EQ(result.FrameCount(), c.Frames);
    EXPECT_EQ(result.Warnings, c.Warnings);
    // Resolves the kEnd and kStart markers against this load's own size and start. Any other value
    // is an absolute offset that already includes kLeadIn.
    const int64_t position = c.Position == kEnd ? result.Size : c.Position == kStart ? result.Start : c.Position;
    EXPECT_EQ(result.Position, position);
    // Whatever was kept is whole.
    for (int i = 0; i < result.FrameCount(); ++i) {
        const TGIFSubImage& frame = result.Frame(i);
        // A kept frame holds exactly one byte per pixel, even when its data was cut or ended
        // early.
        EXPECT_EQ(frame.PixelBytes(), static_cast<uint32_t>(frame.Width() * frame.Height())) << "frame " << i;
    }
}

// Case names become the test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Reader, DamagedStream, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.Name); });

TEST(ReaderDamage, FramesBeforeAFailureStayWhole) {
    // Two whole frames with different pixels, then an introducer followed by the unknown label
    // 0x02.
    const Bytes gif = Concat({Head(), FrameBytes({3, 1}), FrameBytes({0, 2}), {0x21, 0x02}});
    const Loaded result = Load(gif);
    EXPECT_EQ(result.Error, "Unknown extension type");
    ASSERT_EQ(result.FrameCount(), 2);
    EXPECT_EQ(result.Pixels(0), (Bytes{3, 1}));
    // Both frames keep the pixels they were written with, even though the load then throws.
    EXPECT_EQ(result.Pixels(1), (Bytes{0, 2}));
}

TEST(ReaderDamage, AnEarlyEndCodeLeavesTheNextFrameReadable) {
    // Codes 1 and end fill one byte; the fetch after the pixel loop must not take the next
    // frame's introducer for a sub-block size.
    const Bytes gif = Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0}, {2, 1, 0x29, 0}, FrameBytes({2, 3}), kTrailer});
    const Loaded result = Load(gif);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(result.Warnings, kNone);
    ASSERT_EQ(result.FrameCount(), 2);
    // Pixel 1 is decoded, then the end code arrives, so the second pixel is left at 0.
    EXPECT_EQ(result.Pixels(0), (Bytes{1, 0}));
    EXPECT_EQ(result.Pixels(1), (Bytes{2, 3}));
}

// Without an end code, a frame's data still ends at its terminator, however many sub-blocks carry
// it: the frame after it is read as it stands.
TEST(ReaderDamage, AFrameWithoutAnEndCodeEndsAtItsTerminator) {
    // Sub-block sizes 1, 2 and 255 split the same codes differently. With padding, a one-byte
    // sub-block follows the codes.
    for (const auto& [blockSize, padding] : {std::pair{1, true}, {2, true}, {255, true}, {1, false}, {2, false}}) {
        // The codes are the clear code 4 and then pixels 1 2 1 2, all 3 bits wide, with no end
        // code 5. The final false leaves out the terminator, which is appended below.
        Bytes data = ImageData(2, {{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 3}}, blockSize, false);
        // A padding sub-block after the codes, or none, then the terminator.
        if (padding) data.insert(data.end(), {1, 0});
        data.push_back(0);
        const Bytes gif =
            Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}, data, FrameBytes({2, 3}), kTrailer});
        const Loaded result = Load(gif);
        EXPECT_EQ(result.Error, "") << blockSize;
        ASSERT_EQ(result.FrameCount(), 2) << blockSize;
        EXPECT_EQ(result.Pixels(0), (Bytes{1, 2, 1, 2})) << blockSize;
        EXPECT_EQ(result.Pixels(1), (Bytes{2, 3})) << blockSize;
        // Without the terminator too: the next frame's introducer is no sub-block size.
        if (!padding) {
            // Drops the terminator pushed above.
            Bytes unterminated(data.begin(), data.end() - 1);
            const Loaded bare =
                Load(Concat({Head(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}, unterminated, FrameBytes({2, 3}), kTrailer}));
            ASSERT_EQ(bare.FrameCount(), 2) << blockSize << " " << bare.Error;
            EXPECT_EQ(bare.Pixels(1), (Bytes{2, 3})) << blockSize;
        }
        // The same codes for a frame of twice as many pixels: its data ends before it is whole.
        const Bytes shortData =
            Concat({Head(), {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0}, data, FrameBytes({2, 3}), kTrailer});
        // A 4 x 2 frame gets only four of its eight pixels from these codes, yet the load reports
        // no error and the frame after it is still read.
        const Loaded cut = Load(shortData);
        EXPECT_EQ(cut.Error, "") << blockSize;
        ASSERT_EQ(cut.FrameCount(), 2) << blockSize;
        EXPECT_EQ(cut.Pixels(1), (Bytes{2, 3})) << blockSize;
    }
}

TEST(ReaderDamage, ALaterLoadReplacesEverything) {
    // The first load leaves two frames in the document.
    Loaded result = Load(Concat({Head(), FrameBytes(), FrameBytes(), kTrailer}));
    ASSERT_EQ(result.FrameCount(), 2);
    TMemoryStream stream;
    const Bytes other = Concat({GifBuilder().Screen(7, 1).Unfinished(), kTrailer});
    stream.Write(other.data(), static_cast<int64_t>(other.size()));
    stream.SetPosition(0);
    // Loads into the same document; the new stream has a 7-wide screen, no global table and no
    // frames.
    result.Document->LoadFromStream(stream);
    EXPECT_EQ(result.FrameCount(), 0);
    EXPECT_EQ(result.Document->Width(), 7);
    // The new screen has no global table, so the first load's entries must be gone as well.
    EXPECT_EQ(result.Document->GlobalMap().EntryCount(), 0);
}

// Records stored as read

TEST(ReaderRecords, TheScreenAndGlobalTableAreKeptAsRead) {
    // Screen bytes in little-endian order: width 0x1234, height 0x5678, packed flags 0xDA,
    // background index 7, aspect 49. The low three bits of 0xDA are 2, giving 2^(2+1) = 8 table
    // entries. Bit 3, the sort flag, is also set.
    const Bytes gif = Concat({Chars("GIF87a"), {0x34, 0x12, 0x78, 0x56, 0xDA, 7, 49}, Colors(8), FrameBytes(),
                              kTrailer});
    const Loaded result = Load(gif);
    ASSERT_EQ(result.Error, "");
    const ScreenDescriptor& screen = result.Document->HeaderPart().Screen();
    // ScreenDescriptor holds the five fields just as they stand in the stream.
    EXPECT_EQ(screen, (ScreenDescriptor{0x1234, 0x5678, 0xDA, 7, 49}));
    const TGIFColorMap& map = result.Document->HeaderPart().GlobalMap();
    ASSERT_EQ(map.EntryCount(), 8);
    EXPECT_EQ(map.Entries()[1], (TGIFColor{3, 254, 8}));
    EXPECT_EQ(map.Entries()[7], (TGIFColor{21, 248, 50}));
    EXPECT_FALSE(map.SortedByUse()) << "a table read counts as unsorted, whatever its flag says";
}

TEST(ReaderRecords, TheImageDescriptorAndLocalTableAreKeptAsRead) {
    // The frame lies at (260, 7), outside the 100 x 100 screen, and carries six local colours.
    const Bytes gif = Concat({GifBuilder().Screen(100, 100).Unfinished(),
                              GifBuilder().Frame(FramePlan(3, 2, {0, 1, 2, 3, 4, 5}).At(260, 7).Local(Colors(6))).Unfinished(),
                              kTrailer});
    const Loaded result = Load(gif);
    ASSERT_EQ(result.Error, "");
    ASSERT_EQ(result.FrameCount(), 1);
    const TGIFSubImage& frame = result.Frame(0);
    // 0x82 is the local-table flag plus size bits 2, so the six colours are stored in a table of
    // eight entries.
    EXPECT_EQ(frame.Descriptor(), (FrameDescriptor{0x2C, 260, 7, 3, 2, 0x82}));
    ASSERT_EQ(frame.LocalMap().EntryCount(), 8);
    EXPECT_EQ(frame.LocalMap().Entries()[5], (TGIFColor{15, 250, 36}));
    EXPECT_EQ(result.Pixels(0), (Bytes{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(result.Document->Width(), 100) << "a frame beyond the screen leaves it as it is";
    EXPECT_EQ(result.Warnings, kNone);
}

TEST(ReaderRecords, AFrameLargerThanTheScreenIsKeptWithoutAWarning) {
    // Indices cycle 0, 1, 2 over 60000 pixels, so any misplaced byte shows in the comparison.
    Bytes pixels(300 * 200);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 3);
    const Bytes gif = Concat({GifBuilder().Screen(100, 100).GlobalTable(Colors(4)).Unfinished(),
                              GifBuilder().Frame(FramePlan(300, 200, pixels)).Unfinished(), kTrailer});
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 1);
    EXPECT_EQ(result.Frame(0).Width(), 300);
    EXPECT_EQ(result.Frame(0).Height(), 200);
    EXPECT_EQ(result.Pixels(0), pixels);
    EXPECT_EQ(result.Document->Width(), 100);
    EXPECT_EQ(result.Warnings, kNone);
}

TEST(ReaderRecords, AFrameOfHeight0TakesTheScreenSize) {
    // The descriptor puts the frame at left 1 with width 9 and height 0 on a 3 x 2 screen. The
    // reader keeps left 1, takes both dimensions from the screen, and warns once.
    const Bytes gif = Concat({GifBuilder().Screen(3, 2).GlobalTable(Colors(4)).Unfinished(),
                              {0x2C, 1, 0, 0, 0, 9, 0, 0, 0, 0}, ImageData(2, test_support::LzwCodes({1, 1, 1, 2, 2, 2}, 2)),
                              kTrailer});
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 1);
    EXPECT_EQ(result.Frame(0).Descriptor(), (FrameDescriptor{0x2C, 1, 0, 3, 2, 0}));
    EXPECT_EQ(result.Pixels(0), (Bytes{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(result.Warnings, (std::vector<std::string>{"Image exceeds Logical Screen size"}));
}

TEST(ReaderRecords, ExtensionsAfterTheLastImageMakeAnEmptyFrame) {
    // The comment comes after the only frame and before the trailer.
    const Bytes gif = GifBuilder().Screen(2, 1).GlobalTable(Colors(4)).Frame(FramePlan(2, 1, {1, 2})).Comment({"bye"}).Build();
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 2);
    const TGIFSubImage& last = result.Frame(1);
    // That comment is held by a second, empty frame with no pixels.
    EXPECT_TRUE(last.IsEmpty());
    EXPECT_EQ(last.Width(), 0);
    EXPECT_EQ(last.PixelBytes(), 0u);
    ASSERT_EQ(last.ExtList().ItemCount(), 1);
    const auto* comment = dynamic_cast<const TGIFCommentExtension*>(last.ExtList().ItemAt(0));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Lines, (std::vector<std::string>{"bye"}));
}

TEST(ReaderRecords, CommentLinesAreSubBlocksCutAtTheirFirstZeroByte) {
    const std::string longLine(300, 'x');
    // A 300-character line written as two sub-blocks of 255 and 45, then a sub-block with a zero
    // byte inside.
    const Bytes gif = GifBuilder()
                          .Screen(2, 1)
                          .Comment({longLine.substr(0, 255), longLine.substr(255), std::string("ab\0cd", 5)})
                          .Frame(FramePlan(2, 1, {1, 2}))
                          .Build();
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 1);
    const auto* comment = dynamic_cast<const TGIFCommentExtension*>(result.Frame(0).ExtList().ItemAt(0));
    ASSERT_NE(comment, nullptr);
    // Each sub-block is one line, and the third stops at its zero, so "cd" is dropped.
    EXPECT_EQ(comment->Lines, (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x'), "ab"}));
}

// Comments and application data of millions of one-byte sub-blocks: the document keeps its share
// of them, passes over the rest with a warning, and still reads the frame after them.
TEST(ReaderRecords, ExtensionDataBeyondTheDocumentsShareIsPassedOver) {
    // A million one-byte sub-blocks in each of two extensions.
    const size_t blocks = 1'000'000;
    const Bytes stream = GifBuilder()
                             .Screen(2, 1)
                             .Comment(std::vector<std::string>(blocks, "x"))
                             .Application("XMP DataXMP", std::vector<Bytes>(blocks, Bytes{'x'}))
                             .Frame(FramePlan(2, 1, {1, 2}))
                             .Build();
    const Loaded result = Load(stream);
    ASSERT_EQ(result.FrameCount(), 1) << result.Error;
    EXPECT_EQ(result.Error, "");
    // One warning for each extension that went over its share.
    EXPECT_EQ(result.Warnings, (std::vector<std::string>{"Extension data too large; the rest is skipped",
                                                        "Extension data too large; the rest is skipped"}));
    const auto* comment = dynamic_cast<const TGIFCommentExtension*>(result.Frame(0).ExtList().ItemAt(0));
    ASSERT_NE(comment, nullptr);
    // More than 1000 lines show that a share was kept, not nothing.
    EXPECT_GT(comment->Lines.size(), 1000u);
    // Each one-character line costs at least one byte plus a std::string. That lower bound must
    // stay within kMostExtensionBytes plus a small margin.
    EXPECT_LT(comment->Lines.size() * (1 + sizeof(std::string)), TGIFImage::kMostExtensionBytes + 64);
    // The frame after both oversized extensions still decodes.
    EXPECT_EQ(result.Pixels(0), (Bytes{1, 2}));
}

TEST(ReaderRecords, EveryExtensionKindIsReadIntoItsClassInStreamOrder) {
    // Loop(5) comes first, so the loop extensions, the raw application data, two control blocks
    // and a text block all come before the only frame and belong to it.
    const Bytes gif = GifBuilder()
                          .Screen(2, 1)
                          .Loop(5)
                          .Application("ANIMEXTS1.0", {{1, 7, 0}})
                          .Application("XMP DataXMP", {{1, 2, 3}})
                          .Control(0x09, 300, 3)
                          .Control(0x04, 7, 1)
                          .Text(5, 6, {"hi", "there"})
                          .Frame(FramePlan(2, 1, {1, 2}))
                          .Build();
    const Loaded result = Load(gif);
    ASSERT_EQ(result.Error, "");
    EXPECT_EQ(result.Warnings, kNone);
    ASSERT_EQ(result.FrameCount(), 1);
    const TGIFSubImage& frame = result.Frame(0);
    const TGIFExtensionList& list = frame.ExtList();
    // Six extensions, listed in the order they stand in the stream.
    ASSERT_EQ(list.ItemCount(), 6);
    std::vector<std::string> classes;
    for (int i = 0; i < list.ItemCount(); ++i) classes.push_back(list.ItemAt(i)->ClassName());
    EXPECT_EQ(classes, (std::vector<std::string>{"TGIFAppExtNSLoop", "TGIFAppExtNSLoop", "TGIFUnknownAppExtension",
                                                 "TGIFGraphicControlExtension", "TGIFGraphicControlExtension",
                                                 "TGIFTextExtension"}));

    const auto& loop = dynamic_cast<const TGIFAppExtNSLoop&>(*list.ItemAt(0));
    EXPECT_EQ(loop.LoopCount, 5);
    EXPECT_EQ(loop.Ident, AppIdentifier::FromText("NETSCAPE2.0"));
    const auto& animexts = dynamic_cast<const TGIFAppExtNSLoop&>(*list.ItemAt(1));
    // ANIMEXTS1.0 reads into the same loop class. Its sub-block {1, 7, 0} is sub-block id 1
    // followed by a little-endian 16-bit count of 7.
    EXPECT_EQ(animexts.LoopCount, 7);
    EXPECT_EQ(animexts.Ident, AppIdentifier::FromText("ANIMEXTS1.0"));

    const auto& unknown = dynamic_cast<const TGIFUnknownAppExtension&>(*list.ItemAt(2));
    EXPECT_EQ(unknown.Ident, AppIdentifier::FromText("XMP DataXMP"));
    // The unknown identifier's one sub-block is kept with its size and bytes.
    EXPECT_EQ(unknown.RawBlocks, (std::vector<TGIFBlock>{{3, {1, 2, 3}}}));

    const auto& first = dynamic_cast<const TGIFGraphicControlExtension&>(*list.ItemAt(3));
    // Fields: block size 4, flags 0x09, delay 300 hundredths, transparent index 3, terminator 0.
    // 0x09 sets the transparency bit and disposal 2 in bits 2 to 4, hence RestoreBackground below.
    EXPECT_EQ(first.Control(), (ControlBlock{4, 0x09, 300, 3, 0}));
    EXPECT_EQ(frame.ControlExt(), &first) << "the first control block is the frame's";
    EXPECT_TRUE(frame.HasTransparency());
    EXPECT_EQ(first.DisposalMethod(), Disposal::RestoreBackground);

    const auto& text = dynamic_cast<const TGIFTextExtension&>(*list.ItemAt(5));
    // The block size is 12 and the position is the 5, 6 given to Text; the other fields come from
    // the builder.
    EXPECT_EQ(text.TextBlock, (PlainTextBlock{12, 5, 6, 64, 16, 8, 16, 1, 0}));
    EXPECT_EQ(text.Lines, (std::vector<std::string>{"hi", "there"}));
}

TEST(ReaderRecords, UnknownApplicationSubBlocksAreKeptByteForByte) {
    std::vector<Bytes> blocks;
    // Sub-blocks of the largest size 255, the smallest size 1, and 17. Byte values vary by
    // position, so a shifted or cut copy would differ.
    for (int size : {255, 1, 17}) {
        Bytes block(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + size);
        blocks.push_back(block);
    }
    const Bytes gif = GifBuilder().Screen(2, 1).Application("MGK8BIM0000", blocks).Frame(FramePlan(2, 1, {1, 2})).Build();
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 1);
    const auto& unknown = dynamic_cast<const TGIFUnknownAppExtension&>(*result.Frame(0).ExtList().ItemAt(0));
    ASSERT_EQ(unknown.RawBlocks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(unknown.RawBlocks[i].BlockSize, blocks[i].size());
        EXPECT_EQ(unknown.RawBlocks[i].BlockData, blocks[i]);
    }
}

TEST(ReaderRecords, TransparencyComesFromAnyControlBlockOfTheFrame) {
    // The first control block has flags 0 and no transparency. The second has flags 0x01, which
    // sets it.
    const Bytes gif = GifBuilder().Screen(2, 1).Control(0x00, 1, 0).Control(0x01, 2, 3).Frame(FramePlan(2, 1, {1, 2})).Build();
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 1);
    const TGIFSubImage& frame = result.Frame(0);
    // The frame counts as transparent although its own first control block is not.
    EXPECT_TRUE(frame.HasTransparency());
    ASSERT_NE(frame.ControlExt(), nullptr);
    EXPECT_EQ(frame.ControlExt()->DelayHundredths(), 1) << "the first control block stays the frame's";
    EXPECT_FALSE(frame.ControlExt()->IsTransparent());
}

TEST(ReaderRecords, AControlBlockCutShortKeepsTheBytesThatArrived) {
    // The control block stops after size 4, flags 0x01 and the low delay byte 5. No image follows,
    // yet one frame is kept to hold the extension.
    const Bytes gif = Concat({Head(), {0x21, 0xF9, 4, 0x01, 0x05}});
    const Loaded result = Load(gif);
    EXPECT_EQ(result.Warnings, (std::vector<std::string>{"Premature end of data"}));
    ASSERT_EQ(result.FrameCount(), 1);
    const TGIFSubImage& frame = result.Frame(0);
    ASSERT_NE(frame.ControlExt(), nullptr);
    // Fields that never arrived read as 0.
    EXPECT_EQ(frame.ControlExt()->Control(), (ControlBlock{4, 0x01, 5, 0, 0}));
    EXPECT_FALSE(frame.HasTransparency()) << "only a whole block sets the frame's transparency";
}

TEST(ReaderRecords, ATransparentFrameKeepsItsIndexWhereTheDataEndsEarly) {
    // The control block turns on transparency with index 3. The 2 x 2 frame's codes give only
    // pixels 1 and 2 before the end code.
    const Bytes gif = Concat({Head(), {0x21, 0xF9, 4, 0x01, 0, 0, 3, 0}, {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0},
                              ImageData(2, Codes({4, 1, 2, 5}, 3)), kTrailer});
    const Loaded result = Load(gif);
    ASSERT_EQ(result.FrameCount(), 1);
    // The two missing pixels take the transparent index 3 rather than 0, and no warning is raised.
    EXPECT_EQ(result.Pixels(0), (Bytes{1, 2, 3, 3}));
    EXPECT_EQ(result.Warnings, kNone);
}

// Choice of extension class

struct LookupCase {
    const char* Name;
    Bytes AfterIntroducer;  // from the label on
    const char* Class;      // none: nullptr
};

// Each case holds the bytes after the introducer. NETSCAPE2.0 and ANIMEXTS1.0 map to the loop
// class. A lowercase or other 11-byte identifier, or a 10-byte one, maps to the unknown
// application class. A cut identity, one of 9 or 12 bytes, or a missing size falls back to
// TGIFApplicationExtension. An unknown label, or none, gives no class.
const LookupCase kLookupCases[] = {
    {"GraphicControl", {0xF9, 4}, "TGIFGraphicControlExtension"},
    {"PlainText", {0x01, 12}, "TGIFTextExtension"},
    {"Comment", {0xFE, 0}, "TGIFCommentExtension"},
    {"Netscape", Concat({{0xFF, 11}, Chars("NETSCAPE2.0"), {3, 1, 0, 0, 0}}), "TGIFAppExtNSLoop"},
    {"Animexts", Concat({{0xFF, 11}, Chars("ANIMEXTS1.0"), {3, 1, 0, 0, 0}}), "TGIFAppExtNSLoop"},
    {"IdentifiersAreCaseSensitive", Concat({{0xFF, 11}, Chars("netscape2.0"), {3, 1, 0, 0, 0}}),
     "TGIFUnknownAppExtension"},
    {"OtherIdentifier", Concat({{0xFF, 11}, Chars("XMP DataXMP"), {1, 0, 0}}), "TGIFUnknownAppExtension"},
    {"TenByteIdentity", Concat({{0xFF, 10}, Chars("ABCDEFGHIJ"), {0}}), "TGIFUnknownAppExtension"},
    {"IdentityCutShort", Concat({{0xFF, 11}, Chars("NETSCA")}), "TGIFApplicationExtension"},
    {"TwelveByteIdentity", Concat({{0xFF, 12}, Chars("NETSCAPE2.0X"), {0}}), "TGIFApplicationExtension"},
    {"NineByteIdentity", Concat({{0xFF, 9}, Chars("NETSCAPE2"), {0}}), "TGIFApplicationExtension"},
    {"NoBlockSize", {0xFF}, "TGIFApplicationExtension"},
    {"UnknownLabel", {0x02, 4}, nullptr},
    {"NoLabel", {}, nullptr},
};

TEST(ExtensionLookup, PicksTheClassAndLeavesTheStreamOnTheLabel) {
    for (const LookupCase& c : kLookupCases) {
        TMemoryStream stream;
        stream.Write(c.AfterIntroducer.data(), static_cast<int64_t>(c.AfterIntroducer.size()));
        stream.SetPosition(0);
        // LookupClass reads ahead to choose the class.
        const TGIFExtensionClass* kind = TGIFExtension::LookupClass(stream);
        EXPECT_EQ(kind ? std::string(kind->Name) : "none", c.Class ? std::string(c.Class) : "none") << c.Name;
        // Every case, including those with no class, must leave the stream on the label so that
        // the chosen class can read the record from there.
        EXPECT_EQ(stream.Position(), 0) << c.Name;
    }
}

TEST(ExtensionLookup, ALaterRegistrationOfAnIdentifierWins) {
    const AppIdentifier identifier = AppIdentifier::FromText("PICTAMBR1.0");
    // Registers on the registry that the process shares. The identifier stays registered for the
    // rest of the run.
    AppExtensionRegistry().Register(identifier, TGIFAppExtNSLoop::StaticClass());
    TMemoryStream stream;
    const Bytes bytes = Concat({{0xFF, 11}, Chars("PICTAMBR1.0"), {3, 1, 9, 0, 0}});
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    // The stream still stands on the label, so the lookup can run again on the same bytes.
    EXPECT_EQ(TGIFExtension::LookupClass(stream), &TGIFAppExtNSLoop::StaticClass());
    AppExtensionRegistry().Register(identifier, TGIFUnknownAppExtension::StaticClass());
    // The second registration of the same identifier replaces the first.
    EXPECT_EQ(TGIFExtension::LookupClass(stream), &TGIFUnknownAppExtension::StaticClass());
}

// An extension object checks what it reads itself.
struct ObjectCase {
    const char* Name;
    std::function<std::unique_ptr<TGIFExtension>(TGIFSubImage&)> Make;
    Bytes Input;
    std::string Error;
};

TEST(ExtensionObjects, CheckTheirLeadIn) {
    auto comment = [](TGIFSubImage& frame) { return std::make_unique<TGIFCommentExtension>(frame); };
    auto control = [](TGIFSubImage& frame) { return std::make_unique<TGIFGraphicControlExtension>(frame); };
    // An extension object's load wants introducer 0x21 and then its own label. A lone introducer
    // ends early, 0x2C in place of the introducer is rejected, and a comment label given to a
    // control object is a mismatch.
    const ObjectCase cases[] = {
        {"LeadInCutShort", comment, {0x21}, "Premature end of data"},
        {"NoIntroducer", comment, {0x2C, 0xFE, 0}, "Invalid extension introducer"},
        {"OtherLabel", control, {0x21, 0xFE, 0}, "Internal error: Extension Instance does not match Extension Label"},
        {"Whole", comment, {0x21, 0xFE, 2, 'o', 'k', 0}, ""},
    };
    for (const ObjectCase& c : cases) {
        TGIFImage document;
        // A frame of a live document, for the extension to hang on.
        TGIFSubImage frame(&document);
        std::unique_ptr<TGIFExtension> extension = c.Make(frame);
        TMemoryStream stream;
        stream.Write(c.Input.data(), static_cast<int64_t>(c.Input.size()));
        stream.SetPosition(0);
        std::string error;
        try {
            extension->LoadFromStream(stream);
        } catch (const GIFException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.Error) << c.Name;
    }
}

TEST(ReadLines, ReadsUpToTheTerminatorOrTheEndOfTheStream) {
    TMemoryStream stream;
    // Sub-blocks: "ab"; then three bytes 'c', 0, 'd', cut at their zero to "c"; then the
    // terminator at offset 7. The trailing 9 stays unread, so the stream stands at 8.
    const Bytes bytes{2, 'a', 'b', 3, 'c', 0, 'd', 0, 9};
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    // The old line is replaced, not appended to.
    std::vector<std::string> lines{"old"};
    ReadLines(stream, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(stream.Position(), 8);
    // Without a terminator the end of the stream ends the lines.
    TMemoryStream cut;
    // A one-byte sub-block "z" and no terminator: the stream's end closes the lines.
    cut.Write("\x01z", 2);
    cut.SetPosition(0);
    ReadLines(cut, lines);
    // The lines from the earlier call are dropped before the new ones are read.
    EXPECT_EQ(lines, (std::vector<std::string>{"z"}));
}

// Progress

std::vector<ProgressEvent> ProgressOf(const Bytes& gif) {
    std::vector<ProgressEvent> events;
    TGIFImage document;
    // Every call must name the document as sender and pass an empty rectangle. Each event keeps
    // the stage, percent, redraw flag and message.
    document.OnProgress = [&](TObject& sender, TProgressStage stage, int percent, bool redraw, const TRect& rect,
                              const std::string& message) {
        EXPECT_EQ(&sender, &document);
        EXPECT_EQ(rect, TRect{});
        events.push_back({stage, percent, redraw, message});
    };
    TMemoryStream stream;
    stream.Write(gif.data(), static_cast<int64_t>(gif.size()));
    stream.SetPosition(0);
    try {
        document.LoadFromStream(stream);
    } catch (const GIFException&) {
    }
    return events;
}

TEST(ReaderProgress, StartsRunsPerFrameAndEnds) {
    // 25 header bytes, frames of 15 bytes, a trailer: 40 and 55 of 56 bytes after each frame.
    const Bytes gif = Concat({Head(), FrameBytes(), FrameBytes(), kTrailer});
    ASSERT_EQ(gif.size(), 56u);
    // Running percent is bytes read over the stream's size after each frame: 40 * 100 / 56 = 71.4
    // and 55 * 100 / 56 = 98.2, shown as 71 and 98. Their redraw flag follows RenderOnLoad, while
    // Ending asks for a redraw.
    EXPECT_EQ(ProgressOf(gif), (std::vector<ProgressEvent>{{TProgressStage::Starting, 0, false, "Loading..."},
                                                            {TProgressStage::Running, 71, RenderOnLoad, "Loading..."},
                                                            {TProgressStage::Running, 98, RenderOnLoad, "Loading..."},
                                                            {TProgressStage::Ending, 100, true, "Loading..."}}));
}

TEST(ReaderProgress, EndsAt0WhenTheLoadFails) {
    // One whole frame, then an unknown extension label.
    const Bytes gif = Concat({Head(), FrameBytes(), {0x21, 0x02}});
    const std::vector<ProgressEvent> events = ProgressOf(gif);
    ASSERT_EQ(events.size(), 3u);
    // Starting, one Running after the frame, then Ending at 0 percent instead of 100.
    EXPECT_EQ(events.back(), (ProgressEvent{TProgressStage::Ending, 0, true, "Loading..."}));
}

// Hostile input: every valid file cut at every offset loads or fails cleanly.

std::vector<Bytes> ValidFiles() {
    // 20 x 13 indices below 16 from a fixed seed, so every run tests the same files.
    Bytes noise(20 * 13);
    std::mt19937 random(5);
    for (auto& pixel : noise) pixel = static_cast<uint8_t>(random() % 16);
    // Three files: a minimal one; a builder file with looping, comment, control blocks,
    // application data, an interlaced frame with a local table and sub-blocks of 7, text, and a
    // placed frame with one-byte sub-blocks; and a file written by the giflib encoder.
    return {
        Concat({Head(), FrameBytes(), kTrailer}),
        GifBuilder()
            .Screen(20, 13)
            .GlobalTable(Colors(16))
            .Loop(0)
            .Comment({"made by hand"})
            .Control(0x05, 10, 2)
            .Frame(FramePlan(20, 13, noise))
            .Control(0x08, 10, 0)
            .Application("XMP DataXMP", {{1, 2, 3}, {4}})
            .Frame(FramePlan(20, 13, noise).Interlaced().Local(Colors(16)).BlockSize(7))
            .Text(1, 1, {"text"})
            .Frame(FramePlan(3, 2, {1, 2, 3, 4, 5, 6}).At(4, 4).BlockSize(1))
            .Build(),
        test_support::EncodeWithGiflib(20, 13, 16, {{0, 0, 20, 13, true, 0, noise}, {2, 3, 5, 5, false, 4, Bytes(25, 3)}}),
    };
}

TEST(ReaderHostile, EveryValidFileCutAtEveryOffsetLoadsOrFailsCleanly) {
    for (const Bytes& file : ValidFiles()) {
        const Loaded whole = Load(file);
        ASSERT_EQ(whole.Error, "");
        for (size_t cut = 0; cut < file.size(); ++cut) {
            // Cuts each file at every offset from 0 to one byte short, always behind the lead-in.
            const Loaded part = Load(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), kLeadIn);
            if (!part.Error.empty()) {
                // A failed load leaves the stream at kLeadIn, where the load began.
                EXPECT_EQ(part.Position, kLeadIn) << "cut at " << cut;
            }
            // A cut file never yields more frames than the whole file.
            ASSERT_LE(part.FrameCount(), whole.FrameCount()) << "cut at " << cut;
            for (int i = 0; i < part.FrameCount(); ++i) {
                const TGIFSubImage& frame = part.Frame(i);
                EXPECT_EQ(frame.PixelBytes(), static_cast<uint32_t>(frame.Width() * frame.Height())) << "cut at " << cut;
            }
        }
    }
}

TEST(ReaderHostile, RandomBytesLoadOrFailCleanly) {
    std::mt19937 random(11);
    const std::vector<Bytes> files = ValidFiles();
    for (int round = 0; round < 2000; ++round) {
        // Cycles through the three valid files and damages a fresh copy each round.
        Bytes file = files[static_cast<size_t>(round) % files.size()];
        const int flips = 1 + static_cast<int>(random() % 6);
        // Overwrites one to six random positions with random bytes; a position may be hit twice.
        for (int i = 0; i < flips; ++i) file[random() % file.size()] = static_cast<uint8_t>(random());
        // Load catches the reader's failures, so only a crash or a misshaped frame fails this
        // test.
        const Loaded result = Load(file);
        for (int i = 0; i < result.FrameCount(); ++i) {
            const TGIFSubImage& frame = result.Frame(i);
            ASSERT_EQ(frame.PixelBytes(), static_cast<uint32_t>(frame.Width() * frame.Height())) << "round " << round;
        }
    }
}

// Streams

TEST(ReaderStreams, AFileReadsLikeMemoryAndStandsOnTheSameByte) {
    // The builder file followed by two extra bytes, so that both streams must stop on the same
    // byte rather than at the end.
    const Bytes gif = Concat({ValidFiles()[1], {9, 9}});
    const std::string path = (std::filesystem::temp_directory_path() / "pictamber-reader-test.gif").string();
    {
        // The block closes the file before it is opened again for reading.
        TFileStream file(path, TFileMode::Create);
        file.WriteBuffer(gif.data(), static_cast<int64_t>(gif.size()));
    }
    TGIFImage fromFile;
    std::vector<std::string> fileWarnings;
    fromFile.WarningHandler = [&](TObject&, int, const std::string& text) { fileWarnings.push_back(text); };
    int64_t filePosition = 0;
    {
        TFileStream file(path, TFileMode::OpenRead);
        fromFile.LoadFromStream(file);
        filePosition = file.Position();
    }
    // The file is removed before the checks, so a failed check leaves no file behind.
    std::remove(path.c_str());
    const Loaded fromMemory = Load(gif);
    EXPECT_EQ(filePosition, fromMemory.Position);
    EXPECT_EQ(fileWarnings, fromMemory.Warnings);
    ASSERT_EQ(fromFile.Frames().ItemCount(), fromMemory.FrameCount());
    for (int i = 0; i < fromMemory.FrameCount(); ++i) {
        const TGIFSubImage& frame = *fromFile.Frames().ItemAt(i);
        // Frames from the file and from memory must hold the same indices.
        EXPECT_EQ(test_support::FrameIndices(frame), fromMemory.Pixels(i));
    }
}

TEST(ReaderStreams, DecodingLeavesTheStreamRightAfterTheData) {
    // Read-ahead must not move a stream the next reader shares.
    const Bytes gif = Concat({Head(), FrameBytes(), kTrailer, Chars("after")});
    TMemoryStream stream;
    stream.Write(gif.data(), static_cast<int64_t>(gif.size()));
    stream.SetPosition(0);
    TGIFImage document;
    document.LoadFromStream(stream);
    // The stream stands right after the trailer, five bytes before the end, where "after" begins.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(gif.size() - 5));
}

// Round trips through the writer

TEST(ReaderRoundTrip, ALongCommentLineComesBackAsSubBlocks) {
    TGIFImage document;
    auto frame = std::make_unique<TGIFSubImage>(&document);
    // A 1 x 1 frame at the origin.
    frame->Place(0, 0, 1, 1);
    auto comment = std::make_unique<TGIFCommentExtension>(*frame);
    comment->Lines = {std::string(300, 'c')};
    frame->ExtList().Append(std::move(comment));
    // A two-entry local table, so the frame can be written without a global one.
    frame->LocalMap().Append(kBlack);
    frame->LocalMap().Append(kWhite);
    document.AddFrame(std::move(frame));
    TMemoryStream stream;
    document.SaveToStream(stream);
    // The written bytes go through the same Load helper as the hand-built streams.
    const Loaded copy = Load(stream.Bytes());
    ASSERT_EQ(copy.FrameCount(), 1);
    const auto& lines = dynamic_cast<const TGIFCommentExtension&>(*copy.Frame(0).ExtList().ItemAt(0)).Lines;
    // The single 300-character line comes back as one line per sub-block: 255 and 45.
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(255, 'c'), std::string(45, 'c')}));
}

// A document of every kind of block: global and local tables, interlaced and placed frames,
// transparency, looping, comments, plain text and foreign application data.
std::unique_ptr<TGIFImage> RichDocument(CodingKind coding) {
    auto document = std::make_unique<TGIFImage>();
    // The writer's coding; the round trip below runs with both kinds.
    document->Coding = coding;
    // Sixteen distinct global colours.
    for (int i = 0; i < 16; ++i) document->GlobalMap().Append(MakeColor(i * 9, 255 - i, i * 3));
    std::mt19937 random(3);
    // Adds a frame placed at left and top with the given size. It gets a local table of colors
    // entries when local is set, and pixels that mix runs ((i / 5) % colors when i % 7 < 4) with
    // random indices below colors, so both codings meet repeats and noise. It returns the frame's
    // address, taken before ownership passes to the document.
    auto addFrame = [&](int left, int top, int width, int height, int colors, bool local, bool interlaced) {
        auto frame = std::make_unique<TGIFSubImage>(document.get());
        frame->Place(left, top, width, height);
        if (interlaced) frame->MutableDescriptor().FrameFlags |= FrameFlagBits::Interlaced;
        if (local)
            for (int i = 0; i < colors; ++i) frame->LocalMap().Append(MakeColor(i, i * 2, 255 - i));
        for (uint32_t i = 0; i < frame->PixelBytes(); ++i)
            frame->Pixels()[i] = static_cast<uint8_t>(i % 7 < 4 ? (i / 5) % colors : random() % colors);
        TGIFSubImage& result = *frame;
        document->AddFrame(std::move(frame));
        return &result;
    };
    // The first frame sets the 40 x 30 area and carries a loop count of 3 and a two-line comment.
    TGIFSubImage* first = addFrame(0, 0, 40, 30, 16, false, false);
    auto loop = std::make_unique<TGIFAppExtNSLoop>(*first);
    loop->LoopCount = 3;
    first->ExtList().Append(std::move(loop));
    auto comment = std::make_unique<TGIFCommentExtension>(*first);
    comment->Lines = {std::string(255, 'c'), "second"};
    first->ExtList().Append(std::move(comment));

    // 200 local colours on an interlaced 21 x 13 frame placed at (5, 7).
    TGIFSubImage* second = addFrame(5, 7, 21, 13, 200, true, true);
    auto control = std::make_unique<TGIFGraphicControlExtension>(*second);
    control->SetDelayHundredths(25);
    control->SetDisposalMethod(Disposal::RestorePrevious);
    // Transparent index 9, with the flag set by SetTransparency.
    control->Control().TransparentIndex = 9;
    control->SetTransparency(true);
    second->ExtList().Append(std::move(control));
    auto foreign = std::make_unique<TGIFUnknownAppExtension>(*second);
    foreign->Ident = AppIdentifier::FromText("XMP DataXMP");
    foreign->RawBlocks = {{3, {1, 2, 3}}, {1, {0}}};
    second->ExtList().Append(std::move(foreign));

    // A 1 x 1 frame at (39, 29), the last pixel of the first frame's 40 x 30 area.
    TGIFSubImage* third = addFrame(39, 29, 1, 1, 2, true, false);
    auto text = std::make_unique<TGIFTextExtension>(*third);
    text->TextBlock = {12, 1, 2, 30, 10, 6, 10, 1, 0};
    text->Lines = {"caption"};
    third->ExtList().Append(std::move(text));
    return document;
}

// What a frame's extensions hold, as text, for comparison.
std::vector<std::string> Describe(const TGIFExtensionList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.ItemCount(); ++i) {
        const TGIFExtension* item = list.ItemAt(i);
        std::string line = item->ClassName();
        // Each extension becomes its class name followed by the fields of that class. Two lists
        // compare equal only with the same kinds, in the same order, with the same contents.
        if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(item)) {
            const ControlBlock& c = control->Control();
            line += " " + std::to_string(c.ControlFlags) + " " + std::to_string(c.DelayHundredths) + " " +
                    std::to_string(c.TransparentIndex);
        } else if (const auto* comment = dynamic_cast<const TGIFCommentExtension*>(item)) {
            for (const std::string& text : comment->Lines) line += " [" + text + "]";
        } else if (const auto* text = dynamic_cast<const TGIFTextExtension*>(item)) {
            line += " " + std::to_string(text->TextBlock.GridWidth);
            for (const std::string& l : text->Lines) line += " [" + l + "]";
        } else if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(item)) {
            line += " " + std::to_string(loop->LoopCount);
        } else if (const auto* foreign = dynamic_cast<const TGIFUnknownAppExtension*>(item)) {
            for (const TGIFBlock& block : foreign->RawBlocks) {
                line += " " + std::to_string(block.BlockSize) + ":";
                for (uint8_t byte : block.BlockData) line += " " + std::to_string(byte);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(ReaderRoundTrip, EveryDocumentWrittenReadsBackEqual) {
    // Each coding kind is written and read back in turn.
    for (const CodingKind coding : {CodingKind::Lzw, CodingKind::Rle}) {
        const std::unique_ptr<TGIFImage> original = RichDocument(coding);
        TMemoryStream stream;
        original->SaveToStream(stream);
        const Loaded copy = Load(stream.Bytes());
        ASSERT_EQ(copy.Error, "");
        EXPECT_EQ(copy.Warnings, kNone);
        EXPECT_EQ(copy.Document->Width(), original->Width());
        EXPECT_EQ(copy.Document->Height(), original->Height());
        const auto globalEntries = copy.Document->GlobalMap().Entries();
        const auto originalGlobal = original->GlobalMap().Entries();
        // Global tables must match entry for entry and in length.
        EXPECT_TRUE(std::equal(globalEntries.begin(), globalEntries.end(), originalGlobal.begin(), originalGlobal.end()));
        ASSERT_EQ(copy.FrameCount(), original->Frames().ItemCount());
        for (int i = 0; i < copy.FrameCount(); ++i) {
            const TGIFSubImage& want = *original->Frames().ItemAt(i);
            const TGIFSubImage& got = copy.Frame(i);
            EXPECT_EQ(got.Area(), want.Area()) << "frame " << i;
            EXPECT_EQ(got.InterlaceFlag(), want.InterlaceFlag()) << "frame " << i;
            const auto gotEntries = got.LocalMap().Entries();
            const auto wantEntries = want.LocalMap().Entries();
            // Local tables are compared only over the entries both have, because the table read
            // back may hold more entries than were appended. The bit depth must match exactly.
            EXPECT_TRUE(std::equal(gotEntries.begin(), gotEntries.begin() + std::min(gotEntries.size(), wantEntries.size()),
                                   wantEntries.begin()))
                << "frame " << i;
            EXPECT_EQ(got.LocalMap().BitDepth(), want.LocalMap().BitDepth()) << "frame " << i;
            // The read frame's indices must match the original's.
            EXPECT_EQ(copy.Pixels(i), test_support::FrameIndices(want)) << "frame " << i;
            EXPECT_EQ(Describe(got.ExtList()), Describe(want.ExtList())) << "frame " << i;
            EXPECT_EQ(got.HasTransparency(), want.HasTransparency()) << "frame " << i;
        }
    }
}

// Inputs kept from fuzzing

TEST(ReaderRegress, EveryKeptInputLoadsOrFailsCleanly) {
    int files = 0;
    // Every file in the folder except README.md is loaded as a GIF.
    for (const auto& item : std::filesystem::directory_iterator(PICTAMBER_REGRESS_DIR)) {
        if (item.path().filename() == "README.md") continue;
        TMemoryStream bytes;
        bytes.LoadFromFile(item.path().string());
        const Loaded result = Load(bytes.Bytes());
        for (int i = 0; i < result.FrameCount(); ++i) {
            const TGIFSubImage& frame = result.Frame(i);
            EXPECT_EQ(frame.PixelBytes(), static_cast<uint32_t>(frame.Width() * frame.Height())) << item.path();
        }
        ++files;
    }
    // A folder that lost its inputs would pass without checking anything.
    EXPECT_GE(files, 2) << "no inputs in " << PICTAMBER_REGRESS_DIR;
    // Puts the number of inputs checked into the test's recorded properties.
    RecordProperty("files", files);
}

TEST(ReaderRegress, FramesWhoseCodesCannotBeDecodedHoldNothing) {
    // A graphic control block of a wrong length, then two 16000 x 16000 frames with LZW code sizes
    // 12 and 13: every frame is kept, the two large ones hold no pixel, and read as their fill.
    const Bytes gif = Concat({{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF},
                              {0x21, 0xF9, 7, 5, 0, 0, 0, 0, 0, 0, 0},
                              {0x2C, 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 0, 12, 5, 1, 2, 3, 4, 5, 0},
                              {0x2C, 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 0x40, 13, 2, 0xFF, 0xFF, 0},
                              {0x3B}});
    const Loaded result = Load(gif);
    EXPECT_EQ(result.Error, "");
    ASSERT_EQ(result.FrameCount(), 3);
    // The wrong-length control block gives the first warning, and each frame's LZW code size gives
    // one more.
    EXPECT_EQ(result.Warnings, (std::vector<std::string>{"Invalid extension introducer", "Unsupported LZW minimum code size",
                                                         "Unsupported LZW minimum code size"}));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(result.Frame(i).PixelBytes(), 16000u * 16000u) << i;
        // PixelBytes reports the full 16000 x 16000 size while HeldBytes is 0: no pixels are
        // stored, and reading any pixel yields 0.
        EXPECT_EQ(result.Frame(i).HeldBytes(), 0u) << i;
        EXPECT_EQ(result.Frame(i).PixelAt(15999, 15999), 0) << i;
    }
}

TEST(ReaderRegress, ATinyFileDeclaringGigabytesHoldsWhatItsDataDelivers) {
    // 516 bytes declaring nineteen frames of 17993 x 14648 pixels each: every frame is read and
    // holds no more than its few bytes of data made.
    TMemoryStream bytes;
    // A file from the same folder that the previous test walks.
    bytes.LoadFromFile(std::string(PICTAMBER_REGRESS_DIR) + "/frames-past-the-screen-until-out-of-memory.gif");
    const Loaded result = Load(bytes.Bytes());
    EXPECT_EQ(result.Error, "");
    ASSERT_EQ(result.FrameCount(), 19);
    uint64_t held = 0;
    for (int i = 0; i < result.FrameCount(); ++i) held += result.Frame(i).HeldBytes();
    // All nineteen frames together hold at most 1 MiB, while frame 18 alone declares 17993 x 14648
    // pixels, over 263 million.
    EXPECT_LE(held, uint64_t{1} << 20);
    EXPECT_EQ(result.Frame(18).PixelBytes(), 17993u * 14648u);
}

}  // namespace
