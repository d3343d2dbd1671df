/*
 * Exercises the frame-by-frame animation builder. BeginAnimation opens a document. AppendFrame and
 * AppendKeyedFrame add a picture as a frame and return its index. FinishAnimation hands the
 * document over and leaves the slot empty. The fixture opens a document in SetUp and reads frames
 * through CurrentAnimation, so every TEST_F starts with an open, empty document. The checks cover
 * the extensions each frame gets, how a millisecond delay, corner transparency and a key colour
 * become graphic control fields, placement and screen growth, failures without an open document,
 * and the exact bytes written for small documents.
 */
#include "gif/Animation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"
#include "gif/GifTestSupport.h"
#include "support/IndexedBitmap.h"

namespace {

using test_support::Bitmap8;
using test_support::DistinctColors;
using test_support::Written;

// Exact text of the GIFException each slot operation is expected to throw when no document is
// open; it is compared with EXPECT_STREQ.
const char* const kNoAnimation = "No animation has been begun";

// 3 x 2 picture whose bottom-left pixel uses entry 4.
std::unique_ptr<TBitmap> SmallPicture() { return Bitmap8(3, DistinctColors(8), {1, 2, 3, 4, 5, 6}); }

// Takes the last extension in a frame's list and casts it to a graphic control extension. The
// tests rely on the control being appended after any loop extension, so a failed cast is recorded
// here as a non-fatal failure.
TGIFGraphicControlExtension& ControlOf(TGIFSubImage& frame) {
    auto* control = dynamic_cast<TGIFGraphicControlExtension*>(frame.ExtList().ItemAt(frame.ExtList().ItemCount() - 1));
    EXPECT_NE(control, nullptr) << "the control extension comes last";
    return *control;
}

class AnimationTest : public ::testing::Test {
protected:
    // Each fixture test starts with a freshly opened document, so Document() and Frame() can be
    // used from its first line.
    void SetUp() override { animation.BeginAnimation(true); }
    // Dereferences CurrentAnimation without a check, so it may only be called while a document is
    // open, which is not the case after FinishAnimation.
    TGIFImage& Document() { return *animation.CurrentAnimation(); }
    TGIFSubImage& Frame(int index) { return *Document().Frames().ItemAt(index); }

