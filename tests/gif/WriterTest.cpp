// The GIF stream writer: every record byte for byte, the sub-block packer, flag bytes recomputed
// on write, progress, failures, and whole documents read back by giflib.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GifTestSupport.h"
#include "gif/GiflibOracle.h"
#include "gif/LzwEncoder.h"
#include "gif/Writer.h"
#include "platform/Stream.h"

namespace {

using test_support::Bytes;
using test_support::Concat;
using test_support::ErrorOf;
using test_support::Written;

// Tests the GIF writer by building documents in memory, writing them to a memory stream, comparing
// the bytes with hand-built expectations, and then reading the output back through the giflib
// oracle. AddFrame places a frame, fills its local table and pixels, and hands the frame to the
// document, returning a reference that the tests keep using. AddExtension and AddControl append
// extensions to a frame's list in call order. Written writes a whole document, while WrittenItem
// writes a single item on its own, so an extension's record can be checked without a header,
// frames or trailer. Most tests loop over a table of cases and stream the case name into each
// failure message.
Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

// Entry i is (i, 255 - i, i / 2), so for counts up to 256 every colour is distinct and each
// channel fits a byte; the tests choose a table's size through count.
std::vector<TColor> Greys(int count) {
    std::vector<TColor> colours;
    for (int i = 0; i < count; ++i) colours.push_back(MakeColor(i, 255 - i, i / 2));
    return colours;
}

// A frame placed on the document with its own table (none when colours is empty) and pixels.
TGIFSubImage& AddFrame(TGIFImage& document, int width, int height, const std::vector<TColor>& colours,
                       const Bytes& pixels, int left = 0, int top = 0) {
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Place(left, top, width, height);
    for (const TColor colour : colours) frame->LocalMap().Append(colour);
    // Pixels are copied only when given, and callers pass exactly width * height indices.
    if (!pixels.empty()) std::copy(pixels.begin(), pixels.end(), frame->Pixels());
    // The reference stays valid after the move below, because only the unique_ptr changes hands,
    // not the frame it points to.
    TGIFSubImage& result = *frame;
    document.AddFrame(std::move(frame));
    return result;
}

template <class Extension>
Extension& AddExtension(TGIFSubImage& frame) {
    auto extension = std::make_unique<Extension>(frame);
    Extension& result = *extension;
    // Extensions are written in list order: the first test adds the loop before the control and
    // expects the NETSCAPE record first.
    frame.ExtList().Append(std::move(extension));
    return result;
}

TGIFGraphicControlExtension& AddControl(TGIFSubImage& frame, int delay) {
    auto& control = AddExtension<TGIFGraphicControlExtension>(frame);
    control.SetDelayHundredths(delay);
    return control;
}

template <class Item>
Bytes WrittenItem(Item& item) {
    TMemoryStream stream;
    // Only the item's own record reaches the stream, so the expected bytes start at the extension
    // introducer.
    item.SaveToStream(stream);
    return stream.Bytes();
}

// Header (6), screen descriptor (7) and the global table, if any.
constexpr size_t kScreenFlagsAt = 10;
// 13 = 6 header bytes + 7 screen-descriptor bytes; with a global table the first block moves on by
// the table's padded size.
constexpr size_t kFirstBlockAt = 13;

// ---------------------------------------------------------------------------------------------
// Whole documents

TEST(Writer, OneByOneAnimationFrameByteForByte) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document, 1, 1, {kBlack, kWhite}, {0});
    AddExtension<TGIFAppExtNSLoop>(frame).LoopCount = 0;
    AddControl(frame, 10);

    const Bytes expected = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61,                    // "GIF89a"
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,              // screen 1 x 1, no global table
        0x21, 0xFF, 0x0B, 0x4E, 0x45, 0x54, 0x53, 0x43, 0x41,  // application extension "NETSCAPE2.0"
        0x50, 0x45, 0x32, 0x2E, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00,  // loop forever
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,        // graphic control, delay 10
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80,  // image 1 x 1, local table of 2
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                    // black, white
        0x02,                                                  // minimum code size
        0x02, 0x44, 0x01,                                      // codes 4, 0, 5
        0x00,                                                  // end of image data
        0x3B,                                                  // trailer
    };
    // With a minimum code size of 2, codes are 3 bits and packed from the low bit: 4 | 0 << 3 | (5
    // & 3) << 6 = 0x44, and 5 >> 2 = 1 spills into the second byte.
    const Bytes written = Written(document);
    EXPECT_EQ(written, expected);

    // The delay must survive a real decoder, not only the byte comparison.
    const auto gif = giflib_oracle::Slurp(written);
    ASSERT_TRUE(gif) << GifErrorString(gif.error);
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.gif.get(), 0, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 10);
}

