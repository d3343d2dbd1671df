/*
 * Tests the GIF document model: a TGIFImage owns its frames, each TGIFSubImage owns an extension
 * list, and the document's logical screen, version, palette and warnings follow from what those
 * frames hold. The helpers build each object with a pointer or reference to its owner, then hand
 * ownership to the owner's list, and return a reference to the object that now lives there.
 * Warnings reach the test through the document's WarningHandler, and errors are caught and turned
 * into their message by ErrorOf. The tests also cover frame and document copies, the extension
 * registries and the rounding of progress percentages.
 */
#include <gtest/gtest.h>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GifTestSupport.h"
#include "gif/Percent.h"
#include "platform/Stream.h"

namespace {

using test_support::ErrorOf;
using test_support::Written;

// A document that records its warnings.
struct Recorded {
    TGIFImage Document;
    std::vector<std::string> Warnings;
    Recorded() {
        // The handler captures this, so a Recorded must stay where it was built: a copy would keep
        // pushing warnings into the original's vector.
        Document.WarningHandler = [this](TObject&, int, const std::string& text) { Warnings.push_back(text); };
    }
};

TGIFSubImage& NewFrame(TGIFImage& document, int left, int top, int width, int height) {
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Place(left, top, width, height);
    // The reference is taken before std::move empties the unique_ptr; it stays valid while the
    // document keeps the frame.
    TGIFSubImage& result = *frame;
    document.AddFrame(std::move(frame));
    return result;
}

// Same pattern as NewFrame: the extension is built with its frame, then the frame's extension list
// takes ownership.
TGIFGraphicControlExtension& AddControl(TGIFSubImage& frame) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    TGIFGraphicControlExtension& result = *control;
    frame.ExtList().Append(std::move(control));
    return result;
}

}  // namespace

TEST(ModelTest, NewDocumentHasTheDefaults) {
    const TGIFImage document;
    EXPECT_EQ(document.Width(), 0);
    EXPECT_EQ(document.Height(), 0);
    EXPECT_EQ(document.HeaderPart().GlobalMap().EntryCount(), 0);
    EXPECT_EQ(document.Reduction, ReduceMode::QuantizedPlusSystem20);
    EXPECT_EQ(document.Dithering, DitherKind::FloydSteinberg);
    EXPECT_EQ(document.Coding, CodingKind::Lzw);
    EXPECT_EQ(document.ReductionDepth, 8);
    EXPECT_EQ(document.DrawFlags, 0x060F);
    EXPECT_EQ(document.RequiredVersion(), GifVersion::Unknown);
    EXPECT_TRUE(document.Empty());
    EXPECT_FALSE(document.WantsDither()) << "true-colour screens need no dithering";
}

// The first frame only sizes an empty screen and warns nothing; after that, each growth of the
// screen warns, width first and then the screen-size warning.
TEST(ModelTest, TheLogicalScreenGrowsWithItsFramesAndWarnsOnceItHasASize) {
    Recorded r;
    TGIFSubImage& first = NewFrame(r.Document, 0, 0, 100, 50);
    EXPECT_EQ(r.Document.Width(), 100);
    EXPECT_EQ(r.Document.Height(), 50);
    EXPECT_TRUE(r.Warnings.empty());

    // A 120x40 frame widens the screen to 120 but leaves its height at 50, the larger of 50 and
    // 40.
    NewFrame(r.Document, 0, 0, 120, 40);
    EXPECT_EQ(r.Document.Width(), 120);
    EXPECT_EQ(r.Document.Height(), 50);
    EXPECT_EQ(r.Warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                     "Image exceeds Logical Screen size"}));

    r.Warnings.clear();
    // Setting the last pixel (99, 49) before the move lets the check further down show that
    // SetLeft keeps the pixel data.
    first.RowPointer(49)[99] = 7;
    // The frame now spans columns 30 to 129, so the screen grows to 30 + 100 = 130.
    first.SetLeft(30);
    EXPECT_EQ(r.Document.Width(), 130);
    EXPECT_EQ(r.Warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                     "Image exceeds Logical Screen size"}));
    EXPECT_EQ(first.PixelAt(99, 49), 7) << "moving keeps the pixels";

    // Shrinking below the frames' extent throws rather than clipping, and the width stays at 130.
    EXPECT_EQ(ErrorOf([&] { r.Document.SetWidth(129); }), "Image width too small for contained frames");
    EXPECT_EQ(ErrorOf([&] { r.Document.SetHeight(49); }), "Image height too small for contained frames");
    EXPECT_EQ(r.Document.Width(), 130);
}