    TGIFAnimation animation;
};

// Three appends return the consecutive indices 0, 1 and 2. Only frame 0 carries two extensions:
// the loop extension first, with LoopCount 0, then the control. Later frames carry the control
// alone, and ControlExt() must return that same object.
TEST_F(AnimationTest, FirstFrameCarriesTheLoopThenTheControlLaterFramesOnlyTheControl) {
    // A freshly begun document comes with these reduction, dithering and coding settings.
    EXPECT_EQ(Document().Reduction, ReduceMode::QuantizedPlusSystem20);
    EXPECT_EQ(Document().Dithering, DitherKind::FloydSteinberg);
    EXPECT_EQ(Document().Coding, CodingKind::Lzw);

    ASSERT_EQ(animation.AppendFrame(*SmallPicture(), false, 100, 0, 0, false), 0);
    ASSERT_EQ(animation.AppendFrame(*SmallPicture(), false, 100, 0, 0, false), 1);
    ASSERT_EQ(animation.AppendKeyedFrame(*SmallPicture(), kNoColor, 100, 0, 0, false), 2);

    TGIFExtensionList& first = Frame(0).ExtList();
    ASSERT_EQ(first.ItemCount(), 2);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(first.ItemAt(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 0);
    EXPECT_EQ(Frame(0).ControlExt(), &ControlOf(Frame(0)));
    for (int i = 1; i < 3; ++i) {
        ASSERT_EQ(Frame(i).ExtList().ItemCount(), 1) << i;
        EXPECT_EQ(Frame(i).ControlExt(), &ControlOf(Frame(i)));
    }
    // The 3 x 2 source indices 1 to 6 come back row by row and unchanged.
    EXPECT_THAT(std::vector<uint8_t>(Frame(1).Pixels(), Frame(1).Pixels() + 6), ::testing::ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(AnimationTest, DelayIsStoredInTruncatedHundredths) {
    struct DelayCase { uint16_t delayMs; int hundredths; };
    // Milliseconds become hundredths by integer division by 10: 9 gives 0, 1999 gives 199, and the
    // uint16_t maximum 65535 gives 6553.
    const DelayCase cases[] = {{0, 0}, {9, 0}, {10, 1}, {1999, 199}, {65535, 6553}};
    for (const DelayCase& c : cases) {
        const int index = animation.AppendFrame(*SmallPicture(), false, c.delayMs, 0, 0, false);
        EXPECT_EQ(ControlOf(Frame(index)).DelayHundredths(), c.hundredths) << c.delayMs;
    }
}

TEST_F(AnimationTest, CornerTransparencyTakesTheBottomLeftPixel) {
    struct CornerCase { bool cornerTransparent; bool clearBackground; bool transparent; Disposal disposal; };
    const CornerCase cases[] = {
        {true, true, true, Disposal::RestoreBackground},
        {true, false, true, Disposal::Unspecified},
        {false, true, false, Disposal::Unspecified},
    };
    // With corner transparency, the index of the bottom-left pixel (4 in SmallPicture) becomes the
    // transparent index. clearBackground yields RestoreBackground only when the frame is
    // transparent; the third case keeps Unspecified.
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cornerTransparent << c.clearBackground);
        TGIFSubImage& frame = Frame(animation.AppendFrame(*SmallPicture(), c.cornerTransparent, 0, 0, 0, c.clearBackground));
        TGIFGraphicControlExtension& control = ControlOf(frame);
        EXPECT_EQ(control.IsTransparent(), c.transparent);
        EXPECT_EQ(frame.HasTransparency(), c.transparent);
        // An opaque control reports transparent index 0.
        EXPECT_EQ(control.TransparentIndex(), c.transparent ? 4 : 0);
        EXPECT_EQ(control.DisposalMethod(), c.disposal);
    }
}

TEST_F(AnimationTest, EmptyPictureWithCornerTransparencyStaysOpaque) {
    // A default-constructed TBitmap has no pixels and so no corner to take. The frame stays
    // opaque, and clearBackground does not become RestoreBackground.
    const int index = animation.AppendFrame(TBitmap(), true, 0, 0, 0, true);
    EXPECT_TRUE(Frame(index).IsEmpty());
    EXPECT_FALSE(ControlOf(Frame(index)).IsTransparent());
    EXPECT_EQ(ControlOf(Frame(index)).DisposalMethod(), Disposal::Unspecified);
}

// The key colour sits at entries 3 and 7, white at 255 only.
struct KeyCase {
    const char* name;
    TColor key;
    std::vector<uint8_t> pixels;  // 4 x 1
    bool clearBackground;
    int transparentIndex;  // -1: opaque
    Disposal disposal;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

constexpr TColor kKey = MakeColor(0, 0, 255);

// Transparency needs the key colour to be both in the table and used by some pixel. White sits at
// 255, but no pixel refers to it, so keying white stays opaque. When only entry 7 is used it is
// chosen; when 3 and 7 are both used, the lower index wins.
const KeyCase kKeyCases[] = {
    {"NoKeyColour", kNoColor, {3, 7, 0, 1}, true, -1, Disposal::Unspecified},
    {"KeyColourAbsent", MakeColor(1, 2, 3), {3, 7, 0, 1}, true, -1, Disposal::Unspecified},
    {"WhiteOnlyAtAnUnusedEntry", kWhite, {3, 7, 0, 1}, true, -1, Disposal::Unspecified},
    {"LowestUsedEntryOfTheKeyWins", kKey, {0, 7, 7, 1}, true, 7, Disposal::RestoreBackground},
    {"BothEntriesUsed", kKey, {7, 3, 0, 1}, false, 3, Disposal::Unspecified},
};

class KeyedFrameTest : public AnimationTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyedFrameTest, KeyColourPicksTheTransparentIndex) {
    const KeyCase& c = GetParam();
    auto colors = DistinctColors(256);
    colors[3] = colors[7] = kKey;
    colors[255] = kWhite;

    // The 50 ms delay is expected back as 5 hundredths.
    TGIFSubImage& frame = Frame(animation.AppendKeyedFrame(*Bitmap8(4, colors, c.pixels), c.key, 50, 0, 0, c.clearBackground));

    TGIFGraphicControlExtension& control = ControlOf(frame);
    EXPECT_EQ(control.IsTransparent(), c.transparentIndex >= 0);
    EXPECT_EQ(control.TransparentIndex(), c.transparentIndex >= 0 ? c.transparentIndex : 0);
    EXPECT_EQ(control.DisposalMethod(), c.disposal);
    EXPECT_EQ(control.DelayHundredths(), 5);
}

// Names each instance after its case, so a failure shows as, for example, .../BothEntriesUsed.
INSTANTIATE_TEST_SUITE_P(AnimationTest, KeyedFrameTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnimationTest, FramesArePlacedAndGrowTheScreen) {
    // Placing the 3 x 2 picture at (5, 7) gives an area with exclusive right 8 and bottom 9. The
    // screen grows to cover those edges, becoming 8 x 9.
    const int index = animation.AppendFrame(*SmallPicture(), false, 0, 5, 7, false);
    EXPECT_EQ(Frame(index).Area(), (TRect{5, 7, 8, 9}));
    EXPECT_EQ(Frame(index).PixelAt(0, 1), 4) << "moving keeps the pixels";
    EXPECT_EQ(Document().Width(), 8);
    EXPECT_EQ(Document().Height(), 9);
}

TEST_F(AnimationTest, BeginningAgainDiscardsTheOpenDocument) {
    // A shared_ptr captured by the first document's warning handler tracks that document. Once the
    // test drops its own reference, the lambda holds the only one, so the weak_ptr expires only
    // when BeginAnimation releases the document along with its handler.
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = sentinel;
    Document().WarningHandler = [sentinel](TObject&, int, const std::string&) {};
    sentinel.reset();
    animation.AppendFrame(*SmallPicture(), false, 0, 0, 0, false);

    animation.BeginAnimation(true);

    EXPECT_TRUE(watch.expired()) << "the first document is released";
    EXPECT_EQ(Document().Frames().ItemCount(), 0);
    // Frame indices restart at 0 in the new document.
    EXPECT_EQ(animation.AppendFrame(*SmallPicture(), false, 0, 0, 0, false), 0);
}

TEST_F(AnimationTest, FinishHandsTheDocumentOverAndEmptiesTheSlot) {
    animation.AppendFrame(*SmallPicture(), false, 0, 0, 0, false);
    // FinishAnimation returns ownership of the document with its one frame, and CurrentAnimation
    // is null afterwards.
    const auto document = animation.FinishAnimation();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Frames().ItemCount(), 1);
    EXPECT_EQ(animation.CurrentAnimation(), nullptr);
}

// Without the fixture nothing is opened, so every operation throws with kNoAnimation. Finishing
// also empties the slot, so an append after a Begin/Finish pair fails the same way.
TEST(AnimationSlotTest, OperationsWithoutAnOpenDocumentFailClearly) {
    TGIFAnimation animation;
    const auto picture = SmallPicture();
    // Adds a failure if the call returns normally; an exception of another type escapes and also
    // fails the test.
    auto expectNoAnimation = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const GIFException& failure) {
            EXPECT_STREQ(failure.what(), kNoAnimation);
        }
    };
    expectNoAnimation([&] { animation.AppendFrame(*picture, false, 0, 0, 0, false); });
    expectNoAnimation([&] { animation.AppendKeyedFrame(*picture, kWhite, 0, 0, 0, false); });
    expectNoAnimation([&] { animation.FinishAnimation(); });

    animation.BeginAnimation(false);
    animation.FinishAnimation();
    expectNoAnimation([&] { animation.AppendFrame(*picture, false, 0, 0, 0, false); });
}