// Frames whose pixels were released for writing write the same bytes: local and global tables,
// both codings, an interlaced frame. They keep their codes instead of their pixels and read the
// same pixels from them; changing the tables afterwards codes those pixels again for the new
// colours, as it would for frames that kept their pixels.
TEST(Writer, FramesReleasedForWritingWriteTheSameBytes) {
    // Each coding is checked separately; kept and released frames must agree in both.
    for (const CodingKind coding : {CodingKind::Lzw, CodingKind::Rle}) {
        const auto build = [&](TGIFImage& document) {
            document.Coding = coding;
            for (const TColor colour : Greys(6)) document.GlobalMap().Append(colour);
            Bytes pixels(40 * 30);
            // The values (i * 7 + i / 40) % 5 lie in 0..4, inside every table used here, including
            // the 6-entry global table used by the frame without its own.
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 40) % 5);
            AddFrame(document, 40, 30, Greys(200), pixels);
            // This frame has no local table, so it is coded against the global map, placed at 3,
            // 2.
            AddFrame(document, 40, 30, {}, pixels, 3, 2);
            TGIFSubImage& interlaced = AddFrame(document, 40, 30, Greys(17), pixels);
            interlaced.MutableDescriptor().FrameFlags |= FrameFlagBits::Interlaced;
        };
        TGIFImage kept;
        build(kept);
        TGIFImage released;
        build(released);
        for (int i = 0; i < released.Frames().ItemCount(); ++i) {
            TGIFSubImage& frame = *released.Frames().ItemAt(i);
            // After the release, FrameIndices must still give the same indices as the untouched
            // copy, read from the kept codes.
            frame.ReleasePixelsForWriting();
            EXPECT_TRUE(frame.KeepsImageData());
            EXPECT_EQ(test_support::FrameIndices(frame), test_support::FrameIndices(*kept.Frames().ItemAt(i)));
        }
        const Bytes written = Written(kept);
        EXPECT_EQ(Written(released), written) << "coding " << static_cast<int>(coding);
        ASSERT_TRUE(giflib_oracle::Slurp(written));

        // Frame 0 goes from 200 to 201 entries, still padded to 256. The written bytes must
        // change, and the released document must still write exactly what the kept one writes.
        for (TGIFImage* document : {&kept, &released})
            document->Frames().ItemAt(0)->LocalMap().Append(MakeColor(255, 0, 0));
        const Bytes recoded = Written(kept);
        EXPECT_NE(recoded, written);
        EXPECT_EQ(Written(released), recoded) << "coding " << static_cast<int>(coding);
        // Coding again for the new table leaves the released frame holding codes rather than
        // pixels.
        EXPECT_TRUE(released.Frames().ItemAt(0)->KeepsImageData());
    }
}

// Image data coded on the way (by the optimiser's coder) is kept for the frame's parameters only:
// a frame takes codes made at its own depth and table size and writes them as they are; codes made
// for other parameters, or a document coded another way, leave the frame to code its pixels.
TEST(Writer, FramesTakeCodesMadeForTheirParameters) {
    Bytes pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 40) % 5);
    // Produces codes for the test pixels at a chosen depth and table limit, handed to the frame as
    // if made elsewhere.
    const auto coded = [&](int depth, int limit) {
        TMemoryStream codes;
        TLZWEncoder().Encode(codes, depth, limit, pixels.data(), false, 30, 40);
        return codes.Bytes();
    };
    struct Case {
        const char* Name;
        CodingKind Coding;
        int Depth, Limit;
        bool Taken;
    };
    // Greys(6) gives the frame depth 3 and a table of 6, so only the first case matches; each
    // other case changes one parameter or the document's coding.
    const Case cases[] = {{"its own parameters", CodingKind::Lzw, 3, 6, true},
                          {"another depth", CodingKind::Lzw, 4, 6, false},
                          {"another table size", CodingKind::Lzw, 3, 8, false},
                          {"a document coded by runs", CodingKind::Rle, 3, 6, false}};
    for (const Case& c : cases) {
        TGIFImage plain, given;
        for (TGIFImage* document : {&plain, &given}) {
            document->Coding = c.Coding;
            AddFrame(*document, 40, 30, Greys(6), pixels);
        }
        TGIFSubImage& frame = *given.Frames().ItemAt(0);
        frame.KeepCodedPixels(coded(c.Depth, c.Limit), c.Depth, c.Limit);
        // Taken or not, the frame's indices and its written file must equal those of a frame that
        // simply kept its pixels.
        EXPECT_EQ(frame.KeepsImageData(), c.Taken) << c.Name;
        EXPECT_EQ(test_support::FrameIndices(frame), pixels) << c.Name;
        EXPECT_EQ(Written(given), Written(plain)) << c.Name;
    }
}

