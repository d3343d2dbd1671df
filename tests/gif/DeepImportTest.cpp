// Frames from bitmaps deeper than 8 bits, icons, metafiles and other graphics, and documents copied
// from them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/GifTestSupport.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Stream.h"
#include "support/IndexedBitmap.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using test_support::DistinctColors;

constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kGreen = MakeColor(0, 255, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);

// Frame's colour indices as a flat vector; the tests index it row by row (y * width + x), so
// position i is the pixel Picture set from indices[i].
std::vector<uint8_t> PixelsOf(const TGIFSubImage& frame) {
    return test_support::FrameIndices(frame);
}

// Converts each table entry to a TColor with JoinColor, keeping table order, so a whole table can
// be compared against a plain vector of expected colours.
std::vector<TColor> ColorsOf(const TGIFColorMap& table) {
    std::vector<TColor> colors;
    for (const TGIFColor& entry : table.Entries()) colors.push_back(JoinColor(entry));
    return colors;
}

// A 24-bit picture whose pixel i (rows top first) has colour colors[indices[i]].
std::unique_ptr<TBitmap> Picture(int width, const std::vector<TColor>& colors, const std::vector<int>& indices,
                                 TPixelFormat format = TPixelFormat::Bit24) {
    // Rows come from integer division, so the index count is meant to be a multiple of the width:
    // six indices at width 3 give two rows of three.
    const int height = static_cast<int>(indices.size()) / width;
    // The pixels are always written into a 24-bit bitmap and only then switched to the requested
    // format, so every format starts from the same colours.
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::Bit24);
    for (size_t i = 0; i < indices.size(); ++i)
        bitmap->SetPixelColor(static_cast<int>(i) % width, static_cast<int>(i) / width, colors[static_cast<size_t>(indices[i])]);
    bitmap->SetPixelFormat(format);
    return bitmap;
}

// Every pixel's colour, looked up in the frame's table.
std::vector<TColor> FrameColors(const TGIFSubImage& frame) {
    std::vector<TColor> colors;
    for (const uint8_t index : PixelsOf(frame)) colors.push_back(frame.LocalMap().ColorAt(index));
    return colors;
}

// Yields the graphic control extension only when the frame reports transparency and carries
// exactly one extension; any other shape gives nullptr, which the tests assert against before
// reading the transparent index.
const TGIFGraphicControlExtension* TransparencyOf(const TGIFSubImage& frame) {
    if (!frame.HasTransparency() || frame.ExtList().ItemCount() != 1) return nullptr;
    return dynamic_cast<const TGIFGraphicControlExtension*>(frame.ExtList().ItemAt(0));
}

// Without reduction the table is built from the pixels, distinct colours in order of first
// appearance; more than 256 of them overflow it.
struct UnreducedCase {
    const char* name;
    int width;
    std::vector<int> indices;  // into DistinctColors(300)
    // An empty table means the case expects AddFrame to throw the overflow exception and add no
    // frame.
    std::vector<int> table;    // expected entries, as indices into DistinctColors(300); empty: overflow
};

// Gives gtest a readable label for the parameter in failure output.
void PrintTo(const UnreducedCase& c, std::ostream* os) { *os << c.name; }

// Repeats 0..colors-1 until count values are produced; Cycle(3, 7) gives 0, 1, 2, 0, 1, 2, 0.
std::vector<int> Cycle(int colors, int count) {
    std::vector<int> indices;
    for (int i = 0; i < count; ++i) indices.push_back(i % colors);
    return indices;
}

// Each index once: Upto(4) gives 0, 1, 2, 3, i.e. a table in first-appearance order.
std::vector<int> Upto(int count) { return Cycle(count, count); }

// In the first case, width 3 with six indices is two rows, and the colours first appear as 7, 2,
// 9. ColourNumber257 is one row of 257 distinct colours, one more than a table holds, and
// ThreeHundredColours is ten rows of 30.
const UnreducedCase kUnreducedCases[] = {
    {"ThreeColoursInOrderOfFirstAppearance", 3, {7, 7, 2, 7, 9, 2}, {7, 2, 9}},
    // Ten colours round and round: more than the recent colours remembered.
    {"TenColoursCycling", 10, Cycle(10, 70), Upto(10)},
    {"ColourSeenLongAgoAndAgain", 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, Upto(11)},
    {"AllOf256", 16, Upto(256), Upto(256)},
    {"ColourNumber257", 257, Upto(257), {}},
    {"ThreeHundredColours", 30, Upto(300), {}},
};

