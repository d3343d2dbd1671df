/*
 * Checks drawing on a bitmap's TCanvas: filling, plain and stretched drawing, copy modes, copying
 * within one picture, transparent pictures, icons drawn through masks, change notification, and
 * metafiles with no player. Picture and Letters turn rows of colour letters into bitmaps and back,
 * so each expected result is a small text grid.
 */
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"

namespace {

// Rows of colour letters: '.' white, 'k' black, 'r' red, 'g' green, 'b' blue.
std::unique_ptr<TBitmap> Picture(const std::vector<std::string>& rows, TPixelFormat format = TPixelFormat::Bit24) {
    // Always builds at 24 bits so colours are set exactly, then converts to the requested format
    // at the end.
    auto bitmap = std::make_unique<TBitmap>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                                            TPixelFormat::Bit24);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            const TColor color = c == 'k' ? kBlack : c == 'r' ? MakeColor(255, 0, 0) : c == 'g' ? MakeColor(0, 255, 0)
                               : c == 'b' ? MakeColor(0, 0, 255) : kWhite;
            bitmap->SetPixelColor(static_cast<int>(x), static_cast<int>(y), color);
        }
    bitmap->SetPixelFormat(format);
    return bitmap;
}

std::vector<std::string> Letters(const TBitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.PixelColor(x, y);
            // Any colour outside the five known ones shows as '?', so a stray blend or conversion
            // fails the comparison visibly.
            row += c == kBlack ? 'k' : c == kWhite ? '.' : c == MakeColor(255, 0, 0) ? 'r'
                 : c == MakeColor(0, 255, 0) ? 'g' : c == MakeColor(0, 0, 255) ? 'b' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::string>;

}  // namespace

// Rectangles run left, top, right, bottom, with right and bottom excluded. Once clipped, {-2, 1,
// 2, 9} covers columns 0 and 1 of rows 1 and 2. Reading at x = 4, outside the picture, gives
// kNoColor.
TEST(CanvasTest, FillRectIsClippedToThePicture) {
    TBitmap bitmap(4, 3, TPixelFormat::Bit8);
    bitmap.Canvas().FillRect({-2, 1, 2, 9}, kBlack);
    EXPECT_EQ(Letters(bitmap), (Rows{"....", "kk..", "kk.."}));
    EXPECT_EQ(bitmap.Canvas().Pixel(4, 0), kNoColor);
}

// Draw places the source's top-left corner at the point and keeps its size. At (3, 2) only 'r'
// lands inside, and at (-1, -1) only 'k' does.
TEST(CanvasTest, DrawIsUnscaledOpaqueAndClipped) {
    auto target = Picture({"....", "....", "...."});
    auto source = Picture({"rg", "bk"}, TPixelFormat::Bit8);
    target->Canvas().Draw(3, 2, *source);
    target->Canvas().Draw(-1, -1, *source);
    EXPECT_EQ(Letters(*target), (Rows{"k...", "....", "...r"}));
}

// Stretching 2 x 2 into 4 x 2 doubles each column. Squeezing into 1 x 3 then takes source rows 0,
// 0 and 1 of column 0, giving r, r, b.
TEST(CanvasTest, StretchDrawUsesTheNearestPixel) {
    auto target = Picture({"....", "....", "...."});
    auto source = Picture({"rg", "bk"});
    target->Canvas().StretchDraw({0, 0, 4, 2}, *source);
    EXPECT_EQ(Letters(*target), (Rows{"rrgg", "bbkk", "...."}));
    target->Canvas().StretchDraw({0, 0, 1, 3}, *source);
    EXPECT_EQ(Letters(*target), (Rows{"rrgg", "rbkk", "b..."}));
}