TEST(Writer, DocumentWithoutFramesFailsBeforeWritingAByte) {
    TGIFImage document;
    document.GlobalMap().Append(kWhite);
    std::vector<std::pair<TProgressStage, int>> progress;
    document.OnProgress = [&](TObject&, TProgressStage stage, int percent, bool, const TRect&, const std::string&) {
        progress.emplace_back(stage, percent);
    };
    TMemoryStream stream;
    // The failure comes before any byte is written, yet progress still reports both a start and an
    // end.
    EXPECT_EQ(ErrorOf([&] { document.SaveToStream(stream); }), "Unsupported GIF version");
    EXPECT_EQ(stream.Size(), 0);
    // On failure the Ending stage carries 0 rather than 100.
    EXPECT_EQ(progress, (std::vector<std::pair<TProgressStage, int>>{{TProgressStage::Starting, 0},
                                                                      {TProgressStage::Ending, 0}}));
}

TEST(Writer, SignatureIs87aUnlessAFrameNeeds89a) {
    struct Case {
        const char* name;
        std::function<void(TGIFSubImage&)> dress;
        const char* signature;
    };
    const Case cases[] = {
        {"plain", [](TGIFSubImage&) {}, "GIF87a"},
        {"graphic control", [](TGIFSubImage& f) { AddControl(f, 5); }, "GIF89a"},
        {"comment", [](TGIFSubImage& f) { AddExtension<TGIFCommentExtension>(f).Lines = {"hi"}; }, "GIF89a"},
        {"sorted table", [](TGIFSubImage& f) { f.LocalMap().SetSortedByUse(true); }, "GIF89a"},
    };
    // Each case dresses the frame with one feature; only the plain frame may stay at the older
    // signature.
    for (const Case& c : cases) {
        TGIFImage document;
        AddFrame(document, 2, 2, {kBlack, kWhite}, {0, 1, 1, 0});
        c.dress(*document.Frames().ItemAt(0));
        const Bytes written = Written(document);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 6), c.signature) << c.name;
    }
}