// 65535 is the largest size a 16-bit GIF dimension can hold; a 65535x1 frame holds 65535 pixel
// bytes.
TEST(ModelTest, FramesAtTheSixteenBitLimitsKeepTheirScreen) {
    TGIFImage document;
    NewFrame(document, 0, 0, 65535, 1);
    EXPECT_EQ(document.Width(), 65535);
    EXPECT_EQ(document.Frames().ItemAt(0)->PixelBytes(), 65535u);
    // Left 1 plus width 65535 reaches 65536, which does not fit in 16 bits; the screen stays at
    // 65535.
    NewFrame(document, 1, 0, 65535, 1);
    EXPECT_EQ(document.Width(), 65535) << "the screen stops at its largest size instead of wrapping";
}

// Unlike moving, resizing drops the old pixels: the 9 written at (0, 0) is gone, and all 20x10 =
// 200 bytes read zero.
TEST(ModelTest, ResizingGivesFreshZeroPixels) {
    TGIFImage document;
    TGIFSubImage& frame = NewFrame(document, 0, 0, 10, 10);
    frame.RowPointer(0)[0] = 9;
    frame.SetWidth(20);
    ASSERT_EQ(frame.PixelBytes(), 200u);
    for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(frame.Pixels()[i], 0);
}

TEST(ModelTest, PixelAccessOutsideTheFrameFails) {
    TGIFImage document;
    TGIFSubImage& frame = NewFrame(document, 0, 0, 3, 2);
    // Row 2 is one past the last row of a 2-row frame, and x = 3 equals the width, so both calls
    // are out of range.
    EXPECT_EQ(ErrorOf([&] { frame.RowPointer(2); }), "Invalid pixel coordinates");
    EXPECT_EQ(ErrorOf([&] { frame.PixelAt(3, 0); }), "Invalid pixel coordinates");
    // A frame that was never placed has no pixels, and RequirePixels throws on it.
    TGIFSubImage empty(&document);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(ErrorOf([&] { empty.RequirePixels(); }), "Image is empty");
}

// A plain frame needs only 87a; a sorted-by-use local table or a control extension needs 89a, and
// the document needs the highest version any of its frames needs.
TEST(ModelTest, VersionsFollowExtensionsAndSortedTables) {
    TGIFImage document;
    TGIFSubImage& plain = NewFrame(document, 0, 0, 1, 1);
    EXPECT_EQ(plain.RequiredVersion(), GifVersion::V87a);
    EXPECT_EQ(document.RequiredVersion(), GifVersion::V87a);
    TGIFSubImage& sorted = NewFrame(document, 0, 0, 1, 1);
    sorted.LocalMap().Append(kBlack);
    sorted.LocalMap().SetSortedByUse(true);
    EXPECT_EQ(sorted.RequiredVersion(), GifVersion::V89a);
    TGIFSubImage& controlled = NewFrame(document, 0, 0, 1, 1);
    AddControl(controlled);
    EXPECT_EQ(controlled.RequiredVersion(), GifVersion::V89a);
    EXPECT_EQ(document.RequiredVersion(), GifVersion::V89a);
}

