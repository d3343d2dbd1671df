/*
 * Tests for turning pictures into frames through AddFrame and CopyFrom, reading each frame back to
 * check its local table, pixel indices, transparency extension, the screen size, warnings,
 * progress reports and failures. ImportTest gives each test a fresh document whose warning and
 * progress handlers, installed in SetUp, record into vectors the tests inspect afterwards. Two
 * parameterised suites run over case tables: indexed formats that must keep table and indices
 * exactly, and transparent pictures whose mask colour becomes an appended entry. PixelsOf,
 * ColorsOf and FailureText turn frames, tables and thrown errors into plain values that EXPECT_EQ
 * can compare.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"
#include "gif/GifTestSupport.h"
#include "support/IndexedBitmap.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test_support::Bitmap8;
using test_support::BitmapFromRows;
using test_support::DistinctColors;
using test_support::ProgressEvent;

// Reads through FrameIndices, one ReadRow per row, so the result is one byte per pixel, rows top
// first, and empty for a frame without pixels.
std::vector<uint8_t> PixelsOf(const TGIFSubImage& frame) {
    return test_support::FrameIndices(frame);
}

// Entries are joined in table order, so the result compares directly with the DistinctColors
// vector the picture was built from.
std::vector<TColor> ColorsOf(const TGIFColorMap& table) {
    std::vector<TColor> colors;
    for (const TGIFColor& entry : table.Entries()) colors.push_back(JoinColor(entry));
    return colors;
}

// Only Failure is caught; any other exception leaves the test. A body that returns yields "no
// failure", which no expected message equals.
template <typename Failure, typename Body>
std::string FailureText(Body body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Warnings are kept in arrival order, so a test can expect an exact sequence of texts.
        document.WarningHandler = [this](TObject&, int, const std::string& text) { warnings.push_back(text); };
        document.OnProgress = [this](TObject& sender, TProgressStage stage, int percent, bool redraw, const TRect&,
                                     const std::string& message) {
            // Saving reports as the document; only the import is followed here.
            if (message == "Saving...") return;
            // Fails in place, not at the end, when a progress report comes from anything but a
            // frame.
            EXPECT_NE(dynamic_cast<TGIFSubImage*>(&sender), nullptr) << "the import reports as the frame";
            progress.push_back({stage, percent, redraw, message});
        };
    }

    // Dereferences ItemAt unchecked, so tests first assert the index AddFrame returned.
    TGIFSubImage& Frame(int index) { return *document.Frames().ItemAt(index); }

    TGIFImage document;
    std::vector<std::string> warnings;
    std::vector<ProgressEvent> progress;
};

// Indexed formats keep their colour table and pixel indices exactly.
struct FormatCase {
    const char* name;
    TPixelFormat format;
    int width;
    int colorCount;
    // Bytes as the format packs them, so Bit4 and Bit1 rows hold several pixels per byte.
    std::vector<std::vector<uint8_t>> rows;  // raw row bytes, top row first
    // Expected indices, one per pixel. For OneBit, 0xB0 then 0x40 read most significant bit first
    // give 1,0,1,1,0,0,0,0 and 0,1, the first 10 pixels; for FourBit, 0x1F 0x20 give 1, 15, 2.
    std::vector<uint8_t> pixels;
};

// Lets gtest print the case by name instead of dumping its vectors.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const FormatCase kFormatCases[] = {
    {"EightBitFullTable", TPixelFormat::Bit8, 4, 256, {{0, 255, 7, 128}, {1, 2, 254, 0}}, {0, 255, 7, 128, 1, 2, 254, 0}},
    // Indices past a short table are kept; writing the frame refuses them later.
    {"EightBitSixteenEntries", TPixelFormat::Bit8, 3, 16, {{3, 15, 16}, {200, 0, 9}}, {3, 15, 16, 200, 0, 9}},
    {"FourBitNibbles", TPixelFormat::Bit4, 3, 16, {{0x1F, 0x20}, {0xA5, 0xC0}}, {1, 15, 2, 10, 5, 12}},
    {"OneBitMostSignificantFirst", TPixelFormat::Bit1, 10, 2, {{0xB0, 0x40}, {0x01, 0x80}},
     {1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
};

class IndexedFormatTest : public ImportTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(IndexedFormatTest, KeepsTableAndIndices) {
    const FormatCase& c = GetParam();
    // The reduction settings only concern deeper pictures.
    document.Reduction = ReduceMode::BlackWhite;
    const auto colors = DistinctColors(c.colorCount);
    const auto bitmap = BitmapFromRows(c.width, c.format, colors, c.rows);

    // AddFrame returns the index of the appended frame, 0 for the first.
    ASSERT_EQ(document.AddFrame(*bitmap), 0);

    TGIFSubImage& frame = Frame(0);
    EXPECT_EQ(frame.Width(), c.width);
    EXPECT_EQ(frame.Height(), 2);
    EXPECT_EQ(ColorsOf(frame.LocalMap()), colors);
    EXPECT_EQ(PixelsOf(frame), c.pixels);
    // An opaque picture gets no extensions at all.
    EXPECT_EQ(frame.ExtList().ItemCount(), 0);
    EXPECT_FALSE(frame.HasTransparency());
    // The first frame sets the screen to its own size.
    EXPECT_EQ(document.Width(), c.width);
    EXPECT_EQ(document.Height(), 2);
    EXPECT_TRUE(warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(ImportTest, IndexedFormatTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, WrittenTableSizeFollowsTheImportedTable) {
    TMemoryStream stream;
    document.AddFrame(*Bitmap8(2, DistinctColors(256), {0, 255}));
    document.SaveToStream(stream);
    // Header 6, screen 7, then the descriptor: its flags byte is the 10th.
    ASSERT_GT(stream.Size(), 13 + 10);
    // 0x87 is the local table flag 0x80 plus size code 7, since 2 << 7 is 256.
    EXPECT_EQ(stream.Bytes()[13 + 9], 0x87) << "local table of 256 entries";

    // Indices past a 16-entry table are kept by the import and refused by the writer.
    TGIFImage shortTable;
    // Pixel 16 lies past the 16 entries, indices 0 to 15.
    shortTable.AddFrame(*Bitmap8(2, DistinctColors(16), {15, 16}));
    TMemoryStream refused;
    EXPECT_EQ(FailureText<GIFException>([&] { shortTable.SaveToStream(refused); }), "Color not in color table");
}

TEST_F(ImportTest, EmptyBitmapGivesAnEmptyFrameThatIsStillAppended) {
    // The empty default picture has no depth yet; emptiness is decided before the depth.
    ASSERT_EQ(document.AddFrame(TBitmap()), 0);
    // A picture 0 wide is empty even with 4 rows; the frame reports height 0 too.
    ASSERT_EQ(document.AddFrame(TBitmap(0, 4, TPixelFormat::Bit24)), 1);

    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Frame(i).IsEmpty());
        EXPECT_EQ(Frame(i).Width(), 0);
        EXPECT_EQ(Frame(i).Height(), 0);
        EXPECT_EQ(Frame(i).LocalMap().EntryCount(), 0);
    }
    EXPECT_EQ(document.Width(), 0);
    // No rows are converted, so no progress is reported.
    EXPECT_TRUE(progress.empty());
}

TEST_F(ImportTest, NonGraphicIsNotSupportedAndLeavesFramesUnchanged) {
    // A persistent object with no graphic behind it.
    struct NotAGraphic : TPersistent {};
    ASSERT_EQ(document.AddFrame(*Bitmap8(1, DistinctColors(1), {0})), 0);

    EXPECT_EQ(FailureText<GIFException>([&] { document.AddFrame(NotAGraphic()); }),
              "Object type not supported for operation");
    // The failed call leaves the frame added before it in place.
    EXPECT_EQ(document.Frames().ItemCount(), 1);
}

TEST_F(ImportTest, AddingAFrameObjectAppendsThatObjectAndAFrameReferenceACopy) {
    // Created for this document; moving it in hands over ownership.
    auto own = std::make_unique<TGIFSubImage>(&document);
    own->CopyFrom(*Bitmap8(2, DistinctColors(3), {2, 1}));
    TGIFSubImage* const raw = own.get();
    ASSERT_EQ(document.AddFrame(std::move(own)), 0);
    // The document stores the very object it was given.
    EXPECT_EQ(&Frame(0), raw);

    // A frame given by reference stays with its owner; the document appends its own copy.
    TGIFImage other;
    other.AddFrame(*Bitmap8(3, DistinctColors(4), {3, 0, 1}));
    // The cast picks the by-reference overload, which copies.
    ASSERT_EQ(document.AddFrame(static_cast<const TPersistent&>(*other.Frames().ItemAt(0))), 1);
    EXPECT_NE(&Frame(1), other.Frames().ItemAt(0));
    EXPECT_THAT(PixelsOf(Frame(1)), ElementsAre(3, 0, 1));
    EXPECT_EQ(ColorsOf(Frame(1).LocalMap()), DistinctColors(4));
    EXPECT_EQ(other.Frames().ItemCount(), 1);
}

// The mask of a transparent picture marks the pixels of its transparent colour (by default the
// bottom-left pixel's); they take a black entry appended to the table sorted by use.
struct MaskCase {
    const char* name;
    int usedEntries;    // row 0 uses entries 0..usedEntries-1 once each; row 1 is all entry 5
    bool keyInPicture;  // else the transparent colour is one no pixel has
    // Expected index of the appended black entry, or -1 where no transparency results.
    int transparentIndex;  // -1: no transparency
    // Entry count of the frame's local table after the import.
    int tableSize;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

// 200 used entries plus the appended black give 201, key at 200. With all 256 used there is no
// room to append, so no transparency. A key colour no pixel has gives no extension, and the table
// holds only the 200 used entries.
const MaskCase kMaskCases[] = {
    {"TwoHundredUsedEntries", 200, true, 200, 201},
    {"EveryEntryUsed", 256, true, -1, 256},
    {"NoPixelOfTheTransparentColour", 200, false, -1, 200},
};

class MaskImportTest : public ImportTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskImportTest, TransparentColourBecomesAnAppendedBlackEntry) {
    const MaskCase& c = GetParam();
    const auto colors = DistinctColors(256);
    std::vector<uint8_t> indices;
    for (int x = 0; x < c.usedEntries; ++x) indices.push_back(static_cast<uint8_t>(x));
    // Row 1 is usedEntries copies of entry 5, so the bottom-left pixel, the default key, is entry
    // 5.
    indices.insert(indices.end(), c.usedEntries, 5);
    auto bitmap = Bitmap8(c.usedEntries, colors, indices);
    bitmap->SetTransparent(true);
    if (!c.keyInPicture) bitmap->SetTransparentColor(kWhite);

    ASSERT_EQ(document.AddFrame(*bitmap), 0);

    TGIFSubImage& frame = Frame(0);
    EXPECT_EQ(frame.LocalMap().EntryCount(), c.tableSize);
    const bool transparent = c.transparentIndex >= 0;
    EXPECT_EQ(frame.HasTransparency(), transparent);
    if (transparent) {
        ASSERT_EQ(frame.ExtList().ItemCount(), 1);
        auto* control = dynamic_cast<TGIFGraphicControlExtension*>(frame.ExtList().ItemAt(0));
        ASSERT_NE(control, nullptr);
        // ControlExt returns the same object as the only item of ExtList.
        EXPECT_EQ(frame.ControlExt(), control);
        EXPECT_TRUE(control->IsTransparent());
        EXPECT_EQ(control->TransparentIndex(), c.transparentIndex);
        EXPECT_EQ(frame.LocalMap().ColorAt(c.transparentIndex), kBlack);
    } else {
        EXPECT_EQ(frame.ExtList().ItemCount(), 0);
    }
    // Sorting moved the entries; every pixel still shows its colour, or the transparent index.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < c.usedEntries; ++x) {
            const uint8_t source = indices[static_cast<size_t>(y * c.usedEntries + x)];
            const int index = frame.PixelAt(x, y);
            // Every pixel that was entry 5 must now carry the transparent index.
            if (transparent && source == 5) {
                EXPECT_EQ(index, c.transparentIndex) << x << "," << y;
            } else {
                EXPECT_EQ(frame.LocalMap().ColorAt(index), colors[source]) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ImportTest, MaskImportTest, ::testing::ValuesIn(kMaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, WiderPictureGrowsTheScreenBeforeAnyPixelIsRead) {
    ASSERT_EQ(document.AddFrame(*Bitmap8(10, DistinctColors(2), std::vector<uint8_t>(100, 1))), 0);
    ASSERT_TRUE(warnings.empty()) << "the first frame sets the screen silently";

    int widthAtStart = 0;
    // Replaces the fixture handler, recording the screen width at the moment the conversion
    // starts.
    document.OnProgress = [&](TObject&, TProgressStage stage, int, bool, const TRect&, const std::string&) {
        if (stage == TProgressStage::Starting) widthAtStart = document.Width();
    };
    ASSERT_EQ(document.AddFrame(*Bitmap8(20, DistinctColors(2), std::vector<uint8_t>(100, 1))), 1);

    EXPECT_EQ(widthAtStart, 20);
    EXPECT_EQ(document.Width(), 20);
    // 100 pixels at width 20 make only 5 rows, so the height stays the first frame's 10.
    EXPECT_EQ(document.Height(), 10);
    EXPECT_THAT(warnings, ElementsAre("Image width too small for contained frames", "Image exceeds Logical Screen size"));
}

TEST_F(ImportTest, ProgressEvery32RowsRoundedHalfUp) {
    // 256 rows: rows 32 and 96 are 12.5 and 37.5 percent.
    ASSERT_EQ(document.AddFrame(*Bitmap8(1, DistinctColors(1), std::vector<uint8_t>(256, 0))), 0);

    std::vector<int> percents;
    for (const ProgressEvent& event : progress) {
        EXPECT_EQ(event.Message, "Converting...");
        percents.push_back(event.Percent);
    }
    // Starting at 0, Running after rows 0, 32, … 224 (224/256 is 87.5, rounded to 88), then Ending
    // at 100: ten events.
    EXPECT_THAT(percents, ElementsAre(0, 0, 13, 25, 38, 50, 63, 75, 88, 100));
    ASSERT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.front().Stage, TProgressStage::Starting);
    for (size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_EQ(progress[i].Stage, TProgressStage::Running);
    EXPECT_EQ(progress.back().Stage, TProgressStage::Ending);
    EXPECT_FALSE(progress.back().Redraw);
}

TEST_F(ImportTest, FailureInsideTheImportDestroysTheFrameAndStillEndsTheProgress) {
    document.OnProgress = [&](TObject&, TProgressStage stage, int percent, bool redraw, const TRect&,
                              const std::string& message) {
        progress.push_back({stage, percent, redraw, message});
        // 64 rows make row 32 exactly 50 percent, halfway through the conversion.
        if (stage == TProgressStage::Running && percent == 50) throw EAbort();
    };

    // The abort reaches the caller unchanged.
    EXPECT_THROW(document.AddFrame(*Bitmap8(1, DistinctColors(1), std::vector<uint8_t>(64, 0))), EAbort);

    // The half-built frame is not left in the list.
    EXPECT_EQ(document.Frames().ItemCount(), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Stage, TProgressStage::Ending);
    // The closing report still arrives, with percent 0.
    EXPECT_EQ(progress.back().Percent, 0);
}

TEST_F(ImportTest, FrameSidesStopAt65535) {
    // One row of 65535 pixels, the largest side a 16-bit field holds.
    ASSERT_EQ(document.AddFrame(*Bitmap8(65535, DistinctColors(2), std::vector<uint8_t>(65535, 1))), 0);
    EXPECT_EQ(Frame(0).Width(), 65535);
    EXPECT_EQ(Frame(0).PixelAt(65534, 0), 1);
    EXPECT_EQ(document.Width(), 65535);

    // A wider picture would lose its width to the 16-bit descriptor.
    const TBitmap tooWide(65536, 1, TPixelFormat::Bit8);
    EXPECT_EQ(FailureText<GIFException>([&] { document.AddFrame(tooWide); }), "Invalid image dimensions");
    // The refused picture leaves frames and screen as they were.
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_EQ(document.Width(), 65535);
}

TEST_F(ImportTest, CopyFromPicturesAndOtherSources) {
    TGIFSubImage frame(&document);
    // A 2 x 2 picture whose bottom-left pixel, entry 0, becomes the key.
    auto transparent = Bitmap8(2, DistinctColors(3), {2, 1, 0, 2});
    transparent->SetTransparent(true);
    frame.CopyFrom(*transparent);
    ASSERT_TRUE(frame.HasTransparency());

    // A picture container imports its graphic; the frame starts over.
    TPicture picture;
    picture.SetGraphic(Bitmap8(3, DistinctColors(4), {3, 1, 2}));
    frame.CopyFrom(picture);
    EXPECT_THAT(PixelsOf(frame), ElementsAre(3, 1, 2));
    EXPECT_EQ(ColorsOf(frame.LocalMap()), DistinctColors(4));
    // The earlier transparency goes, since the picture's graphic is opaque.
    EXPECT_FALSE(frame.HasTransparency());
    EXPECT_EQ(frame.ExtList().ItemCount(), 0);

    // Importing the frame's own cached bitmap must not read freed rows.
    ASSERT_NE(frame.CachedBitmap(), nullptr);
    frame.CopyFrom(*frame.CachedBitmap());
    EXPECT_THAT(PixelsOf(frame), ElementsAre(3, 1, 2));

    // A palette cached by an earlier rendering must not take the rows away while they are read.
    frame.DropCachedBitmap();
    ASSERT_TRUE(frame.FramePalette());
    frame.CopyFrom(*Bitmap8(2, DistinctColors(5), {4, 0}));
    EXPECT_THAT(PixelsOf(frame), ElementsAre(4, 0));
    // The import leaves a cached bitmap again.
    EXPECT_NE(frame.CachedBitmap(), nullptr);
    // Importing into a frame does not mark the document palette modified.
    EXPECT_FALSE(document.PaletteModified());

    // An empty picture container empties the frame.
    frame.CopyFrom(TPicture());
    EXPECT_TRUE(frame.IsEmpty());

    struct NotAGraphic : TPersistent {};
    // CopyFrom reports a non-graphic source as EConvertError, where AddFrame on the document
    // throws GIFException.
    EXPECT_THROW(frame.CopyFrom(NotAGraphic()), EConvertError);
}

}  // namespace