// The screen flags are recomputed from the tables on every write.
TEST(Writer, ScreenFlagsFollowTheTables) {
    struct Case {
        const char* name;
        int globalEntries;
        bool globalSorted;
        std::vector<int> localEntries;
        uint8_t flags;
    };
    // Flag layout: bit 7 marks a global table, bits 4-6 the colour resolution, bit 3 sorting, and
    // bits 0-2 the size code. For example, 0xF3 is a global table, resolution 7 from the 256-entry
    // locals, unsorted, size code 3 (16 entries). 0x77 has no global table, yet resolution and
    // size code both follow the 256-entry locals.
    const Case cases[] = {
        {"global 16, locals 256", 16, false, {256, 256}, 0xF3},
        {"locals 256 only", 0, false, {256, 256}, 0x77},
        {"global 256 sorted", 256, true, {0}, 0xFF},
        {"global 2, local 2", 2, false, {2}, 0x80},
        {"global 4, local 256", 4, false, {0, 256}, 0xF1},
        {"local 16 only", 0, false, {16}, 0x33},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        for (const TColor colour : Greys(c.globalEntries)) document.GlobalMap().Append(colour);
        document.GlobalMap().SetSortedByUse(c.globalSorted);
        document.HeaderPart().Screen().ScreenFlags = 0x0C;  // stale bits must go
        for (const int entries : c.localEntries) AddFrame(document, 3, 1, Greys(entries), {0, 1, 0});
        const Bytes written = Written(document);
        EXPECT_EQ(written[kScreenFlagsAt], c.flags) << c.name;
        // The document's own screen descriptor is updated to the written value, replacing the
        // stale 0x0C.
        EXPECT_EQ(document.HeaderPart().Screen().ScreenFlags, c.flags) << c.name;
        // The global table, when written, is padded to its own size code.
        const size_t globalBytes = c.globalEntries > 0 ? 3u << ((c.flags & 7) + 1) : 0;
        // For size code 3 that is 3 << 4 = 48 bytes, so the first image descriptor sits at 61;
        // 0x2C there proves no padding is missing or extra.
        const size_t afterTable = kFirstBlockAt + globalBytes;
        EXPECT_EQ(written[afterTable], 0x2C) << c.name;

        const auto gif = giflib_oracle::Slurp(written);
        ASSERT_TRUE(gif) << c.name << ": " << GifErrorString(gif.error);
        // A local count of 0 still adds a frame, coded against the global table.
        EXPECT_EQ(gif->ImageCount, static_cast<int>(c.localEntries.size())) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Frames

TEST(Writer, LocalTableIsPaddedToItsSizeCode) {
    struct Case {
        int entries;
        int written;  // entries written, zero triples included
        uint8_t frameFlags;
        uint8_t minCodeSize;
    };
    // Each table pads to a power of two of at least 2, whose size code goes in the low flag bits.
    // The minimum code size is at least 2. For example, {5, 8, 0x82, 3}: 5 entries pad to 8, size
    // code 2, and codes start at depth 3.
    for (const Case c : {Case{1, 2, 0x80, 2}, {2, 2, 0x80, 2}, {3, 4, 0x81, 2}, {5, 8, 0x82, 3}, {16, 16, 0x83, 4},
                         {17, 32, 0x84, 5}, {129, 256, 0x87, 8}, {256, 256, 0x87, 8}}) {
        TGIFImage document;
        const std::vector<TColor> colours = Greys(c.entries);
        // The highest index is used so that the written table must reach the last colour.
        const Bytes pixels = {0, static_cast<uint8_t>(c.entries - 1), 0, 0};
        AddFrame(document, 2, 2, colours, pixels);
        const Bytes written = Written(document);

        const size_t descriptor = kFirstBlockAt;
        ASSERT_EQ(written[descriptor], 0x2C) << c.entries;
        EXPECT_EQ(written[descriptor + 9], c.frameFlags) << c.entries;
        const size_t table = descriptor + 10;
        for (int i = 0; i < c.written; ++i) {
            // Entries past the given colours are zero triples.
            const TGIFColor expected = i < c.entries ? SplitColor(colours[i]) : TGIFColor{};
            const TGIFColor entry{written[table + 3 * i], written[table + 3 * i + 1], written[table + 3 * i + 2]};
            ASSERT_EQ(entry, expected) << c.entries << " entries, entry " << i;
        }
        EXPECT_EQ(written[table + 3 * c.written], c.minCodeSize) << c.entries;

        const auto gif = giflib_oracle::Slurp(written);
        ASSERT_TRUE(gif) << GifErrorString(gif.error);
        // giflib counts the padded entries, not only those given.
        EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap->ColorCount, c.written);
        EXPECT_EQ(gif.Raster(0), pixels);
    }
}

TEST(Writer, FrameFlagsKeepTheInterlaceBitOnlyWithoutALocalTable) {
    const Bytes pixels = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0};  // 3 x 7
    struct Case {
        const char* name;
        bool localTable;
        uint8_t flagsBefore;
        uint8_t flagsWritten;
    };
    // 0x58 is the interlace bit 0x40 plus bits 0x18. With a local table the byte is rebuilt as
    // 0x81 (table, size code 1 for four entries) and those bits are dropped. Without one, only the
    // table bit and size code are cleared: 0x5F becomes 0x58 and 0x87 becomes 0x00.
    for (const Case c : {Case{"local table", true, 0x58, 0x81}, Case{"global table", false, 0x5F, 0x58},
                         Case{"global, plain", false, 0x87, 0x00}}) {
        TGIFImage document;
        for (const TColor colour : Greys(4)) document.GlobalMap().Append(colour);
        TGIFSubImage& frame = AddFrame(document, 3, 7, c.localTable ? Greys(4) : std::vector<TColor>{}, pixels);
        frame.MutableDescriptor().FrameFlags = c.flagsBefore;
        const Bytes written = Written(document);
        // The 4-entry global table takes 12 bytes before the descriptor.
        const size_t descriptor = kFirstBlockAt + 4 * 3;
        ASSERT_EQ(written[descriptor], 0x2C) << c.name;
        EXPECT_EQ(written[descriptor + 9], c.flagsWritten) << c.name;
        // The frame's descriptor is rewritten to the same flags that were written.
        EXPECT_EQ(frame.Descriptor().FrameFlags, c.flagsWritten) << c.name;

        // giflib hands interlaced frames back in row order, so both read as the pixels held.
        const auto gif = giflib_oracle::Slurp(written);
        ASSERT_TRUE(gif) << c.name << ": " << GifErrorString(gif.error);
        EXPECT_EQ(gif->SavedImages[0].ImageDesc.Interlace, (c.flagsWritten & 0x40) != 0) << c.name;
        EXPECT_EQ(gif.Raster(0), pixels) << c.name;
    }
}