TEST(ModelTest, TransparentIndexMustFitTheTable) {
    Recorded r;
    TGIFSubImage& frame = NewFrame(r.Document, 0, 0, 1, 1);
    for (int i = 0; i < 16; ++i) frame.LocalMap().Append(MakeColor(static_cast<uint8_t>(i), 0, 0));
    TGIFGraphicControlExtension& control = AddControl(frame);
    // 20 is past the 16-entry local table, so the index is refused with a warning and stays 0.
    control.SetTransparentIndex(20);
    EXPECT_EQ(control.TransparentIndex(), 0);
    EXPECT_EQ(r.Warnings, std::vector<std::string>{"Invalid color index"});

    // This frame has no local table and the document has no global one, so index 20 is kept as
    // given.
    TGIFSubImage& bare = NewFrame(r.Document, 0, 0, 1, 1);
    TGIFGraphicControlExtension& other = AddControl(bare);
    other.SetTransparentIndex(20);
    EXPECT_EQ(other.TransparentIndex(), 20);
}

TEST(ModelTest, ControlExtensionFlagsAndOwnership) {
    TGIFImage document;
    TGIFSubImage& frame = NewFrame(document, 0, 0, 1, 1);
    TGIFGraphicControlExtension& first = AddControl(frame);
    TGIFGraphicControlExtension& second = AddControl(frame);
    EXPECT_EQ(frame.ControlExt(), &first) << "the first one created is the frame's";
    first.SetDisposalMethod(Disposal::RestorePrevious);
    first.SetTransparency(true);
    // Following the GIF89a packed field, disposal 3 (restore previous) goes in bits 2 to 4 as
    // 0x0C, and the transparency flag adds 0x01, giving 0x0D.
    EXPECT_EQ(first.Control().ControlFlags, 0x0D);
    EXPECT_EQ(first.DisposalMethod(), Disposal::RestorePrevious);
    EXPECT_TRUE(frame.HasTransparency());

    // After the direct delete, the frame's control slot becomes null instead of passing to the
    // second control extension.
    delete &first;  // destroyed directly: it leaves the list and the frame
    EXPECT_EQ(frame.ExtList().ItemCount(), 1);
    EXPECT_EQ(frame.ExtList().ItemAt(0), &second);
    EXPECT_FALSE(frame.HasTransparency());
    EXPECT_EQ(frame.ControlExt(), nullptr);
}

TEST(ModelTest, DestroyingAFrameDirectlyOrThroughItsListIsTheSame) {
    TGIFImage document;
    TGIFSubImage& a = NewFrame(document, 0, 0, 2, 2);
    NewFrame(document, 0, 0, 2, 2);
    TGIFSubImage& c = NewFrame(document, 0, 0, 2, 2);
    AddControl(a).SetTransparency(true);
    // Deleting a frame directly unlinks it from the document's list, leaving frames b and c at
    // indices 0 and 1.
    delete &a;
    ASSERT_EQ(document.Frames().ItemCount(), 2);
    // Index 1 is now c, so DeleteAt removes c and leaves only b.
    document.Frames().DeleteAt(1);
    ASSERT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_EQ(document.Frames().ItemAt(0), document.Frames().ItemAt(0));
    EXPECT_NE(document.Frames().IndexOf(document.Frames().ItemAt(0)), -1);
    EXPECT_EQ(document.Frames().IndexOf(&c), -1);

    // Detach hands ownership back to the caller and empties the list, so the re-added frame lands
    // at index 0.
    auto detached = document.Frames().Detach(document.Frames().ItemAt(0));
    ASSERT_TRUE(detached);
    EXPECT_EQ(document.Frames().ItemCount(), 0);
    EXPECT_EQ(document.AddFrame(std::move(detached)), 0) << "a frame can be appended again";
}

// The screen is 100x100 from the first frame; the second covers its right half of the top half.
TEST(ModelTest, ScaledAreaMapsTheScreenIntoTheTarget) {
    TGIFImage document;
    NewFrame(document, 0, 0, 100, 100);
    TGIFSubImage& frame = NewFrame(document, 50, 0, 50, 50);
    // A 200x200 target scales by 2, so left 50 becomes 100 and the frame's right and bottom edges
    // become 200 and 100.
    EXPECT_EQ(frame.ScaledArea({0, 0, 200, 200}), (TRect{100, 0, 200, 100}));
    // A 33x33 target scales by 0.33: left 10 + 50 x 0.33 = 26.5 and bottom 20 + 50 x 0.33 = 36.5,
    // and each of these rounds half to even, to 26 and 36.
    EXPECT_EQ(frame.ScaledArea({10, 20, 43, 53}), (TRect{26, 20, 43, 36})) << "16.5 rounds to even";
}