class UnreducedImportTest : public ::testing::TestWithParam<UnreducedCase> {};

TEST_P(UnreducedImportTest, TableComesFromThePixels) {
    const UnreducedCase& c = GetParam();
    const auto colors = DistinctColors(300);
    TGIFImage document;
    // Reduction is switched off so the table must be built directly from the pixel colours.
    document.Reduction = ReduceMode::Off;
    auto source = Picture(c.width, colors, c.indices, TPixelFormat::Bit32);

    if (c.table.empty()) {
        // On overflow the exception carries this exact message and the failed frame is not kept in
        // the list.
        EXPECT_THAT([&] { document.AddFrame(*source); }, ThrowsMessage<GIFException>(StrEq("Color table overflow")));
        EXPECT_EQ(document.Frames().ItemCount(), 0);
        return;
    }
    // AddFrame returns the new frame's position, 0 for the first frame.
    ASSERT_EQ(document.AddFrame(*source), 0);
    // Contrasts with the default path, where the caller's bitmap is converted to 24 bits; here it
    // stays at 32 bits.
    EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit32) << "an unreduced picture is read from a copy";
    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    std::vector<TColor> table;
    // Expected table and expected pixel colours are both rebuilt from the same DistinctColors(300)
    // used to paint the picture.
    for (const int i : c.table) table.push_back(colors[static_cast<size_t>(i)]);
    EXPECT_EQ(ColorsOf(frame.LocalMap()), table);
    std::vector<TColor> pixels;
    for (const int i : c.indices) pixels.push_back(colors[static_cast<size_t>(i)]);
    EXPECT_EQ(FrameColors(frame), pixels);
}

// The case name becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(DeepImport, UnreducedImportTest, ::testing::ValuesIn(kUnreducedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeepImport, DefaultSettingsReduceToTheFramedOptimisedPalette) {
    const std::vector<TColor> colors = {MakeColor(10, 20, 30), MakeColor(200, 100, 50), MakeColor(0, 0, 0)};
    // Two rows of three pixels: {0, 1, 2} then {1, 1, 0}; colours[2] is black.
    auto source = Picture(3, colors, {0, 1, 2, 1, 1, 0}, TPixelFormat::Bit32);
    TGIFImage document;

    ASSERT_EQ(document.AddFrame(*source), 0);

    EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit24) << "the caller's bitmap is converted in place";
    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    ASSERT_NE(frame.CachedBitmap(), nullptr);
    // The reduced picture is kept on the frame as an 8-bit bitmap.
    EXPECT_EQ(frame.CachedBitmap()->PixelFormat(), TPixelFormat::Bit8);
    // 10 stock colours, the picture's 3 in tree order, black up to 246, then 10 stock colours.
    const auto table = ColorsOf(frame.LocalMap());
    ASSERT_EQ(table.size(), 256u);
    const TPalette& stock = StockDefaultPalette();
    // Checks both ends of the 256 entries at once: i covers 0..9 at the front and 246..255 at the
    // back.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table[static_cast<size_t>(i)], stock.ColorAt(i)) << i;
        EXPECT_EQ(table[static_cast<size_t>(246 + i)], stock.ColorAt(10 + i)) << 246 + i;
    }
    // Entries 10, 11, 12 are black, colours[0], colours[1]. Tracing the pixels {0, 1, 2, 1, 1, 0}:
    // colours[0] is 11, colours[1] is 12, and black resolves to stock entry 0 rather than entry
    // 10.
    EXPECT_THAT(std::vector<TColor>(table.begin() + 10, table.begin() + 13), ElementsAre(colors[2], colors[0], colors[1]));
    // Every colour is in the palette, so the diffusion has no error to spread; black is the stock
    // entry 0, which comes first.
    EXPECT_THAT(PixelsOf(frame), ElementsAre(11, 12, 0, 12, 12, 11));
}

