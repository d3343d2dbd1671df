/*
 * Tests the watermark layer. PlaceMark turns a position code into a corner; BlendPicture lays a
 * mark over a frame, skipping a key colour, mixing by opacity and clipping at the edges.
 * DrawPictureMark and DrawTextMark load or render a mark, place it through the same codes and
 * blend it into the frame. Frames are filled with the non-white kPaper so each changed pixel
 * shows. Text extents are measured through ToQFont and QFontMetrics so the expected box matches
 * the drawn font.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <cstring>
#include <set>

#include "PictureFiles.h"
#include "support/Random.h"
#include "toolkit/Errors.h"
#include "toolkit/QtBridge.h"
#include "toolkit/Watermark.h"

using namespace test_files;

namespace {

constexpr TColor kPaper = MakeColor(101, 150, 200);

// Drops stride padding so frames compare by content.
std::vector<uint8_t> Packed(const TBitmap& bitmap) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < bitmap.Height(); ++y)
        bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width() * 3);
    return bytes;
}

// Masking to 0x7F keeps every channel at or below 129. No pixel can then equal white, the key
// colour these tests pass, so every mark pixel is laid over.
void FillRandomNotWhite(TBitmap& bitmap, int width, int height, uint32_t seed) {
    const auto bytes = test_support::RandomBytes(static_cast<size_t>(width) * height, seed);
    FillBitmap(bitmap, width, height, [&](int x, int y) {
        const uint8_t v = bytes[static_cast<size_t>(y) * width + x] & 0x7F;
        return MakeColor(v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2));
    });
}

}  // namespace

TEST(PlaceMark, TheCodesPlaceTheMarkFlushWithTheFrame) {
    struct Case {
        MarkPosition Code;
        int MarkWidth, MarkHeight;
        std::optional<TPoint> Corner;
    };
    // A 100 x 80 frame; (W - w) div 2 truncates toward zero for marks larger than the frame.
    const Case cases[] = {
        {MarkPosition::TopLeft, 21, 12, TPoint{0, 0}},      {MarkPosition::MiddleLeft, 21, 12, TPoint{0, 34}},
        {MarkPosition::BottomLeft, 21, 12, TPoint{0, 68}},  {MarkPosition::TopCenter, 21, 12, TPoint{39, 0}},
        {MarkPosition::Center, 21, 12, TPoint{39, 34}},     {MarkPosition::BottomCenter, 21, 12, TPoint{39, 68}},
        {MarkPosition::TopRight, 21, 12, TPoint{79, 0}},    {MarkPosition::MiddleRight, 21, 12, TPoint{79, 34}},
        {MarkPosition::BottomRight, 21, 12, TPoint{79, 68}}, {MarkPosition::GivenPoint, 21, 12, TPoint{5, -6}},
        {MarkPosition::None, 21, 12, std::nullopt},          {MarkPosition::Center, 121, 91, TPoint{-10, -5}},
        {MarkPosition::BottomRight, 130, 90, TPoint{-30, -10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceMark(c.Code, 100, 80, c.MarkWidth, c.MarkHeight, 5, -6), c.Corner)
            << static_cast<int>(c.Code) << " " << c.MarkWidth;
}

TEST(PlaceMark, RandomPlacesKeepTheMarkInsideWhenItFits) {
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        // Random corners stay within [0, 79] x [0, 68]. Seeing more than 10 distinct x values in
        // 400 draws shows the position varies.
        const auto corner = PlaceMark(MarkPosition::Random, 100, 80, 21, 12);
        ASSERT_TRUE(corner);
        EXPECT_GE(corner->X, 0);
        EXPECT_LE(corner->X, 79);
        EXPECT_GE(corner->Y, 0);
        EXPECT_LE(corner->Y, 68);
        seen.insert(corner->X);
        // A mark wider and taller than the frame is pushed to the right and bottom edges.
        EXPECT_EQ(PlaceMark(MarkPosition::Random, 100, 80, 130, 90), (TPoint{-30, -10}));
    }
    EXPECT_GT(seen.size(), 10u);
}

TEST(BlendPicture, KeyColourShowsTheFrameAndEveryOtherColourIsLaidOver) {
    TBitmap frame;
    FillBitmap(frame, 4, 3, [](int, int) { return kPaper; });
    TBitmap mark;
    // This colour differs from white in one channel only, so key matching must be exact.
    const TColor nearWhite = 0xFEFFFF;  // blue 0xFE
    const TColor colours[2][2] = {{kWhite, nearWhite}, {MakeColor(255, 0, 0), MakeColor(50, 60, 70)}};
    FillBitmap(mark, 2, 2, [&](int x, int y) { return colours[y][x]; });
    // The mark sits at (1, 1) with full opacity. The white mark pixel leaves the frame showing,
    // the other mark pixels replace it, and pixels outside the mark keep paper.
    BlendPicture(frame, mark, {1, 1}, kWhite, 100);
    EXPECT_EQ(frame.PixelColor(1, 1), kPaper);
    EXPECT_EQ(frame.PixelColor(2, 1), nearWhite);
    EXPECT_EQ(frame.PixelColor(1, 2), MakeColor(255, 0, 0));
    EXPECT_EQ(frame.PixelColor(2, 2), MakeColor(50, 60, 70));
    EXPECT_EQ(frame.PixelColor(0, 0), kPaper);
    EXPECT_EQ(frame.PixelColor(3, 2), kPaper);
}

TEST(BlendPicture, OpacityMixesEachChannelWithTruncationAndClamping) {
    struct Case {
        int Opacity;
        TColor Frame, Mark, Result;
    };
    // For example, at opacity 30 the red channel is (70 x 101 + 30 x 50) / 100 = 85.7, truncated
    // to 85. Opacity outside 0..100 is used as given, and only the result is clamped. At 150, red
    // is −50 x 200 / 100 = −100, clamped to 0, and green is 300, clamped to 255. At −20, red is
    // (120 x 200 − 20 x 250) / 100 = 190.
    const Case cases[] = {
        // ((100 - o) x frame + o x mark) div 100 per channel.
        {30, MakeColor(101, 150, 200), MakeColor(50, 60, 70), MakeColor(85, 123, 161)},
        {0, MakeColor(101, 150, 200), MakeColor(50, 60, 70), MakeColor(101, 150, 200)},
        {100, MakeColor(101, 150, 200), MakeColor(50, 60, 70), MakeColor(50, 60, 70)},
        {150, MakeColor(200, 0, 101), MakeColor(0, 200, 30), MakeColor(0, 255, 0)},
        {-20, MakeColor(200, 10, 0), MakeColor(250, 0, 0), MakeColor(190, 12, 0)},
    };
    for (const Case& c : cases) {
        TBitmap frame, mark;
        FillBitmap(frame, 1, 1, [&](int, int) { return c.Frame; });
        FillBitmap(mark, 1, 1, [&](int, int) { return c.Mark; });
        BlendPicture(frame, mark, {0, 0}, kWhite, c.Opacity);
        EXPECT_EQ(frame.PixelColor(0, 0), c.Result) << c.Opacity;
    }
}

TEST(BlendPicture, MarksReachingPastTheFrameAreCut) {
    TBitmap mark;
    FillRandomNotWhite(mark, 9, 8, 5);
    struct Case {
        TPoint At;
    };
    // The positions overlap the frame on each side, sit inside it, or end exactly at its left
    // edge, as (−9, 0) does, leaving nothing covered. Each frame pixel should show the mark pixel
    // over it, or paper.
    for (const TPoint at : {TPoint{-2, -2}, TPoint{3, 2}, TPoint{-8, 3}, TPoint{5, 0}, TPoint{0, 4}, TPoint{-9, 0}}) {
        TBitmap frame;
        FillBitmap(frame, 5, 4, [](int, int) { return kPaper; });
        BlendPicture(frame, mark, at, kWhite, 100);
        // Blending never resizes the frame.
        ASSERT_EQ(frame.Width(), 5);
        ASSERT_EQ(frame.Height(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const int mx = x - at.X, my = y - at.Y;
                const bool covered = mx >= 0 && mx < 9 && my >= 0 && my < 8;
                EXPECT_EQ(frame.PixelColor(x, y), covered ? mark.PixelColor(mx, my) : kPaper)
                    << at.X << "," << at.Y << " pixel " << x << "," << y;
            }
    }
}

TEST(DrawPictureMark, LoadsTheFileAndPlacesIt) {
    TempDir dir;
    TBitmap white;
    FillBitmap(white, 6, 6, [](int, int) { return kWhite; });
    // An all-white mark is entirely key colour, so drawing it changes nothing.
    WriteBmp(white, dir.File("white.bmp"));
    TBitmap stamp;
    // The stamp's white middle column lets the frame show through.
    FillBitmap(stamp, 3, 2, [](int x, int) { return x == 1 ? kWhite : MakeColor(9, 8, 7); });
    WriteBmp(stamp, dir.File("stamp.bmp"));

    TBitmap frame;
    FillBitmap(frame, 10, 10, [](int, int) { return kPaper; });
    const std::vector<uint8_t> before = Packed(frame);
    DrawPictureMark(frame, dir.File("white.bmp"), MarkPosition::Center, kWhite, 100);
    EXPECT_EQ(Packed(frame), before);
    DrawPictureMark(frame, dir.File("stamp.bmp"), MarkPosition::None, kWhite, 100);
    EXPECT_EQ(Packed(frame), before);

    // BottomRight puts the 3x2 stamp at corner (7, 8) of the 10x10 frame. (8, 8) then falls on its
    // white column, and (6, 9) lies left of it.
    DrawPictureMark(frame, dir.File("stamp.bmp"), MarkPosition::BottomRight, kWhite, 100);
    EXPECT_EQ(frame.PixelColor(7, 8), MakeColor(9, 8, 7));
    EXPECT_EQ(frame.PixelColor(8, 8), kPaper);
    EXPECT_EQ(frame.PixelColor(9, 9), MakeColor(9, 8, 7));
    EXPECT_EQ(frame.PixelColor(6, 9), kPaper);

    const std::string missing = dir.File("gone.bmp");
    try {
        // A load failure raises EToolkitError whose message ends with the path.
        DrawPictureMark(frame, missing, MarkPosition::Center, kWhite, 100);
        ADD_FAILURE() << "a missing watermark loaded";
    } catch (const EToolkitError& e) {
        EXPECT_EQ(e.Message(), "获取图像参数失败!" + missing);
    }
}

TEST(DrawTextMark, DrawsGlyphsOnlyInsideTheTextExtent) {
    TFont font;
    font.Color = MakeColor(255, 0, 0);
    font.Height = -16;
    // The extent uses the same font conversion as the drawing, giving the box every glyph pixel
    // must fall in.
    const QFontMetrics metrics(ToQFont(font));
    const int w = metrics.horizontalAdvance("Ab 水印");
    const int h = metrics.height();

    struct Case {
        MarkPosition Code;
        int Left, Top;
    };
    // BottomRight expects the box flush with the corner of the 120x50 frame, and GivenPoint
    // expects the passed (7, 9).
    const Case cases[] = {
        {MarkPosition::BottomRight, 120 - w, 50 - h},
        {MarkPosition::TopLeft, 0, 0},
        {MarkPosition::GivenPoint, 7, 9},
    };
    for (const Case& c : cases) {
        TBitmap frame;
        FillBitmap(frame, 120, 50, [](int, int) { return kWhite; });
        DrawTextMark(frame, font, "Ab 水印", 7, 9, c.Code);
        int inked = 0, reddish = 0, outside = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 120; ++x) {
                const TColor p = frame.PixelColor(x, y);
                if (p == kWhite) continue;
                ++inked;
                // Red glyph edges mixed with white keep red as the strongest channel, so every
                // changed pixel must be reddish.
                reddish += RedOf(p) > GreenOf(p) && RedOf(p) > BlueOf(p);
                outside += x < c.Left || x >= c.Left + w || y < c.Top || y >= c.Top + h;
            }
        EXPECT_GT(inked, 20) << static_cast<int>(c.Code);
        EXPECT_EQ(reddish, inked) << static_cast<int>(c.Code);
        EXPECT_EQ(outside, 0) << static_cast<int>(c.Code);
    }
}

TEST(DrawTextMark, EmptyTextAndCodeNoneDrawNothing) {
    TBitmap frame;
    FillRandomNotWhite(frame, 40, 20, 3);
    const std::vector<uint8_t> before = Packed(frame);
    DrawTextMark(frame, TFont{}, "", 0, 0, MarkPosition::Center);
    DrawTextMark(frame, TFont{}, "text", 0, 0, MarkPosition::None);
    EXPECT_EQ(Packed(frame), before);
    // Text far larger than the frame is cut, the frame keeps its size.
    TFont large;
    large.Height = -90;
    // The two-line text at height −90 exceeds the 40x20 frame. Drawing is clipped to the frame but
    // still changes pixels.
    DrawTextMark(frame, large, "很长的一行文字\n第二行", 0, 0, MarkPosition::Center);
    EXPECT_EQ(frame.Width(), 40);
    EXPECT_EQ(frame.Height(), 20);
    EXPECT_NE(Packed(frame), before);
}

TEST(Font, SizeAndHeightFollowEachOther) {
    TFont font;
    EXPECT_EQ(font.Height, -13);
    EXPECT_EQ(font.Size(), 10);  // 13 x 72 / 96 = 9.75
    // SetSize converts at the font's pixels per inch and stores a negative height: 12 x 96 / 72 =
    // 16. At 120 pixels per inch, 9 points give 9 x 120 / 72 = 15, and Size() reads back 15 x 72 /
    // 120 = 9.
    font.SetSize(12);
    EXPECT_EQ(font.Height, -16);
    font.PixelsPerInch = 120;
    font.SetSize(9);
    EXPECT_EQ(font.Height, -15);
    EXPECT_EQ(font.Size(), 9);
}