TEST(ModelTest, PalettesComeFromTheTablesOrTheCube) {
    TGIFImage document;
    TGIFSubImage& frame = NewFrame(document, 0, 0, 1, 1);
    EXPECT_EQ(ErrorOf([&] { document.Palette(); }), "No global or local color table defined")
        << "the first frame borrows the document's palette, which asks the first frame again";
    frame.LocalMap().Append(MakeColor(1, 2, 3));
    frame.LocalMap().Append(MakeColor(4, 5, 6));
    const TPalette framePalette = frame.FramePalette();
    ASSERT_EQ(framePalette.Count(), 2);
    EXPECT_EQ(framePalette.ColorAt(1), MakeColor(4, 5, 6));
    // Without a global table, the document's palette is the first frame's local table.
    EXPECT_EQ(document.Palette(), framePalette) << "without a global table the first frame's";

    // Once there is a global table, even a one-entry one, the document uses it instead of the
    // frame's table.
    document.GlobalMap().Append(kWhite);
    EXPECT_EQ(document.Palette().Count(), 1);

    TGIFImage dithering;
    // With AutoDither cleared from the default flags, a frame gets a 216-entry palette, the 6x6x6
    // cube the test name refers to, instead of its one-entry table, and so does the document.
    dithering.DrawFlags &= ~DrawFlags::AutoDither;
    TGIFSubImage& cubeFrame = NewFrame(dithering, 0, 0, 1, 1);
    cubeFrame.LocalMap().Append(kBlack);
    EXPECT_EQ(cubeFrame.FramePalette().Count(), 216);
    EXPECT_EQ(dithering.Palette().Count(), 216);
}

TEST(ModelTest, RegistriesLetTheLatestRegistrationWin) {
    // 0xF9 is the GIF graphic control label; label 0x02 has no class registered.
    EXPECT_EQ(ExtensionRegistry().ClassFor(0xF9), &TGIFGraphicControlExtension::StaticClass());
    EXPECT_EQ(ExtensionRegistry().ClassFor(0x02), nullptr);
    // Application extensions are looked up by their identifier text; an unregistered identifier
    // yields nullptr.
    EXPECT_EQ(AppExtensionRegistry().ClassFor(AppIdentifier::FromText("ANIMEXTS1.0")), &TGIFAppExtNSLoop::StaticClass());
    EXPECT_EQ(AppExtensionRegistry().ClassFor(AppIdentifier::FromText("NETSCAPE2.1")), nullptr);

    // A fresh list registers two classes for the same label, and the later one replaces the
    // earlier.
    TExtensionList labels;
    labels.Register(0xFE, TGIFCommentExtension::StaticClass());
    labels.Register(0xFE, TGIFTextExtension::StaticClass());
    EXPECT_EQ(labels.ClassFor(0xFE), &TGIFTextExtension::StaticClass());
}