TEST(DeepImport, DocumentSettingsChooseTheReduction) {
    TGIFImage document;
    // Gray 128 is white to the nearest of black and white, and half white when diffused.
    auto gray = Picture(4, {MakeColor(128, 128, 128)}, std::vector<int>(8, 0));
    document.Reduction = ReduceMode::BlackWhite;
    document.Dithering = DitherKind::Nearest;
    document.AddFrame(*gray);
    document.Dithering = DitherKind::FloydSteinberg;
    document.AddFrame(*gray);
    EXPECT_THAT(PixelsOf(*document.Frames().ItemAt(0)), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1));
    // Diffusion turns the gray into a checkerboard: row one 1, 0, 1, 0 and row two 0, 1, 0, 1,
    // half the pixels white.
    EXPECT_THAT(PixelsOf(*document.Frames().ItemAt(1)), ElementsAre(1, 0, 1, 0, 0, 1, 0, 1));

    // Two bits of depth: four colours from the picture.
    document.Reduction = ReduceMode::Quantized;
    // A depth of 2 bits allows four colours, so every index must be below 4.
    document.ReductionDepth = 2;
    const auto colors = DistinctColors(40);
    std::vector<int> indices;
    for (int i = 0; i < 40; ++i) indices.push_back(i);
    // Forty distinct colours in five rows of eight, far more than the four allowed.
    document.AddFrame(*Picture(8, colors, indices));
    for (const uint8_t index : PixelsOf(*document.Frames().ItemAt(2))) EXPECT_LT(index, 4);

    // No palette is supplied on import, so there is nothing to read the rows from.
    document.Reduction = ReduceMode::GivenPalette;
    // The failed import adds no frame; the three earlier frames remain.
    EXPECT_THROW(document.AddFrame(*gray), EInvalidGraphicOperation);
    EXPECT_EQ(document.Frames().ItemCount(), 3);
}

TEST(DeepImport, EveryDeepFormatIsReducedAndLeftAtTwentyFourBits) {
    for (const TPixelFormat format : {TPixelFormat::Bit15, TPixelFormat::Bit16, TPixelFormat::Bit24,
                                      TPixelFormat::Bit32, TPixelFormat::Device, TPixelFormat::Custom}) {
        // Labels any failure inside the loop with the bits per pixel of the format being tried.
        SCOPED_TRACE(BitsPerPixel(format));
        auto source = Picture(2, {kBlack, kWhite}, {0, 1, 1, 0}, format);
        TGIFImage document;
        ASSERT_EQ(document.AddFrame(*source), 0);
        // Every listed format, including Bit24 itself, is left at 24 bits after import.
        EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit24);
        EXPECT_THAT(FrameColors(*document.Frames().ItemAt(0)), ElementsAre(kBlack, kWhite, kWhite, kBlack));
    }
}

TEST(DeepImport, OnePixelAndOneColourPictures) {
    TGIFImage document;
    // Edge sizes: a single pixel, then fifteen pixels of one colour; both must keep their exact
    // colour.
    document.AddFrame(*Picture(1, {MakeColor(17, 34, 51)}, {0}));
    document.AddFrame(*Picture(5, {MakeColor(90, 91, 92)}, std::vector<int>(15, 0)));
    EXPECT_THAT(FrameColors(*document.Frames().ItemAt(0)), ElementsAre(MakeColor(17, 34, 51)));
    EXPECT_THAT(FrameColors(*document.Frames().ItemAt(1)), ElementsAreArray(std::vector<TColor>(15, MakeColor(90, 91, 92))));
}

TEST(DeepImport, TransparentDeepBitmapMasksItsBottomLeftColour) {
    const auto colors = DistinctColors(3);
    // Rows {0, 1, 2} and {2, 1, 0}, so the bottom-left pixel and the top-right pixel both have
    // colour 2.
    auto source = Picture(3, colors, {0, 1, 2, 2, 1, 0}, TPixelFormat::Bit32);
    source->SetTransparent(true);  // the bottom-left pixel has colour 2
    TGIFImage document;
    document.AddFrame(*source);

    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    const auto* control = TransparencyOf(frame);
    ASSERT_NE(control, nullptr);
    // Sorted by use before the mask is applied, unused entries dropped: the three colours, then the
    // transparent black.
    EXPECT_EQ(frame.LocalMap().EntryCount(), 4);
    EXPECT_EQ(control->TransparentIndex(), 3);
    EXPECT_EQ(frame.LocalMap().ColorAt(3), kBlack);
    const std::vector<uint8_t> pixels = PixelsOf(frame);
    // Pixel 2 (top right) shares colour 2 with the bottom-left pixel, so both are masked to index
    // 3.
    EXPECT_EQ(pixels[2], 3);
    EXPECT_EQ(pixels[3], 3);
    EXPECT_EQ(frame.LocalMap().ColorAt(pixels[0]), colors[0]);
    EXPECT_EQ(frame.LocalMap().ColorAt(pixels[1]), colors[1]);
}

