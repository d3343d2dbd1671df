/*
 * Builds small GIF documents frame by frame and checks how a frame turns into bitmaps. The helpers
 * place a frame, give it a local colour table and index data, and can add a graphic control
 * extension that marks one index as transparent. The results are read back as colours, raw
 * indices, '#' sketches or tables padded to 256 entries. The tests cover the cached 8-bit frame
 * bitmap and its progress events, the 1-bit mask, dithering to the cube palette, scaled and tiled
 * drawing, the document's pinned frame and composite, and cancelled or failing renders. Each test
 * uses fresh documents, so a cached render never carries over between tests.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/Palettes.h"
#include "gif/Extensions.h"
#include "gif/GifTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"

namespace {

using test_support::ProgressEvent;

// Pixels read back through PixelColor are compared with these values by plain equality.
constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kGreen = MakeColor(0, 255, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);
constexpr TColor kGray = MakeColor(128, 128, 128);

// A frame at (left, top) with its own table and indices, rows top first.
TGIFSubImage& NewFrame(TGIFImage& document, int left, int top, int width, int height,
                       const std::vector<TColor>& table, const std::vector<uint8_t>& indices) {
    // The frame is built against this document and handed to it with AddFrame. Its position and
    // size are set before Pixels() is filled.
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Place(left, top, width, height);
    for (const TColor color : table) frame->LocalMap().Append(color);
    // Copies the indices row by row into the frame's pixel buffer. The caller must supply width
    // times height entries.
    std::copy(indices.begin(), indices.end(), frame->Pixels());
    // The reference is taken before the unique_ptr is moved. The object itself stays where it is,
    // so the reference remains valid while the document holds the frame.
    TGIFSubImage& result = *frame;
    document.AddFrame(std::move(frame));
    return result;
}

// A frame of one colour.
TGIFSubImage& SolidFrame(TGIFImage& document, int left, int top, int width, int height, TColor color) {
    // Every index is 0, the table's only entry. The sizes are multiplied as size_t so large frames
    // do not overflow int.
    return NewFrame(document, left, top, width, height, {color},
                    std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height), 0));
}

// Marks pixels holding this index as transparent. Rendering turns them into set mask bits, and
// drawing with transparency leaves the canvas showing through.
void MakeTransparent(TGIFSubImage& frame, int index) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetTransparency(true);
    control->SetTransparentIndex(index);
    frame.ExtList().Append(std::move(control));
}

// A 24-bit picture of one colour.
std::unique_ptr<TBitmap> Surface(int width, int height, TColor color) {
    // Starts filled with one colour, so untouched pixels show the background after a draw.
    auto surface = std::make_unique<TBitmap>(width, height, TPixelFormat::Bit24);
    surface->Canvas().FillRect({0, 0, width, height}, color);
    return surface;
}

std::vector<std::vector<TColor>> ColorsOf(const TBitmap& bitmap) {
    // Holds one vector per row, top first. Each row is filled left to right.
    std::vector<std::vector<TColor>> rows(static_cast<size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) rows[y].push_back(bitmap.PixelColor(x, y));
    return rows;
}

// The picture as text: '#' where it shows colour, '.' elsewhere.
std::vector<std::string> Sketch(const TBitmap& bitmap, TColor color) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < bitmap.Width(); ++x) rows.back() += bitmap.PixelColor(x, y) == color ? '#' : '.';
    }
    return rows;
}

// The colour table as written: the palette's entries, then black up to 256.
std::vector<TColor> TableOf(const TPalette& palette) {
    // Entries past the palette's count stay black. A 4-entry palette therefore compares as those 4
    // colours followed by 252 blacks, whatever its own length.
    std::vector<TColor> table(256, kBlack);
    for (int i = 0; i < palette.Count(); ++i) table[static_cast<size_t>(i)] = palette.ColorAt(i);
    return table;
}

std::vector<uint8_t> IndicesOf(const TBitmap& bitmap) {
    std::vector<uint8_t> indices;
    for (int y = 0; y < bitmap.Height(); ++y)
        indices.insert(indices.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
    return indices;
}

void RecordProgress(TGIFImage& document, std::vector<ProgressEvent>& events) {
    // The handler captures the vector by reference and ignores the sender and rectangle. The
    // vector must outlive any rendering the document does.
    document.OnProgress = [&events](TObject&, TProgressStage stage, int percent, bool redraw, const TRect&,
                                    const std::string& message) { events.push_back({stage, percent, redraw, message}); };
}

TEST(Render, IndicesBecomeAnEightBitBitmapWithTheFramePaletteOnce) {
    TGIFImage document;
    const std::vector<TColor> table = {kRed, kGreen, kBlue, kGray};
    // Row 0 uses indices 0..3 and row 1 uses them reversed. The colour rows checked below map
    // through the table accordingly.
    TGIFSubImage& frame = NewFrame(document, 0, 0, 4, 2, table, {0, 1, 2, 3, 3, 2, 1, 0});
    std::vector<ProgressEvent> events;
    RecordProgress(document, events);

    TBitmap* bitmap = frame.FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::Bit8);
    EXPECT_EQ(ColorsOf(*bitmap), (std::vector<std::vector<TColor>>{{kRed, kGreen, kBlue, kGray}, {kGray, kBlue, kGreen, kRed}}));
    EXPECT_EQ(IndicesOf(*bitmap), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0}));
    EXPECT_EQ(TableOf(bitmap->Palette()), TableOf(frame.LocalMap().MakePalette()));
    // A 2-row frame reports a start, one running step at row 0 and an end at 100. Redraw stays
    // false because the palette was not marked modified.
    EXPECT_EQ(events, (std::vector<ProgressEvent>{{TProgressStage::Starting, 0, false, "Rendering..."},
                                                  {TProgressStage::Running, 0, false, "Rendering..."},
                                                  {TProgressStage::Ending, 100, false, "Rendering..."}}));
    EXPECT_FALSE(frame.HasMaskBitmap()) << "an opaque frame has no mask";

    // The events are cleared so the check below shows that a cached bitmap is returned without
    // rendering again.
    events.clear();
    EXPECT_EQ(frame.FrameBitmap(), bitmap) << "rendered once, then cached";
    EXPECT_TRUE(events.empty());
}

TEST(Render, ProgressEveryThirtySecondRowAndPaletteSwapsAskForARedraw) {
    TGIFImage document;
    // Uses 70 rows so that progress lands at rows 0, 32 and 64.
    TGIFSubImage& frame = SolidFrame(document, 0, 0, 3, 70, kRed);
    std::vector<ProgressEvent> events;
    RecordProgress(document, events);
    std::vector<TObject*> senders;
    document.OnChange = [&senders](TObject& sender) { senders.push_back(&sender); };
    // A modified palette makes the final progress event ask for a redraw, and makes the frame
    // report one change.
    document.SetPaletteModified(true);

    ASSERT_NE(frame.FrameBitmap(), nullptr);
    // Percentages are row over height, rounded: 32 of 70 is 45.7 and is reported as 46, and 64 of
    // 70 is 91.4 and is reported as 91.
    EXPECT_EQ(events, (std::vector<ProgressEvent>{{TProgressStage::Starting, 0, false, "Rendering..."},
                                                  {TProgressStage::Running, 0, false, "Rendering..."},
                                                  {TProgressStage::Running, 46, false, "Rendering..."},
                                                  {TProgressStage::Running, 91, false, "Rendering..."},
                                                  {TProgressStage::Ending, 100, true, "Rendering..."}}));
    EXPECT_EQ(senders, (std::vector<TObject*>{&frame}));
}

TEST(Render, MaskBitsFollowTheTransparentIndexInBothVariants) {
    // Width 10 gives mask rows of 2 bytes; pixel 0 is bit 7 of the first byte.
    for (const bool dithered : {false, true}) {
        TGIFImage document;
        // Clearing AutoDither makes the document want dithering, as the cube-palette test shows.
        // The loop therefore checks the mask from both the plain and the dithered path.
        if (dithered) document.DrawFlags &= ~DrawFlags::AutoDither;
        std::vector<uint8_t> indices(20, 0);
        indices[9] = 2;       // row 0, column 9
        indices[10] = 2;      // row 1, column 0
        indices[18] = 2;      // row 1, column 8
        TGIFSubImage& frame = NewFrame(document, 0, 0, 10, 2, {kBlack, kWhite, kGray}, indices);
        MakeTransparent(frame, 2);

        ASSERT_NE(frame.FrameBitmap(), nullptr);
        const TBitmap* mask = frame.CachedMask();
        ASSERT_NE(mask, nullptr) << "dithered " << dithered;
        EXPECT_EQ(mask->PixelFormat(), TPixelFormat::Bit1);
        EXPECT_EQ(mask->Width(), 10);
        EXPECT_EQ(mask->PixelColor(9, 0), kWhite) << "a set bit is white";
        EXPECT_EQ(mask->PixelColor(8, 0), kBlack);
        // Row 0, column 9 is bit 6 of the second byte, which gives 0x40.
        EXPECT_EQ((std::vector<uint8_t>{mask->ScanLine(0)[0], mask->ScanLine(0)[1]}), (std::vector<uint8_t>{0x00, 0x40}));
        // Row 1, column 0 is bit 7 of byte 0, and column 8 is bit 7 of byte 1. Each byte is
        // therefore 0x80.
        EXPECT_EQ((std::vector<uint8_t>{mask->ScanLine(1)[0], mask->ScanLine(1)[1]}), (std::vector<uint8_t>{0x80, 0x80}));
        // Rendering builds the mask as it goes, so nothing is left pending afterwards.
        EXPECT_FALSE(frame.MaskPending());
        EXPECT_TRUE(frame.HasMaskBitmap());
    }
}

TEST(Render, ATransparentFrameWithoutTransparentPixelsHasNoMaskAndDrawsWhole) {
    TGIFImage document;
    TGIFSubImage& frame = NewFrame(document, 0, 0, 3, 1, {kRed, kGreen, kBlue}, {0, 1, 0});
    // Index 2 never occurs in the pixels.
    MakeTransparent(frame, 2);
    // No pixel uses the transparent index, so no mask is made.
    EXPECT_FALSE(frame.EnsureMask());
    const auto surface = Surface(3, 1, kWhite);
    // The last argument asks for transparency. With no mask, the frame still covers the whole
    // white surface.
    frame.DrawOn(surface->Canvas(), {0, 0, 3, 1}, false, true);
    EXPECT_EQ(ColorsOf(*surface), (std::vector<std::vector<TColor>>{{kRed, kGreen, kRed}}));
}

TEST(Render, LargeFramesStepThroughOneBitAndStillEndAsEightBit) {
    // 1000 x 501 is above the limit of 500000 pixels, 1000 x 500 is not; both end alike.
    for (const int height : {500, 501}) {
        TGIFImage document;
        std::vector<uint8_t> indices(static_cast<size_t>(1000) * height);
        // The indices cycle 0, 1, 2, so any reordering or truncation in the one-bit path would
        // show up as changed indices.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 3);
        TGIFSubImage& frame = NewFrame(document, 0, 0, 1000, height, {kRed, kGreen, kBlue}, indices);
        const TBitmap* bitmap = frame.FrameBitmap();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::Bit8) << height;
        EXPECT_EQ(TableOf(bitmap->Palette()), TableOf(frame.LocalMap().MakePalette())) << height;
        EXPECT_EQ(IndicesOf(*bitmap), indices) << height;
    }
}

TEST(Render, DitheringUsesTheCubePaletteWhateverTheFrameTable) {
    TGIFImage document;
    document.DrawFlags &= ~DrawFlags::AutoDither;
    // With AutoDither cleared, WantsDither reports true.
    ASSERT_TRUE(document.WantsDither());
    // Cube colours: every error is 0, so every pixel takes its own cube entry 36r + 6g + b.
    const std::vector<TColor> table = {MakeColor(0, 0, 0), MakeColor(51, 102, 153), MakeColor(255, 255, 255),
                                       MakeColor(204, 0, 51)};
    TGIFSubImage& frame = NewFrame(document, 0, 0, 4, 2, table, {0, 1, 2, 3, 3, 2, 1, 0});
    const TBitmap* bitmap = frame.FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(TableOf(bitmap->Palette()), TableOf(MakeCubePalette()));
    // (51, 102, 153) has channel levels 1, 2, 3, which gives 36 + 12 + 3 = 51. White has levels 5,
    // 5, 5, which gives 215. (204, 0, 51) has levels 4, 0, 1, which gives 145.
    const uint8_t c0 = 0, c1 = 36 * 1 + 6 * 2 + 3, c2 = 215, c3 = 36 * 4 + 1;
    EXPECT_EQ(IndicesOf(*bitmap), (std::vector<uint8_t>{c0, c1, c2, c3, c3, c2, c1, c0}));

    // Also when the frame cached its own palette before dithering was wanted.
    TGIFImage late;
    TGIFSubImage& lateFrame = NewFrame(late, 0, 0, 4, 2, table, {0, 1, 2, 3, 3, 2, 1, 0});
    // FramePalette is asked for while the frame still uses its own 4-entry table, so that palette
    // is already cached before dithering is turned on.
    ASSERT_EQ(lateFrame.FramePalette().Count(), 4);
    late.DrawFlags &= ~DrawFlags::AutoDither;
    ASSERT_NE(lateFrame.FrameBitmap(), nullptr);
    EXPECT_EQ(TableOf(lateFrame.FrameBitmap()->Palette()), TableOf(MakeCubePalette()));
    // The result matches the first document index for index, so the earlier cached palette has no
    // effect.
    EXPECT_EQ(IndicesOf(*lateFrame.FrameBitmap()), IndicesOf(*bitmap));
}

TEST(Render, DitheredTransparentPixelsHoldTheCubeEntryOfTheTransparentColour) {
    // Drawn without the mask they show the transparent colour: white here (entry 215, the last of
    // the cube), not the entry after it.
    TGIFImage document;
    document.DrawFlags &= ~DrawFlags::AutoDither;
    TGIFSubImage& frame = NewFrame(document, 0, 0, 3, 2, {kBlack, kWhite}, {0, 1, 0, 1, 0, 1});
    MakeTransparent(frame, 1);
    const TBitmap* bitmap = frame.FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    // Black maps to cube entry 0. White, the transparent colour, maps to 215.
    EXPECT_EQ(IndicesOf(*bitmap), (std::vector<uint8_t>{0, 215, 0, 215, 0, 215}));
    EXPECT_EQ(bitmap->PixelColor(1, 0), kWhite);
}

TEST(Render, EmptyFramesRenderNothing) {
    TGIFImage document;
    // A height of 0 gives no pixels and an empty index list.
    TGIFSubImage& frame = NewFrame(document, 0, 0, 5, 0, {kRed}, {});
    std::vector<ProgressEvent> events;
    RecordProgress(document, events);
    // No bitmap is produced, and no progress event is sent either.
    EXPECT_EQ(frame.FrameBitmap(), nullptr);
    EXPECT_TRUE(events.empty());
    const auto target = Surface(2, 2, kRed);
    // Copying an empty frame leaves the target empty rather than untouched.
    frame.CopyIntoBitmap(*target);
    EXPECT_TRUE(target->Empty());
}

TEST(Render, AFrameIsScaledIntoItsPlaceOnTheTarget) {
    // A 50 x 50 frame at (50, 0) of a 100 x 100 screen, drawn into 200 x 200, covers (100, 0)-(200, 100).
    TGIFImage document;
    // This 100 x 100 frame at the origin sets the screen the second frame is placed on.
    SolidFrame(document, 0, 0, 100, 100, kRed);
    TGIFSubImage& frame = SolidFrame(document, 50, 0, 50, 50, kBlue);
    const auto surface = Surface(200, 200, kWhite);
    // The 200-pixel target doubles the 100-pixel screen. The frame's x of 50 becomes 100 and its
    // 50 x 50 size becomes 100 x 100, which is 10000 blue pixels.
    frame.DrawOn(surface->Canvas(), {0, 0, 200, 200}, false, false);
    int blue = 0;
    for (const auto& row : ColorsOf(*surface))
        for (const TColor color : row) blue += color == kBlue;
    EXPECT_EQ(blue, 100 * 100);
    EXPECT_EQ(surface->PixelColor(100, 0), kBlue);
    EXPECT_EQ(surface->PixelColor(199, 99), kBlue);
    // These two probes check the pixel just left of the blue area and the one just below it.
    EXPECT_EQ(surface->PixelColor(99, 0), kWhite);
    EXPECT_EQ(surface->PixelColor(100, 100), kWhite);
}

TEST(Render, TilesRepeatAtTheScreenPitchWithinTheRectangle) {
    // A 2 x 2 frame at (1, 1) of a 4 x 4 screen, tiled over (0, 0)-(10, 9) of a 12 x 11 surface.
    TGIFImage document;
    TGIFSubImage& frame = SolidFrame(document, 1, 1, 2, 2, kBlue);
    // The screen size is set after the frame is added, so the tiling pitch comes from these
    // values.
    document.SetWidth(4);
    document.SetHeight(4);
    const auto surface = Surface(12, 11, kWhite);
    frame.DrawOn(surface->Canvas(), {0, 0, 10, 9}, true, false);
    // Tiles start at x = 0, 4 and 8, and the frame fills columns 1-2 of each. The third tile is
    // clipped at x = 10, leaving only column 9. Rows follow the same rule, and the third row of
    // tiles starts at y = 8, so its rows 9-10 fall outside the height of 9.
    EXPECT_EQ(Sketch(*surface, kBlue), (std::vector<std::string>{
                                           "............",
                                           ".##..##..#..",
                                           ".##..##..#..",
                                           "............",
                                           "............",
                                           ".##..##..#..",
                                           ".##..##..#..",
                                           "............",
                                           "............",
                                           "............",
                                           "............",
                                       }));
}

TEST(Render, TransparentDrawingKeepsTheCanvasUnderSetMaskBits) {
    struct DrawCase {
        std::string name;
        TRect rect;
        bool tile;
        bool transparent;
        std::vector<std::string> expected;  // R, G, B for the colours, '.' for the canvas's white
    };
    // Drawing a 3 x 2 frame into a 6 x 4 rectangle either doubles every pixel or, when tiling,
    // repeats the frame twice each way.
    const DrawCase cases[] = {
        {"opaque", {0, 0, 3, 2}, false, false, {"RGB", "BRG"}},
        {"transparent", {0, 0, 3, 2}, false, true, {"R.B", "BR."}},
        {"scaled", {0, 0, 6, 4}, false, true, {"RR..BB", "RR..BB", "BBRR..", "BBRR.."}},
        {"tiled", {0, 0, 6, 4}, true, true, {"R.BR.B", "BR.BR.", "R.BR.B", "BR.BR."}},
    };
    const auto letter = [](TColor color) {
        return color == kRed ? 'R' : color == kGreen ? 'G' : color == kBlue ? 'B' : color == kWhite ? '.' : '?';
    };
    for (const DrawCase& c : cases) {
        TGIFImage document;
        // Row 0 is red, green, blue and row 1 is blue, red, green. Index 2, green, becomes the
        // transparent colour.
        TGIFSubImage& frame = NewFrame(document, 0, 0, 3, 2, {kRed, kBlue, kGreen}, {0, 2, 1, 1, 0, 2});
        MakeTransparent(frame, 2);
        const auto surface = Surface(c.rect.Width(), c.rect.Height(), kWhite);
        int changes = 0;
        // Counts the change notifications that the canvas sends while the frame is drawn.
        surface->Canvas().OnChange = [&changes](TObject&) { ++changes; };
        frame.DrawOn(surface->Canvas(), c.rect, c.tile, c.transparent);
        std::vector<std::string> shown;
        for (const auto& row : ColorsOf(*surface)) {
            shown.emplace_back();
            for (const TColor color : row) shown.back() += letter(color);
        }
        EXPECT_EQ(shown, c.expected) << c.name;
        EXPECT_GT(changes, 0) << c.name << ": the canvas reports the drawing";
    }
}

TEST(Render, TheDocumentDrawsItsPinnedFrameWithItsFlags) {
    TGIFImage document;
    // Animate is cleared so that Draw shows the frame chosen by PinnedFrame.
    document.DrawFlags &= ~DrawFlags::Animate;
    SolidFrame(document, 0, 0, 2, 2, kRed);
    TGIFSubImage& second = NewFrame(document, 0, 0, 2, 2, {kBlue, kGreen}, {0, 1, 1, 0});
    MakeTransparent(second, 1);
    struct PinCase { int pinned; uint16_t flags; std::vector<std::vector<TColor>> expected; };
    // A pinned index of -1 or 7 falls outside the two frames, and both draw the first frame. Index
    // 1 draws the second frame, whose green pixels show the white surface only when the
    // Transparent flag is set.
    const PinCase cases[] = {
        {-1, 0, {{kRed, kRed}, {kRed, kRed}}},
        {7, 0, {{kRed, kRed}, {kRed, kRed}}},
        {1, 0, {{kBlue, kGreen}, {kGreen, kBlue}}},
        {1, DrawFlags::Transparent, {{kBlue, kWhite}, {kWhite, kBlue}}},
    };
    for (const PinCase& c : cases) {
        document.PinnedFrame = c.pinned;
        // Keeps the document's other flags and replaces only the Transparent bit for each case.
        document.DrawFlags = static_cast<uint16_t>((document.DrawFlags & ~DrawFlags::Transparent) | c.flags);
        const auto surface = Surface(2, 2, kWhite);
        document.Draw(surface->Canvas(), {0, 0, 2, 2});
        EXPECT_EQ(ColorsOf(*surface), c.expected) << "pinned " << c.pinned << ", flags " << c.flags;
    }

    TGIFImage empty;
    const auto surface = Surface(1, 1, kGray);
    empty.Draw(surface->Canvas(), {0, 0, 1, 1});
    EXPECT_EQ(surface->PixelColor(0, 0), kGray) << "a document without frames draws nothing";
}

TEST(Render, TheCompositeShowsTheFirstFrameOnTheWhiteScreen) {
    TGIFImage document;
    // This frame is added before the screen size is set, and it ends up at (1, 1) on a 4 x 3 white
    // screen.
    SolidFrame(document, 1, 1, 2, 1, kBlue);
    document.SetWidth(4);
    document.SetHeight(3);
    SolidFrame(document, 0, 0, 4, 3, kRed);  // later frames take no part
    const TBitmap* composite = document.CompositeBitmap();
    ASSERT_NE(composite, nullptr);
    // Only the first frame is drawn: blue covers columns 1-2 of row 1, and everything else is
    // white.
    EXPECT_EQ(Sketch(*composite, kBlue), (std::vector<std::string>{"....", ".##.", "...."}));
    EXPECT_EQ(composite->PixelColor(0, 0), kWhite);
    EXPECT_EQ(document.CompositeBitmap(), composite) << "cached";

    TBitmap copy;
    // Assigning the document to a bitmap copies the composite's colours.
    copy.Assign(document);
    EXPECT_EQ(ColorsOf(copy), ColorsOf(*composite));

    TGIFImage whole;
    // This single frame covers the whole screen.
    TGIFSubImage& frame = NewFrame(whole, 0, 0, 2, 1, {kRed, kGreen}, {1, 0});
    const TBitmap* same = whole.CompositeBitmap();
    ASSERT_NE(same, nullptr);
    // When one frame covers the screen, the composite is a copy of that frame's own 8-bit bitmap
    // instead of a drawn white screen.
    EXPECT_EQ(same->PixelFormat(), TPixelFormat::Bit8) << "a copy of the frame's own bitmap";
    EXPECT_EQ(ColorsOf(*same), ColorsOf(*frame.FrameBitmap()));

    TGIFImage none;
    EXPECT_EQ(none.CompositeBitmap(), nullptr);
    TBitmap emptied(3, 3, TPixelFormat::Bit24);
    // A document with no frames empties the bitmap it is assigned to.
    emptied.Assign(none);
    EXPECT_TRUE(emptied.Empty());
}

TEST(Render, CopyingToAnythingButABitmapIsAConversionError) {
    TGIFImage document;
    SolidFrame(document, 0, 0, 1, 1, kRed);
    TGIFImage other;
    TGIFSubImage& frame = SolidFrame(other, 0, 0, 1, 1, kBlue);
    // Assigning a document to a frame's colour map throws EConvertError.
    EXPECT_THROW(frame.LocalMap().Assign(document), EConvertError);
}

TEST(Render, ACancelledRenderingCachesNothingAndKeepsTheMaskDue) {
    TGIFImage document;
    TGIFSubImage& frame = NewFrame(document, 1, 0, 2, 1, {kRed, kBlue}, {0, 1});
    MakeTransparent(frame, 1);
    std::vector<ProgressEvent> events;
    document.OnProgress = [&events](TObject&, TProgressStage stage, int percent, bool redraw, const TRect&,
                                    const std::string& message) {
        events.push_back({stage, percent, redraw, message});
        // Calling Abort during the first running step cancels the render.
        if (stage == TProgressStage::Running) Abort();
    };
    EXPECT_EQ(frame.FrameBitmap(), nullptr);
    EXPECT_EQ(frame.CachedBitmap(), nullptr);
    // A cancelled render still ends with an Ending event, but at 0 percent.
    EXPECT_EQ(events.back(), (ProgressEvent{TProgressStage::Ending, 0, false, "Rendering..."}));
    EXPECT_EQ(document.CompositeBitmap(), nullptr);
    // The composite needs the first frame's bitmap, so it is not built either.
    EXPECT_EQ(document.CachedBitmap(), nullptr) << "no composite without its frame";

    document.OnProgress = nullptr;
    // The mask was never built, so it is still due. EnsureMask reports true because the next
    // render will build it.
    EXPECT_TRUE(frame.EnsureMask()) << "the mask is built by the next rendering";
    ASSERT_NE(frame.FrameBitmap(), nullptr);
    ASSERT_NE(document.CompositeBitmap(), nullptr);
}

TEST(Render, OtherFailuresPropagate) {
    // A first frame without a table, in a document without one, has no palette.
    TGIFImage document;
    // The empty table gives the only frame no colours, and the document has no table of its own.
    TGIFSubImage& frame = NewFrame(document, 0, 0, 2, 1, {}, {0, 0});
    std::vector<ProgressEvent> events;
    RecordProgress(document, events);
    try {
        frame.FrameBitmap();
        ADD_FAILURE() << "rendering without a palette succeeded";
    } catch (const EInvalidGraphic& e) {
        // The render fails with EInvalidGraphic carrying this message rather than rendering
        // without colours.
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
    // As with a cancel, the failed render reports Ending at 0 percent and caches no bitmap.
    EXPECT_EQ(events.back(), (ProgressEvent{TProgressStage::Ending, 0, false, "Rendering..."}));
    EXPECT_EQ(frame.CachedBitmap(), nullptr);
}

}  // namespace