// A failed append leaves the earlier frame in place and the document open. The next append gets
// index 1, so the failed frame took no slot.
TEST_F(AnimationTest, FailedAppendKeepsTheFramesAddedBefore) {
    animation.AppendFrame(*SmallPicture(), false, 0, 0, 0, false);
    // Wider than a frame can be.
    EXPECT_THROW(animation.AppendFrame(TBitmap(65536, 1, TPixelFormat::Bit8), false, 0, 0, 0, false), GIFException);
    EXPECT_EQ(Document().Frames().ItemCount(), 1);
    // The document stays open for the caller to finish or discard.
    EXPECT_EQ(animation.AppendFrame(*SmallPicture(), false, 0, 0, 0, false), 1);
}

TEST_F(AnimationTest, OneFrameAssemblyIsWrittenByteForByte) {
    // A 1 x 1 black pixel on a two-entry table with a 100 ms delay, the smallest frame whose
    // complete file can be spelled out.
    animation.AppendFrame(*Bitmap8(1, {kBlack, kWhite}, {0}), false, 100, 0, 0, false);

    const std::vector<uint8_t> expected = {
        'G', 'I', 'F', '8', '9', 'a',                                     // header
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,                         // screen 1 x 1, no global table
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
        0x03, 0x01, 0x00, 0x00, 0x00,                                     // loop forever
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,                   // control: delay 10, no flags
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80,       // descriptor, 2-entry local table
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                               // black, white
        0x02, 0x02, 0x44, 0x01, 0x00,                                     // image data
        0x3B,                                                             // trailer
    };
    EXPECT_EQ(Written(*animation.FinishAnimation()), expected);
}

TEST_F(AnimationTest, FirstFrameWithCornerTransparencyWritesItsControlFlags) {
    // 3 x 2 at (2, 1); 8 entries; corner entry 4; transparent and restoring the background.
    animation.AppendFrame(*SmallPicture(), true, 1234, 2, 1, true);

    const std::vector<uint8_t> bytes = Written(*animation.FinishAnimation());
    const std::vector<uint8_t> expected = {
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x09, 0x7B, 0x00, 0x04, 0x00,              // transparency | restore background, 123
        0x2C, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x82,  // at (2, 1), 3 x 2, 8-entry table
    };
    // Skips the 6-byte header and the 7-byte screen descriptor, then compares the loop extension,
    // the control and the image descriptor that follow.
    ASSERT_GE(bytes.size(), 13 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 13 + static_cast<ptrdiff_t>(expected.size())), expected);
}

// The free functions work on one shared document instead of a per-object slot. Finishing empties
// it, so finishing a second time throws.
TEST(AnimationFreeFunctionsTest, WorkOnOneProcessWideDocument) {
    BeginAnimation(true);
    EXPECT_EQ(AppendFrame(*SmallPicture(), true, 40, 0, 0, false), 0);
    EXPECT_EQ(AppendKeyedFrame(*SmallPicture(), kNoColor, 40, 0, 0, false), 1);
    const auto document = FinishAnimation();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Frames().ItemCount(), 2);
    EXPECT_THROW(FinishAnimation(), GIFException);
}

}  // namespace
