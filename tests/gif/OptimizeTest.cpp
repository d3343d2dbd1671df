// Frames that store only what changed: written through the optimizer and as whole frames, read
// back by giflib and played frame by frame, the two files show the same screens; the changed
// rectangle is the smallest one.

#include "gif/Optimize.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "gif/GifTestSupport.h"
#include "gif/GiflibCompose.h"
#include "platform/Bitmap.h"
#include "platform/Palette.h"

namespace {

using giflib_oracle::ComposedScreens;
using giflib_oracle::Slurp;
using giflib_oracle::Slurped;
using Frame = std::vector<uint8_t>;

// Four entries: black, white, red and blue, so index 3 is blue, the entry the cases use as key.
const std::vector<TRgb> kTable = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

struct Area {
    int left, top, width, height;
    friend bool operator==(const Area&, const Area&) = default;
};

std::ostream& operator<<(std::ostream& out, const Area& a) {
    return out << a.left << "," << a.top << " " << a.width << "x" << a.height;
}

bool Uses(const Frame& frame, int index) {
    for (const uint8_t value : frame)
        if (value == index) return true;
    return false;
}

TPalette PaletteOf(const std::vector<TRgb>& table) {
    std::vector<TPaletteEntry> entries;
    // Each palette entry's fourth field is set to 0.
    for (const TRgb& c : table) entries.push_back({c.Red, c.Green, c.Blue, 0});
    return TPalette(entries);
}

// The frames as whole frames: the key's entry transparent where the frame uses it, and then the
// screen cleared after it when asked.
std::vector<uint8_t> WholeFrames(int width, int height, const std::vector<Frame>& frames,
                                 const std::vector<TRgb>& table, int key, bool clear) {
    // The reference encoding writes every frame at full size, with transparency only on frames
    // that actually use the key.
    TGIFAnimation animation;
    animation.BeginAnimation(true);
    for (const Frame& pixels : frames) {
        TBitmap picture(width, height, TPixelFormat::Bit8);
        picture.SetPalette(PaletteOf(table));
        for (int y = 0; y < height; ++y) std::copy_n(pixels.data() + y * width, width, picture.ScanLine(y));
        const int index = animation.AppendFrame(picture, false, 100, 0, 0, false);
        // Each appended frame carries a control extension, which is taken here to set transparency
        // and disposal.
        TGIFGraphicControlExtension& control = *animation.CurrentAnimation()->Frames().ItemAt(index)->ControlExt();
        if (key >= 0 && Uses(pixels, key)) {
            control.SetTransparency(true);
            control.SetTransparentIndex(key);
            if (clear) control.SetDisposalMethod(Disposal::RestoreBackground);
        }
    }
    return test_support::Written(*animation.FinishAnimation());
}

std::vector<uint8_t> OptimizedFrames(int width, int height, const std::vector<Frame>& frames,
                                     const std::vector<TRgb>& table, int key, bool clear, int lossy = 0) {
    TGIFAnimation animation;
    animation.BeginAnimation(true);
    animation.CurrentAnimation()->Lossy = lossy;
    TFrameOptimizer optimizer(animation, width, height, lossy);
    for (const Frame& pixels : frames) {
        TScreenFrame frame;
        // The frame points into the caller's pixel data, which must stay alive while Append runs.
        frame.Indices = pixels.data();
        frame.Stride = width;
        frame.Table = table;
        // Frames that do not use the key are marked opaque, matching what WholeFrames does, so
        // both files describe the same screens.
        frame.KeyIndex = key >= 0 && Uses(pixels, key) ? key : -1;
        frame.ClearAfter = frame.KeyIndex >= 0 && clear;
        frame.DelayMs = 100;
        optimizer.Append(frame);
    }
    return test_support::Written(*animation.FinishAnimation());
}

Area AreaOf(const Slurped& gif, int frame) {
    const GifImageDesc& desc = gif->SavedImages[frame].ImageDesc;
    return {desc.Left, desc.Top, desc.Width, desc.Height};
}

// 4 x 3 frames over four colours.
const Frame kBase = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1};
// Indices are row-major, so in a 4-wide frame index 6 is x 2, y 1.
Frame With(Frame frame, std::initializer_list<std::pair<int, uint8_t>> changes) {
    for (const auto& [at, value] : changes) frame[at] = value;
    return frame;
}
// Adding 1 mod 4 changes every pixel of the frame.
Frame Shifted(Frame frame) {
    for (uint8_t& value : frame) value = static_cast<uint8_t>((value + 1) % 4);
    return frame;
}
// In kBase, indices 3, 6 and 9 hold blue (3); they become red (2).
const Frame kWithoutBlue = With(kBase, {{3, 2}, {6, 2}, {9, 2}});
const Frame kAllBlue(12, 3);

struct OptimizeCase {
    const char* name;
    int width, height;
    std::vector<Frame> frames;
    int key;  // the entry made transparent, -1: opaque frames
    Area second;  // the area the second frame stores
};