TEST(DeepImport, IconBringsItsMask) {
    const auto colors = DistinctColors(2);
    // Image rows {0, 1, 0} and {1, 1, 0}; the mask below marks pixels 0 and 2.
    const auto image = Picture(3, colors, {0, 1, 0, 1, 1, 0});
    // Set mask bits (white) mark the transparent pixels: the corners of the top row.
    const auto mask = Picture(3, {kBlack, kWhite}, {1, 0, 1, 0, 0, 0});
    TIcon icon;
    icon.SetPictures(*image, *mask);
    TGIFImage document;

    ASSERT_EQ(document.AddFrame(icon), 0);

    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    const auto* control = TransparencyOf(frame);
    ASSERT_NE(control, nullptr);
    const int transparent = control->TransparentIndex();
    EXPECT_EQ(frame.LocalMap().ColorAt(transparent), kBlack);
    EXPECT_EQ(transparent, frame.LocalMap().EntryCount() - 1) << "appended after the used entries";
    const std::vector<uint8_t> pixels = PixelsOf(frame);
    EXPECT_EQ(pixels[0], transparent);
    EXPECT_EQ(pixels[2], transparent);
    // Unmasked pixels keep the image colours: pixels 1, 3 and 4 are colours[1], pixel 5 is
    // colours[0].
    for (const int i : {1, 3, 4, 5}) EXPECT_EQ(frame.LocalMap().ColorAt(pixels[static_cast<size_t>(i)]), colors[i == 5 ? 0 : 1]) << i;

    // An icon without transparent pixels gets no transparency.
    TIcon opaque;
    // An all-black mask marks no pixel, so the frame must not report transparency.
    opaque.SetPictures(*image, *Picture(3, {kBlack}, std::vector<int>(6, 0)));
    document.AddFrame(opaque);
    EXPECT_FALSE(document.Frames().ItemAt(1)->HasTransparency());
}

// A metafile whose player paints a red rectangle in the middle of its 6 x 4 area.
class TRectangleMetafile : public TMetafile {
public:
    // Not empty, so importing draws it instead of producing an empty frame.
    bool Empty() const override { return false; }
    int Width() const override { return 6; }
    int Height() const override { return 4; }
    // The fill is placed relative to the rect it is given: columns 2..3 and rows 1..2 of the 6 x 4
    // area, as the test's bounds expect.
    void Draw(TCanvas& canvas, const TRect& rect) override {
        canvas.FillRect({rect.Left + 2, rect.Top + 1, rect.Left + 4, rect.Top + 3}, MakeColor(255, 0, 0));
    }
};

TEST(DeepImport, MetafileOutsideWhatItPaintsIsTransparent) {
    TRectangleMetafile metafile;
    TGIFImage document;
    ASSERT_EQ(document.AddFrame(metafile), 0);

    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    const auto* control = TransparencyOf(frame);
    ASSERT_NE(control, nullptr);
    const int transparent = control->TransparentIndex();
    EXPECT_EQ(frame.LocalMap().ColorAt(transparent), kBlack);
    const std::vector<uint8_t> pixels = PixelsOf(frame);
    // Every one of the 24 pixels is checked: red inside the filled block, the transparent index
    // everywhere else.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint8_t index = pixels[static_cast<size_t>(y * 6 + x)];
            if (x >= 2 && x < 4 && y >= 1 && y < 3)
                EXPECT_EQ(frame.LocalMap().ColorAt(index), MakeColor(255, 0, 0)) << x << "," << y;
            else
                EXPECT_EQ(index, transparent) << x << "," << y;
        }
    }
}

// A metafile of a few record bytes; the codec's tests install no player, so it cannot be drawn.
std::unique_ptr<TMetafile> RecordedMetafile() {
    auto metafile = std::make_unique<TMetafile>();
    TMemoryStream records;
    const uint8_t bytes[] = {1, 0, 9, 0};
    records.WriteBuffer(bytes, sizeof bytes);
    // The stream is rewound so LoadFromStream reads the bytes just written.
    records.SetPosition(0);
    metafile->LoadFromStream(records);
    // A size is given so the metafile is not treated as empty and import tries to draw it.
    metafile->SetWidth(8);
    metafile->SetHeight(8);
    return metafile;
}