TEST(Writer, FrameWithoutPixelsWritesOnlyItsExtensions) {
    TGIFImage document;
    auto frame = std::make_unique<TGIFSubImage>(&document);
    AddControl(*frame, 0x1234);
    document.AddFrame(std::move(frame));
    // A frame with no size writes its control extension and no image descriptor; delay 0x1234 goes
    // low byte first, and the trailer follows.
    const Bytes written = Written(document);
    EXPECT_EQ(Bytes(written.begin() + kFirstBlockAt, written.end()),
              (Bytes{0x21, 0xF9, 0x04, 0x00, 0x34, 0x12, 0x00, 0x00, 0x3B}));
}

TEST(Writer, PixelsBeyondTheTableFail) {
    struct Case {
        const char* name;
        int globalEntries;
        int localEntries;
        uint8_t pixel;
    };
    // A frame on a 16-entry global table, beside one with 256 local entries: the written global
    // table stops at 16, so index 20 would name a colour the file does not have.
    for (const Case c : {Case{"local 16", 0, 16, 16}, Case{"local 3", 0, 3, 3}, Case{"global 16", 16, 0, 20}}) {
        TGIFImage document;
        for (const TColor colour : Greys(c.globalEntries)) document.GlobalMap().Append(colour);
        // The first frame always has 256 local entries, so a large table elsewhere cannot cover
        // the second frame's index.
        AddFrame(document, 2, 1, Greys(256), {0, 255});
        // In "local 3", three entries pad to four, yet index 3 still fails: the check is against
        // the colours held, not the padded size.
        AddFrame(document, 2, 1, Greys(c.localEntries), {0, c.pixel});
        EXPECT_EQ(ErrorOf([&] { Written(document); }), "Color not in color table") << c.name;
    }
}

TEST(Writer, ReportsProgressPerFrame) {
    std::vector<std::tuple<TProgressStage, int, bool, std::string>> progress;
    TGIFImage document;
    document.OnProgress = [&](TObject& sender, TProgressStage stage, int percent, bool redraw, const TRect&,
                              const std::string& message) {
        EXPECT_EQ(&sender, &document);
        progress.emplace_back(stage, percent, redraw, message);
    };
    for (int i = 0; i < 3; ++i) AddFrame(document, 1, 1, {kBlack, kWhite}, {0});
    Written(document);
    using P = decltype(progress)::value_type;
    // Percent after frame k of n is 100 k / n rounded: 1/3 gives 33 and 2/3 gives 67. Ending
    // repeats 100 and asks for a redraw.
    EXPECT_EQ(progress, (std::vector<P>{{TProgressStage::Starting, 0, false, "Saving..."},
                                        {TProgressStage::Running, 33, false, "Saving..."},
                                        {TProgressStage::Running, 67, false, "Saving..."},
                                        {TProgressStage::Running, 100, false, "Saving..."},
                                        {TProgressStage::Ending, 100, true, "Saving..."}}));

    progress.clear();
    AddFrame(document, 1, 1, {kBlack, kWhite}, {1});
    // Index 2 in a two-entry table makes the fourth frame fail.
    document.Frames().ItemAt(3)->Pixels()[0] = 2;
    EXPECT_EQ(ErrorOf([&] { Written(document); }), "Color not in color table");
    ASSERT_EQ(progress.size(), 5u);
    // Three of four frames written gives 75; the failing frame reports no Running step, and Ending
    // falls back to 0.
    EXPECT_EQ(std::get<1>(progress[3]), 75);
    EXPECT_EQ(progress.back(), (P{TProgressStage::Ending, 0, true, "Saving..."}));
}

// ---------------------------------------------------------------------------------------------
// Extensions

class ExtensionBytes : public testing::Test {
protected:
    TGIFImage document;
    // Declared after document, so document already exists when AddFrame runs during member
    // initialisation.
    TGIFSubImage& frame = AddFrame(document, 1, 1, {kBlack, kWhite}, {0});
};