// The second area is the smallest rectangle around the changed pixels: index 6 gives {2,1,1,1},
// and indices 4 and 7 give the full row {0,1,4,1}; with no change, a 1x1 area at the origin is
// stored. In KeyDisappears, blue turns red at (3,0), (2,1) and (1,2), giving {1,0,3,3}.
const OptimizeCase kCases[] = {
    {"NothingChanges", 4, 3, {kBase, kBase, kBase}, -1, {0, 0, 1, 1}},
    {"OnePixelChanges", 4, 3, {kBase, With(kBase, {{6, 0}})}, -1, {2, 1, 1, 1}},
    {"EverythingChanges", 4, 3, {kBase, Shifted(kBase)}, -1, {0, 0, 4, 3}},
    {"TopLeftCorner", 4, 3, {kBase, With(kBase, {{0, 3}})}, -1, {0, 0, 1, 1}},
    {"BottomRightCorner", 4, 3, {kBase, With(kBase, {{11, 3}})}, -1, {3, 2, 1, 1}},
    {"LeftAndRightEdges", 4, 3, {kBase, With(kBase, {{4, 0}, {7, 1}})}, -1, {0, 1, 4, 1}},
    {"TopAndBottomEdges", 4, 3, {kBase, With(kBase, {{1, 0}, {9, 2}})}, -1, {1, 0, 1, 3}},
    {"ChangesBackAgain", 4, 3, {kBase, With(kBase, {{5, 0}}), kBase}, -1, {1, 1, 1, 1}},
    // The key's pixels show the frame beneath: the screen does not change.
    {"KeyAppears", 4, 3, {kWithoutBlue, kBase, kBase}, 3, {0, 0, 1, 1}},
    {"KeyDisappears", 4, 3, {kBase, kWithoutBlue, kBase}, 3, {1, 0, 3, 3}},
    {"KeyEverywhere", 4, 3, {kAllBlue, kAllBlue, kBase, kAllBlue}, 3, {0, 0, 1, 1}},
    {"KeyMoves", 4, 3, {kBase, Shifted(kBase), kBase}, 3, {0, 0, 4, 3}},
    {"OnePixelFrames", 1, 1, {{0}, {0}, {1}, {3}, {3}}, 3, {0, 0, 1, 1}},
};

// Makes gtest messages show the case name instead of the struct's bytes.
void PrintTo(const OptimizeCase& c, std::ostream* out) { *out << c.name; }

class OptimizeTest : public testing::TestWithParam<OptimizeCase> {};

TEST_P(OptimizeTest, PlaysAsTheWholeFramesDo) {
    const OptimizeCase& c = GetParam();
    // Clearing only applies when a key exists, so opaque cases run just the "left in place" pass.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared after transparent frames" : "left in place");
        if (clear && c.key < 0) continue;
        const std::vector<uint8_t> whole = WholeFrames(c.width, c.height, c.frames, kTable, c.key, clear);
        const std::vector<uint8_t> optimized = OptimizedFrames(c.width, c.height, c.frames, kTable, c.key, clear);
        const Slurped wholeGif = Slurp(whole), optimizedGif = Slurp(optimized);
        ASSERT_TRUE(wholeGif) << wholeGif.error;
        ASSERT_TRUE(optimizedGif) << optimizedGif.error;
        EXPECT_EQ(optimizedGif->SWidth, c.width);
        EXPECT_EQ(optimizedGif->SHeight, c.height);
        ASSERT_EQ(optimizedGif->ImageCount, static_cast<int>(c.frames.size()));
        EXPECT_EQ(ComposedScreens(optimizedGif), ComposedScreens(wholeGif));
        // The first frame has nothing before it, so it is always stored at full screen size.
        EXPECT_EQ(AreaOf(optimizedGif, 0), (Area{0, 0, c.width, c.height}));
        // Clearing the screen after a frame makes the next one draw what is still to be seen.
        if (!clear) {
            EXPECT_EQ(AreaOf(optimizedGif, 1), c.second);
        }
    }
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, OptimizeTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// When the changed pixels use every entry, no entry is left to stand for "unchanged": the area is
// drawn whole, still exactly.
TEST(OptimizeTableFull, NoFreeEntryDrawsTheAreaWhole) {
    std::vector<TRgb> table;
    // 256 distinct colours fill the table completely.
    for (int i = 0; i < 256; ++i) table.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
    Frame first(17 * 16), second(17 * 16);
    for (int i = 0; i < 17 * 16; ++i) {
        first[i] = static_cast<uint8_t>(i % 256);
        // The first 256 pixels all change, and between them the changed pixels use all 256
        // entries, so no entry is free to mark "unchanged".
        second[i] = i < 256 ? static_cast<uint8_t>((i + 1) % 256) : first[i];
    }
    const std::vector<Frame> frames = {first, second};
    const Slurped whole = Slurp(WholeFrames(17, 16, frames, table, -1, false));
    const Slurped optimized = Slurp(OptimizedFrames(17, 16, frames, table, -1, false));
    ASSERT_TRUE(optimized);
    EXPECT_EQ(ComposedScreens(optimized), ComposedScreens(whole));
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(optimized.gif.get(), 1, &control);
    // No free entry means no transparent index and no disposal: the changed area is drawn opaque.
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
}

// A long, thin screen and a screen of one colour throughout.
TEST(OptimizeExtremes, WideAndFlatScreens) {
    // A 65535x1 screen where only pixel 40000 changes; frame 3 repeats frame 2 and so stores a 1x1
    // area at the origin.
    Frame wide(65535, 0), wideChanged(65535, 0);
    wideChanged[40000] = 1;
    const Slurped gif = Slurp(OptimizedFrames(65535, 1, {wide, wideChanged, wideChanged}, kTable, -1, false));
    ASSERT_TRUE(gif) << gif.error;
    EXPECT_EQ(AreaOf(gif, 1), (Area{40000, 0, 1, 1}));
    EXPECT_EQ(AreaOf(gif, 2), (Area{0, 0, 1, 1}));

    // Every pixel is the key, so each frame is fully transparent and clears after itself; both
    // encodings must still show the same screens.
    const Slurped flat = Slurp(OptimizedFrames(64, 64, {Frame(64 * 64, 2), Frame(64 * 64, 2)}, kTable, 2, true));
    ASSERT_TRUE(flat);
    EXPECT_EQ(ComposedScreens(flat), ComposedScreens(Slurp(WholeFrames(64, 64, {Frame(64 * 64, 2), Frame(64 * 64, 2)},
                                                                        kTable, 2, true))));
}

}  // namespace