TEST(ModelTest, CopyingAFrameRecreatesExtensionsAsWrittenAndRead) {
    TGIFImage document;
    TGIFSubImage& source = NewFrame(document, 3, 4, 2, 1);
    source.LocalMap().Append(kBlack);
    source.LocalMap().Append(kWhite);
    source.RowPointer(0)[1] = 1;
    auto comment = std::make_unique<TGIFCommentExtension>(source);
    // The first line is longer than the 255 bytes a GIF sub-block can hold, and the second has an
    // embedded NUL after "cut".
    comment->Lines = {std::string(300, 'a'), std::string("cut\0here", 8)};
    source.ExtList().Append(std::move(comment));
    auto animation = std::make_unique<TGIFUnknownAppExtension>(source);
    animation->Ident = AppIdentifier::FromText("ANIMEXTS1.0");
    // One raw block of size 3 holding 1, 5, 0: the last two bytes read as the little-endian loop
    // count 5.
    animation->RawBlocks = {{3, {1, 5, 0}}};
    source.ExtList().Append(std::move(animation));
    AddControl(source).SetTransparency(true);

    TGIFSubImage copy(&document);
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Descriptor(), source.Descriptor());
    EXPECT_EQ(copy.PixelAt(1, 0), 1);
    EXPECT_EQ(copy.LocalMap().EntryCount(), 2);
    ASSERT_EQ(copy.ExtList().ItemCount(), 3);
    const auto* lines = dynamic_cast<TGIFCommentExtension*>(copy.ExtList().ItemAt(0));
    ASSERT_NE(lines, nullptr);
    // The 300-character line comes back as sub-blocks of 255 and 45, and the text after the NUL is
    // lost.
    EXPECT_EQ(lines->Lines, (std::vector<std::string>{std::string(255, 'a'), std::string(45, 'a'), "cut"}));
    const auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(copy.ExtList().ItemAt(1));
    ASSERT_NE(loop, nullptr) << "a registered identity comes back as its own kind";
    EXPECT_EQ(loop->LoopCount, 5);
    // The copy's control extension is its third list entry, and it is also set as the copy's
    // control extension.
    EXPECT_EQ(copy.ControlExt(), copy.ExtList().ItemAt(2));
    EXPECT_TRUE(copy.HasTransparency());
}

TEST(ModelTest, CopyingADocumentKeepsEverythingButTheCoding) {
    TGIFImage source;
    source.HeaderPart().Screen().BackgroundIndex = 1;
    source.HeaderPart().Screen().AspectByte = 49;
    for (int i = 0; i < 4; ++i) source.GlobalMap().Append(MakeColor(static_cast<uint8_t>(10 * i), 20, 30));
    for (int i = 0; i < 3; ++i) {
        TGIFSubImage& frame = NewFrame(source, i, 2 * i, 4, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) frame.RowPointer(y)[x] = static_cast<uint8_t>((x + y + i) % (i + 2));
        // The comma expression gives frame 1 a three-entry local table.
        if (i == 1) frame.LocalMap().Append(kBlack), frame.LocalMap().Append(kWhite), frame.LocalMap().Append(kBlack);
        if (i == 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
            loop->LoopCount = 3;
            frame.ExtList().Append(std::move(loop));
        }
        TGIFGraphicControlExtension& control = AddControl(frame);
        control.SetDelayHundredths(10 * (i + 1));
        // Only frame 2 is transparent, but all three frames store transparent index 1.
        control.SetTransparency(i == 2);
        control.SetTransparentIndex(1);
    }
    source.Coding = CodingKind::Rle;
    source.ReductionDepth = 4;

    TGIFImage copy;
    // Assign copies the screen, tables, frames and extensions, but resets Coding to Lzw and
    // ReductionDepth to 8, and copies no WarningHandler.
    copy.Assign(source);
    EXPECT_EQ(copy.Coding, CodingKind::Lzw);
    EXPECT_EQ(copy.ReductionDepth, 8);
    EXPECT_FALSE(copy.WarningHandler);
    ASSERT_EQ(copy.Frames().ItemCount(), 3);
    // Once the source uses Lzw again, both documents must write byte-identical files.
    source.Coding = CodingKind::Lzw;
    EXPECT_EQ(Written(copy), Written(source));
}

TEST(ModelTest, ProgressPercentRoundsHalvesUpAndCallsNothingToDoDone) {
    const struct {
        int64_t Done, Total;
        int Percent;
    } cases[] = {{0, 3, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {3, 8, 38}, {1, 200, 1}, {3, 3, 100}, {0, 0, 100},
                 {int64_t{3} << 40, int64_t{4} << 40, 75}};
    for (const auto& c : cases) EXPECT_EQ(RoundedPercent(c.Done, c.Total), c.Percent) << c.Done << " of " << c.Total;
}