TEST_F(ExtensionBytes, GraphicControl) {
    auto& control = AddControl(frame, 300);
    control.SetDisposalMethod(Disposal::RestoreBackground);
    control.SetTransparency(true);
    control.SetTransparentIndex(1);
    // 0x09 is disposal 2 shifted into bits 2-4 (0x08) plus the transparency bit; 300 is 0x012C,
    // written low byte first.
    EXPECT_EQ(WrittenItem(control), (Bytes{0x21, 0xF9, 0x04, 0x09, 0x2C, 0x01, 0x01, 0x00}));
}

TEST_F(ExtensionBytes, LoopWithAndWithoutBufferSize) {
    auto& loop = AddExtension<TGIFAppExtNSLoop>(frame);
    loop.LoopCount = 5;
    const Bytes head = Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0")});
    // Loop sub-block: length 3, id 1, count 5 low byte first, then the zero terminator.
    EXPECT_EQ(WrittenItem(loop), Concat({head, {0x03, 0x01, 0x05, 0x00, 0x00}}));
    loop.BufferBytes = 1000;
    // The buffer sub-block follows the loop: length 5, id 2, then 1000 (0x03E8) as four bytes low
    // first.
    EXPECT_EQ(WrittenItem(loop), Concat({head, {0x03, 0x01, 0x05, 0x00, 0x05, 0x02, 0xE8, 0x03, 0x00, 0x00, 0x00}}));
}

TEST_F(ExtensionBytes, CommentLinesBecomeSubBlocksOfAtMost255) {
    auto& comment = AddExtension<TGIFCommentExtension>(frame);
    const std::string long300(300, 'x');
    comment.Lines = {long300};
    // 300 bytes split as 255 + 45 (0x2D), then the terminator.
    EXPECT_EQ(WrittenItem(comment),
              Concat({{0x21, 0xFE, 0xFF}, Text(long300.substr(0, 255)), {0x2D}, Text(long300.substr(255)), {0x00}}));

    comment.Lines = {"ab", "", std::string(255, 'y'), "c"};
    // Each line starts its own sub-block; the empty line writes none, since a zero length would
    // end the record.
    EXPECT_EQ(WrittenItem(comment),
              Concat({{0x21, 0xFE, 0x02}, Text("ab"), {0xFF}, Text(std::string(255, 'y')), {0x01}, Text("c"), {0x00}}));
    comment.Lines.clear();
    // With no lines, only the introducer, the label and the terminator remain.
    EXPECT_EQ(WrittenItem(comment), (Bytes{0x21, 0xFE, 0x00}));
}

TEST_F(ExtensionBytes, PlainText) {
    auto& text = AddExtension<TGIFTextExtension>(frame);
    text.TextBlock = {12, 0x0102, 3, 0x0400, 5, 8, 16, 1, 0};
    text.Lines = {"Hi"};
    // After the block size 12, the fields go out in order, words low byte first: left 0x0102 as 02
    // 01, width 0x0400 as 00 04. "Hi" follows as one 2-byte sub-block.
    EXPECT_EQ(WrittenItem(text), (Bytes{0x21, 0x01, 0x0C, 0x02, 0x01, 0x03, 0x00, 0x00, 0x04, 0x05, 0x00, 0x08, 0x10,
                                        0x01, 0x00, 0x02, 'H', 'i', 0x00}));
}

TEST_F(ExtensionBytes, UnknownApplicationKeepsItsRawBlocks) {
    auto& unknown = AddExtension<TGIFUnknownAppExtension>(frame);
    // Eleven bytes, identifier and authentication code together, written after the 0x0B size byte.
    unknown.Ident = AppIdentifier::FromText("XMP DataXMP");
    unknown.RawBlocks = {{3, {'a', 'b', 'c'}}, {0, {}}, {1, {'z'}}};
    // The empty block is left out: its zero length byte would end the payload there.
    EXPECT_EQ(WrittenItem(unknown),
              Concat({{0x21, 0xFF, 0x0B}, Text("XMP DataXMP"), {0x03, 'a', 'b', 'c', 0x01, 'z', 0x00}}));
}

TEST_F(ExtensionBytes, BareApplicationExtensionCannotBeWritten) {
    auto& bare = AddExtension<TGIFApplicationExtension>(frame);
    // A plain application extension has no payload of its own, and writing it throws the codec's
    // exception.
    EXPECT_THROW(WrittenItem(bare), GIFException);
}

// ---------------------------------------------------------------------------------------------
// The sub-block packer