// Each mode combines source and target channel by channel as copy, XOR, AND or OR. The target is
// 24-bit with 0x3C in every channel, and the source is 32-bit.
TEST(CanvasTest, CopyModesCombineSourceAndTarget) {
    struct ModeCase { TCopyMode mode; TColor expected; };
    const ModeCase cases[] = {
        {TCopyMode::SrcCopy, MakeColor(0x0F, 0xF0, 0x33)},
        {TCopyMode::SrcInvert, MakeColor(0x0F ^ 0x3C, 0xF0 ^ 0x3C, 0x33 ^ 0x3C)},
        {TCopyMode::SrcAnd, MakeColor(0x0F & 0x3C, 0xF0 & 0x3C, 0x33 & 0x3C)},
        {TCopyMode::SrcPaint, MakeColor(0x0F | 0x3C, 0xF0 | 0x3C, 0x33 | 0x3C)},
    };
    for (const ModeCase& c : cases) {
        TBitmap target(1, 1, TPixelFormat::Bit24);
        target.SetPixelColor(0, 0, MakeColor(0x3C, 0x3C, 0x3C));
        TBitmap source(1, 1, TPixelFormat::Bit32);
        source.SetPixelColor(0, 0, MakeColor(0x0F, 0xF0, 0x33));
        target.Canvas().CopyMode = c.mode;
        target.Canvas().CopyRect({0, 0, 1, 1}, source.Canvas(), {0, 0, 1, 1});
        EXPECT_EQ(target.PixelColor(0, 0), c.expected) << static_cast<int>(c.mode);
    }
}

// The source and target rectangles overlap. The result rrgb shows the copy read the original r, g,
// b; reading pixels it had already overwritten would give rrrr.
TEST(CanvasTest, CopyWithinOnePictureReadsTheOriginal) {
    auto bitmap = Picture({"rgb."});
    bitmap->Canvas().CopyRect({1, 0, 4, 1}, bitmap->Canvas(), {0, 0, 3, 1});
    EXPECT_EQ(Letters(*bitmap), (Rows{"rrgb"}));
}

// With Transparent set and no colour chosen, the key is the bottom-left pixel, black. Black source
// pixels therefore leave the blue target showing.
TEST(CanvasTest, TransparentPicturesShowTheCanvasWhereTheirKeyLies) {
    auto target = Picture({"bbb", "bbb"});
    auto source = Picture({"rkr", "kkr"});
    source->SetTransparent(true);  // the bottom-left pixel, black, is the key
    target->Canvas().Draw(0, 0, *source);
    EXPECT_EQ(Letters(*target), (Rows{"rbr", "bbr"}));
}

// Where the mask is black the icon's pixel shows, and where it is white the target stays, so the
// middle green gives way to blue. An image and mask of different sizes are rejected.
TEST(CanvasTest, IconsDrawThroughTheirMask) {
    auto target = Picture({"bbb"});
    TIcon icon;
    icon.SetPictures(*Picture({"rgk"}), *Picture({"k.k"}));
    target->Canvas().Draw(0, 0, icon);
    EXPECT_EQ(Letters(*target), (Rows{"rbk"}));
    EXPECT_THROW(icon.SetPictures(*Picture({"rg"}), *Picture({"k"})), EInvalidGraphicOperation);
}

// A fill and a single pixel change must each raise the canvas's and the bitmap's OnChange once.
TEST(CanvasTest, ChangesAreNotified) {
    TBitmap bitmap(2, 2, TPixelFormat::Bit24);
    int canvasChanges = 0, bitmapChanges = 0;
    bitmap.Canvas().OnChange = [&](TObject&) { ++canvasChanges; };
    bitmap.OnChange = [&](TObject&) { ++bitmapChanges; };
    bitmap.Canvas().FillRect({0, 0, 1, 1}, kBlack);
    bitmap.Canvas().SetPixel(1, 1, kBlack);
    EXPECT_EQ(canvasChanges, 2);
    EXPECT_EQ(bitmapChanges, 2);
}

// The player lives above this layer; without one installed, drawing fails clearly.
TEST(CanvasTest, MetafilesNeedAnInstalledPlayer) {
    TBitmap bitmap(2, 2, TPixelFormat::Bit24);
    TMetafile metafile;
    EXPECT_THROW(bitmap.Canvas().Draw(0, 0, metafile), EInvalidGraphicOperation);
}
