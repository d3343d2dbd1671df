/*
 * Checks frame preparation: a source picture is fitted into a frame of the asked size with white
 * bands, then optionally stamped with text and a picture mark placed by a 3 x 3 grid item. Each
 * fixture test reads a flat 50 x 50 source and a flat 30 x 20 stamp, so every pixel is predictable
 * as base, stamp or white.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "PictureFiles.h"
#include "toolkit/FramePrep.h"

using namespace test_files;

namespace {

constexpr TColor kBase = MakeColor(40, 80, 120);
constexpr TColor kStamp = MakeColor(200, 10, 20);

// Counts the pixels that differ from what inside (a rectangle) and outside should hold.
int Mismatches(const TBitmap& frame, const TRect& rect, TColor inside, TColor outside) {
    int wrong = 0;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            // The rectangle is half-open: Left and Top lie inside, Right and Bottom do not, so
            // {20, 0, 80, 60} spans 60 columns.
            const bool in = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
            wrong += frame.PixelColor(x, y) != (in ? inside : outside);
        }
    return wrong;
}

class PrepareFrameTest : public testing::Test {
protected:
    // Runs before each test; both pictures are a single colour so checks can compare exact
    // colours.
    void SetUp() override {
        TBitmap source;
        FillBitmap(source, 50, 50, [](int, int) { return kBase; });
        WriteBmp(source, m_Dir.File("source.bmp"));
        TBitmap stamp;
        FillBitmap(stamp, 30, 20, [](int, int) { return kStamp; });
        WriteBmp(stamp, m_Dir.File("stamp.bmp"));
    }
    std::string File(const char* name) const { return m_Dir.File(name); }

    TempDir m_Dir;
};

}  // namespace

TEST(GridMarkPosition, ItemsReadRowByRowBecomeColumnCodes) {
    const MarkPosition codes[] = {
        MarkPosition::TopLeft,    MarkPosition::TopCenter, MarkPosition::TopRight,
        MarkPosition::MiddleLeft, MarkPosition::Center,    MarkPosition::MiddleRight,
        MarkPosition::BottomLeft, MarkPosition::BottomCenter, MarkPosition::BottomRight,
    };
    // Items 0 to 8 read the grid row by row; anything outside that range falls back to the centre.
    for (int item = 0; item < 9; ++item) EXPECT_EQ(GridMarkPosition(item), codes[item]) << item;
    EXPECT_EQ(GridMarkPosition(-1), MarkPosition::Center);
    EXPECT_EQ(GridMarkPosition(9), MarkPosition::Center);
}

TEST_F(PrepareFrameTest, LoadsAndFitsWithoutMarks) {
    TBitmap work;
    // 50 x 50 fitted into 100 x 60 becomes 60 x 60, leaving (100 - 60) / 2 = 20 white columns each
    // side.
    PrepareFrame(File("source.bmp"), 100, 60, work, FrameOptions{});
    ASSERT_EQ(work.Width(), 100);
    ASSERT_EQ(work.Height(), 60);
    EXPECT_EQ(work.PixelFormat(), TPixelFormat::Bit24);
    EXPECT_EQ(Mismatches(work, {20, 0, 80, 60}, kBase, kWhite), 0);
}

TEST_F(PrepareFrameTest, PictureMarkGoesToItsGridCellOfTheFrame) {
    FrameOptions options;
    options.PictureMarkOn = true;
    options.PictureMarkPath = File("stamp.bmp");
    options.PictureMarkPosition = 6;  // "左下"
    TBitmap work;
    // Item 6 is the bottom-left cell; the stamp keeps its 30 x 20 size, covering x 0 to 29, y 80
    // to 99.
    PrepareFrame(File("source.bmp"), 100, 100, work, options);
    EXPECT_EQ(Mismatches(work, {0, 80, 30, 100}, kStamp, kBase), 0);

    // Marks refer to the frame, white bands included: "右上" of a 100 x 60 frame with bands.
    options.PictureMarkPosition = 2;
    // The stamp covers x 70 to 99, y 0 to 19, over the right band from x 80; (85, 30) lies in that
    // band below it.
    PrepareFrame(File("source.bmp"), 100, 60, work, options);
    EXPECT_EQ(work.PixelColor(70, 0), kStamp);
    EXPECT_EQ(work.PixelColor(99, 19), kStamp);
    EXPECT_EQ(work.PixelColor(85, 30), kWhite);
}

TEST_F(PrepareFrameTest, AMissingWatermarkFileIsSkippedSilently) {
    FrameOptions options;
    options.PictureMarkOn = true;
    TBitmap work;
    // A deleted file, the folder itself and an empty path each leave just the fitted source.
    for (const std::string& path : {File("deleted.bmp"), m_Dir.Path(), std::string()}) {
        options.PictureMarkPath = path;
        EXPECT_NO_THROW(PrepareFrame(File("source.bmp"), 50, 50, work, options)) << path;
        EXPECT_EQ(Mismatches(work, {0, 0, 50, 50}, kBase, kWhite), 0) << path;
    }
}

TEST_F(PrepareFrameTest, TextComesFirstSoThePictureMarkCoversIt) {
    FrameOptions options;
    options.TextMarkOn = true;
    options.TextMarkText = "";
    TBitmap work;
    PrepareFrame(File("source.bmp"), 60, 60, work, options);
    EXPECT_EQ(Mismatches(work, {0, 0, 60, 60}, kBase, kWhite), 0);

    // A small text in the middle, then a stamp over the middle that is larger than the text.
    options.TextMarkText = "i";
    options.TextMarkFont.Height = -10;
    options.TextMarkFont.Color = MakeColor(0, 0, 255);
    options.PictureMarkOn = true;
    options.PictureMarkPath = File("stamp.bmp");
    // The stamp sits at ((60 - 30) / 2, (60 - 20) / 2) = (15, 20); no blue may show, which holds
    // only if the text is drawn first.
    PrepareFrame(File("source.bmp"), 60, 60, work, options);
    EXPECT_EQ(Mismatches(work, {15, 20, 45, 40}, kStamp, kBase), 0);
}