// What the packer must give for data: full 255-byte sub-blocks, then the rest.
Bytes SubBlocks(const Bytes& data) {
    Bytes blocks;
    // No terminator is added, so empty data gives no bytes at all.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), data.begin() + at, data.begin() + at + n);
    }
    return blocks;
}

TEST(GIFWriter, PacksSubBlocksOf255) {
    // The sizes sit on either side of the 255 boundary and at exact multiples, where a full block
    // must not be followed by an empty one.
    for (const size_t size : {0, 1, 254, 255, 256, 510, 511, 765, 1000}) {
        Bytes data(size);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);

        TMemoryStream whole;
        TGIFWriter wholeWriter(whole);
        EXPECT_EQ(wholeWriter.Write(data.data(), static_cast<int64_t>(size)), static_cast<int64_t>(size));
        wholeWriter.Finish();
        EXPECT_EQ(whole.Bytes(), SubBlocks(data)) << size << " bytes in one write";

        TMemoryStream single;
        {
            TGIFWriter singleWriter(single);
            // There is no Finish here: the pending bytes must reach the stream when the writer is
            // destroyed.
            for (const uint8_t b : data) singleWriter.PutByte(b);
        }  // destruction flushes
        EXPECT_EQ(single.Bytes(), SubBlocks(data)) << size << " bytes one by one";

        TMemoryStream chunked;
        TGIFWriter chunkedWriter(chunked);
        // Writes of 100 cross the 255 boundary in the middle of a call.
        for (size_t at = 0; at < size; at += 100) chunkedWriter.Write(data.data() + at, std::min<int64_t>(100, size - at));
        chunkedWriter.Finish();
        EXPECT_EQ(chunked.Bytes(), SubBlocks(data)) << size << " bytes in writes of 100";
    }
}

TEST(GIFWriter, EmptyWriteAddsNoTerminator) {
    TMemoryStream target;
    TGIFWriter writer(target);
    // A null pointer with zero length is accepted and writes nothing.
    writer.Write(nullptr, 0);
    writer.Finish();
    EXPECT_EQ(target.Size(), 0);
}

// A disk that is full from the start.
class FullStream : public TMemoryStream {
public:
    // Every write throws, so the first flush fails.
    int64_t Write(const void*, int64_t) override { throw EWriteError(); }
};

TEST(GIFWriter, TargetFailuresPropagateFromFinishButNotFromTheDestructor) {
    FullStream target;
    {
        TGIFWriter writer(target);
        writer.PutByte(1);
        EXPECT_THROW(writer.Finish(), EWriteError);
        // After the failed Finish the writer holds nothing pending, so its destructor does not try
        // to write again.
        EXPECT_FALSE(writer.Dirty());
    }
    // Unwinding from another failure: the destructor's flush fails too, quietly.
    EXPECT_EQ(ErrorOf([&] {
                  TGIFWriter writer(target);
                  writer.PutByte(1);
                  throw GIFException("first failure");
              }),
              "first failure");
}

TEST(GIFWriter, RefusesReadingAndSeekingWithThePlatformException) {
    TMemoryStream target;
    TGIFWriter writer(target);
    uint8_t buffer[4];
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { writer.Read(buffer, 4); }, [&] { writer.Seek(0, TSeekOrigin::Beginning); },
             [&] { writer.SetSize(0); }}) {
        // GIFException is caught before Exception, so a codec failure is reported apart from the
        // platform's.
        try {
            action();
            ADD_FAILURE() << "no failure";
        } catch (const GIFException&) {
            ADD_FAILURE() << "a codec failure instead of the platform's";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation");
        }
    }
    // The plain stream wrapper refuses writes with the same platform message.
    TGIFStream plain(target);
    EXPECT_EQ(ErrorOf([&] { plain.Write(buffer, 4); }), "Invalid stream operation");
}

// ---------------------------------------------------------------------------------------------
// Read back by giflib