TEST(DeepImport, MetafilesWithoutAPlayerAreRefusedClearly) {
    TGIFImage document;
    // The refusal carries this exact message and no frame is added.
    EXPECT_THAT([&] { document.AddFrame(*RecordedMetafile()); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("No metafile player is installed")));
    EXPECT_EQ(document.Frames().ItemCount(), 0);

    // An empty metafile gives an empty frame.
    ASSERT_EQ(document.AddFrame(TMetafile()), 0);
    EXPECT_TRUE(document.Frames().ItemAt(0)->IsEmpty());
}

// ---- A document copied from a graphic that is not a GIF document ----

TEST(DocumentFromGraphic, StartsOverWithOneImportedFrame) {
    TGIFImage document;
    document.AddFrame(*Picture(2, {kRed, kBlue}, {0, 1}));
    document.AddFrame(*Picture(2, {kRed, kBlue}, {1, 0}));

    auto source = Picture(3, {kGreen, kWhite}, {0, 1, 0, 1, 1, 1}, TPixelFormat::Bit32);
    // Assign discards the two existing frames and imports the bitmap as the only frame.
    document.Assign(*source);

    ASSERT_EQ(document.Frames().ItemCount(), 1);
    // Document size is taken from the source: three wide, two high.
    EXPECT_EQ(document.Width(), 3);
    EXPECT_EQ(document.Height(), 2);
    EXPECT_THAT(FrameColors(*document.Frames().ItemAt(0)), ElementsAre(kGreen, kWhite, kGreen, kWhite, kWhite, kWhite));
    // As with AddFrame, the source bitmap is converted to 24 bits in place.
    EXPECT_EQ(source->PixelFormat(), TPixelFormat::Bit24);

    // Through a picture container, and from an icon with its mask.
    TPicture picture;
    // The picture container holds a bitmap; Assign reaches the graphic inside it.
    picture.SetGraphic(Picture(1, {kBlue}, {0}));
    document.Assign(picture);
    ASSERT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_THAT(FrameColors(*document.Frames().ItemAt(0)), ElementsAre(kBlue));

    TIcon icon;
    // The mask's second pixel is white, so the icon has one transparent pixel and the frame gets
    // transparency.
    icon.SetPictures(*Picture(2, {kRed}, {0, 0}), *Picture(2, {kBlack, kWhite}, {0, 1}));
    document.Assign(icon);
    ASSERT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_TRUE(document.Frames().ItemAt(0)->HasTransparency());
}

TEST(DocumentFromGraphic, FailuresLeaveAnEmptyDocument) {
    TGIFImage document;
    document.AddFrame(*Picture(1, {kRed}, {0}));
    // The document had one frame; a failed Assign still leaves it with none.
    EXPECT_THAT([&] { document.Assign(*RecordedMetafile()); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("No metafile player is installed")));
    EXPECT_EQ(document.Frames().ItemCount(), 0);

    // With reduction off, 300 distinct colours overflow the table, a second kind of failure.
    document.Reduction = ReduceMode::Off;
    const auto colors = DistinctColors(300);
    std::vector<int> indices;
    for (int i = 0; i < 300; ++i) indices.push_back(i);
    EXPECT_THAT([&] { document.Assign(*Picture(30, colors, indices)); },
                ThrowsMessage<GIFException>(StrEq("Color table overflow")));
    EXPECT_EQ(document.Frames().ItemCount(), 0);
}

// An object no frame can take, but which knows how to fill a document.
class TSelfAssigning : public TPersistent {
public:
    // Mutable because AssignTo is const and the test reads the count from a const object.
    mutable int Assigned = 0;

protected:
    void AssignTo(TPersistent& target) const override {
        if (!dynamic_cast<TGIFImage*>(&target)) {
            TPersistent::AssignTo(target);
            return;
        }
        ++Assigned;
    }
};

TEST(DocumentFromGraphic, WhatNoFrameCanTakeIsAskedToAssignItself) {
    TGIFImage document;
    document.AddFrame(*Picture(1, {kRed}, {0}));
    const TSelfAssigning selfAssigning;
    // No frame can take this object, so the document asks the source to assign itself: the count
    // becomes 1 and the old frame is gone.
    document.Assign(selfAssigning);
    EXPECT_EQ(selfAssigning.Assigned, 1);
    EXPECT_EQ(document.Frames().ItemCount(), 0);

    struct NotAGraphic : TPersistent {};
    // An object with no way to fill a document raises EConvertError, and the document stays empty.
    EXPECT_THROW(document.Assign(NotAGraphic()), EConvertError);
    EXPECT_EQ(document.Frames().ItemCount(), 0);
}

}  // namespace