TEST(Writer, AnimationReadsBackThroughGiflib) {
    for (const CodingKind coding : {CodingKind::Lzw, CodingKind::Rle}) {
        TGIFImage document;
        document.Coding = coding;
        // The third frame, at 39, 29 and 1 x 1, reaches the corner, so the screen read back is 40
        // x 30.
        const int sizes[][4] = {{0, 0, 40, 30}, {5, 7, 20, 10}, {39, 29, 1, 1}};
        for (int i = 0; i < 3; ++i) {
            const auto [left, top, width, height] = sizes[i];
            Bytes pixels(static_cast<size_t>(width) * height);
            // p * (i + 3) modulo 16 << i stays inside the frame's table of 16, 32 or 64 entries.
            for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>((p * (i + 3)) % (16 << i));
            TGIFSubImage& frame = AddFrame(document, width, height, Greys(16 << i), pixels, left, top);
            if (i == 0) AddExtension<TGIFAppExtNSLoop>(frame).LoopCount = 3;
            auto& control = AddControl(frame, 10 * (i + 1));
            control.SetDisposalMethod(Disposal::RestorePrevious);
            control.SetTransparency(i == 1);
            // Transparency is enabled only on frame 1, so giflib reports index 1 there and no
            // transparent colour on the others.
            control.SetTransparentIndex(i);
            if (i == 2) AddExtension<TGIFCommentExtension>(frame).Lines = {std::string(300, 'c')};
        }
        const Bytes written = Written(document);
        const auto gif = giflib_oracle::Slurp(written);
        ASSERT_TRUE(gif) << GifErrorString(gif.error);
        EXPECT_EQ(gif->SWidth, 40);
        EXPECT_EQ(gif->SHeight, 30);
        ASSERT_EQ(gif->ImageCount, 3);
        for (int i = 0; i < 3; ++i) {
            const TGIFSubImage& frame = *document.Frames().ItemAt(i);
            const GifImageDesc& desc = gif->SavedImages[i].ImageDesc;
            EXPECT_EQ(desc.Left, frame.Left());
            EXPECT_EQ(desc.Top, frame.Top());
            EXPECT_EQ(desc.Width, frame.Width());
            EXPECT_EQ(desc.Height, frame.Height());
            ASSERT_NE(desc.ColorMap, nullptr);
            ASSERT_EQ(desc.ColorMap->ColorCount, 16 << i);
            for (int e = 0; e < desc.ColorMap->ColorCount; ++e) {
                const GifColorType& c = desc.ColorMap->Colors[e];
                // Each read-back entry must join to the same colour the frame's local table holds.
                ASSERT_EQ(MakeColor(c.Red, c.Green, c.Blue), JoinColor(frame.LocalMap().Entries()[e])) << e;
            }
            EXPECT_EQ(gif.Raster(i), test_support::FrameIndices(frame));
            GraphicsControlBlock control{};
            ASSERT_EQ(DGifSavedExtensionToGCB(gif.gif.get(), i, &control), GIF_OK);
            EXPECT_EQ(control.DelayTime, 10 * (i + 1));
            EXPECT_EQ(control.DisposalMode, DISPOSE_PREVIOUS);
            EXPECT_EQ(control.TransparentColor, i == 1 ? 1 : NO_TRANSPARENT_COLOR);
        }
        const SavedImage& first = gif->SavedImages[0];
        ASSERT_GE(first.ExtensionBlockCount, 2);
        EXPECT_EQ(first.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        // The application extension's data sub-block is {1, 3, 0}: id 1 and loop count 3, low byte
        // first.
        EXPECT_EQ(Bytes(first.ExtensionBlocks[1].Bytes, first.ExtensionBlocks[1].Bytes + 3), (Bytes{1, 3, 0}));
    }
}

TEST(Writer, ScreenAndFramesAt65535) {
    TGIFImage document;
    Bytes pixels(65535 * 2);
    // The values i % 251 vary along the 65535-pixel rows, so a misplaced row would show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    AddFrame(document, 65535, 2, Greys(256), pixels);
    Bytes column(65535);
    for (size_t i = 0; i < column.size(); ++i) column[i] = static_cast<uint8_t>(i / 300);
    // A 1 x 65535 column at left 65534 ends at 65535, making the screen 65535 x 65535.
    AddFrame(document, 1, 65535, Greys(256), column, 65534, 0);
    const Bytes written = Written(document);
    // Bytes 6-9 are the screen width and height, both 0xFFFF.
    EXPECT_EQ(Bytes(written.begin() + 6, written.begin() + 10), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    const auto gif = giflib_oracle::Slurp(written);
    ASSERT_TRUE(gif) << GifErrorString(gif.error);
    EXPECT_EQ(gif->SWidth, 65535);
    EXPECT_EQ(gif->SHeight, 65535);
    EXPECT_EQ(gif.Raster(0), pixels);
    EXPECT_EQ(gif->SavedImages[1].ImageDesc.Left, 65534);
    EXPECT_EQ(gif.Raster(1), column);
}

}  // namespace
