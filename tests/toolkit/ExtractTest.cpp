// Frame extraction: each frame at its own size in its table's colours, whatever its position,
// transparency or neighbours; cached and uncached renderings agree; failures of the palette pass on.

#include <gtest/gtest.h>

#include <vector>

#include "colour/GIFException.h"
#include "gif/GifBuilder.h"
#include "gif/GIFImage.h"
#include "platform/Stream.h"
#include "toolkit/Extract.h"

using test_support::Bytes;
using test_support::FramePlan;
using test_support::GifBuilder;

namespace {

// Red, green, blue triples.
const Bytes kGlobal{10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 210, 220};
const Bytes kLocal{255, 0, 0, 1, 2, 3, 0, 255, 0, 9, 9, 9};  // index 2: pure green

std::unique_ptr<TGIFImage> Load(const Bytes& bytes) {
    auto document = std::make_unique<TGIFImage>();
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    document->LoadFromStream(stream);
    return document;
}

Bytes Pattern(int width, int height, int colours) {
    Bytes indices;
    for (int i = 0; i < width * height; ++i) indices.push_back(static_cast<uint8_t>((i * 7 + i / width) % colours));
    return indices;
}

// The picture is 24-bit, of the given size, and pixel i shows entry indices[i] of table.
void ExpectColours(const TBitmap& picture, int width, int height, const Bytes& indices, const Bytes& table) {
    ASSERT_EQ(picture.PixelFormat(), TPixelFormat::Bit24);
    ASSERT_EQ(picture.Width(), width);
    ASSERT_EQ(picture.Height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t entry = indices[static_cast<size_t>(y * width + x)] * 3u;
            ASSERT_EQ(picture.PixelColor(x, y), MakeColor(table[entry], table[entry + 1], table[entry + 2])) << x << "," << y;
        }
}

// Frames of different sizes and places: 0 uses the global table, 1 its own table with index 2
// transparent, 2 is small and far from the origin.
Bytes ThreeFrames() {
    return GifBuilder()
        .Screen(100, 100)
        .GlobalTable(kGlobal)
        .Frame(FramePlan(8, 6, Pattern(8, 6, 4)))
        .Control(0x01, 10, 2)
        .Frame(FramePlan(30, 20, Pattern(30, 20, 4)).At(10, 5).Local(kLocal))
        .Frame(FramePlan(3, 2, {3, 2, 1, 0, 1, 2}).At(90, 95))
        .Build();
}

class PaletteDisplayOn {
public:
    PaletteDisplayOn() : m_Saved(PaletteDisplay()) { SetPaletteDisplay(true); }
    ~PaletteDisplayOn() { SetPaletteDisplay(m_Saved); }

private:
    bool m_Saved;
};

TEST(ExtractFrame, EachFrameHasItsOwnSizeAndTableColours) {
    const auto document = Load(ThreeFrames());
    TBitmap picture;
    ASSERT_TRUE(ExtractFrame(*document, 0, picture));
    ExpectColours(picture, 8, 6, Pattern(8, 6, 4), kGlobal);
    // At (10, 5) on the screen, yet 30 x 20 from the origin; the transparent index shows green.
    ASSERT_TRUE(ExtractFrame(*document, 1, picture));
    ExpectColours(picture, 30, 20, Pattern(30, 20, 4), kLocal);
    EXPECT_EQ(picture.PixelColor(2, 0), MakeColor(0, 255, 0));  // pixel 2 holds index 2
    // Back to a small frame in the same picture: nothing of the larger one remains.
    ASSERT_TRUE(ExtractFrame(*document, 2, picture));
    ExpectColours(picture, 3, 2, {3, 2, 1, 0, 1, 2}, kGlobal);
}

TEST(ExtractFrame, IndexOutsideTheFramesLeavesThePictureAlone) {
    const auto document = Load(ThreeFrames());
    TBitmap picture(4, 3, TPixelFormat::Bit8);
    picture.SetPixelColor(1, 1, kBlack);
    for (const int index : {-1, 3, 1000}) {
        EXPECT_FALSE(ExtractFrame(*document, index, picture)) << index;
        EXPECT_EQ(picture.Width(), 4);
        EXPECT_EQ(picture.Height(), 3);
        EXPECT_EQ(picture.PixelFormat(), TPixelFormat::Bit8);
        EXPECT_EQ(picture.PixelColor(1, 1), kBlack);
    }
}

TEST(ExtractFrame, TrailingCommentGivesAnEmptyPicture) {
    const auto document =
        Load(GifBuilder().Screen(4, 1).GlobalTable(kGlobal).Frame(FramePlan(4, 1, {0, 1, 2, 3})).Comment({"end"}).Build());
    ASSERT_EQ(document->Frames().ItemCount(), 2);
    TBitmap picture;
    ASSERT_TRUE(ExtractFrame(*document, 0, picture));
    ASSERT_TRUE(ExtractFrame(*document, 1, picture));
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

// The direct copy, a copy of an already rendered bitmap and the dithered rendering all give the
// frame's colours when those lie on the colour cube.
TEST(ExtractFrame, CachedUncachedAndDitheredAgree) {
    const Bytes cube{0, 0, 0, 51, 102, 153, 255, 255, 255, 204, 0, 51};
    const Bytes indices = Pattern(17, 9, 4);
    const Bytes gif = GifBuilder().Screen(17, 9).GlobalTable(cube).Frame(FramePlan(17, 9, indices)).Build();

    TBitmap direct;
    const auto plain = Load(gif);
    ASSERT_TRUE(ExtractFrame(*plain, 0, direct));
    EXPECT_EQ(plain->Frames().ItemAt(0)->CachedBitmap(), nullptr);
    ExpectColours(direct, 17, 9, indices, cube);

    const auto rendered = Load(gif);
    ASSERT_NE(rendered->Frames().ItemAt(0)->FrameBitmap(), nullptr);
    TBitmap cached;
    ASSERT_TRUE(ExtractFrame(*rendered, 0, cached));
    ExpectColours(cached, 17, 9, indices, cube);

    const PaletteDisplayOn dither;
    const auto dithered = Load(gif);
    ASSERT_TRUE(dithered->WantsDither());
    TBitmap onCube;
    ASSERT_TRUE(ExtractFrame(*dithered, 0, onCube));
    ExpectColours(onCube, 17, 9, indices, cube);
}

TEST(ExtractFrame, FrameWithoutAnyTableFailsAfterResizing) {
    const auto document = Load(GifBuilder().Screen(5, 2).Frame(FramePlan(5, 2, Bytes(10, 1))).Build());
    TBitmap picture;
    try {
        ExtractFrame(*document, 0, picture);
        ADD_FAILURE() << "extracted a frame without colours";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "No global or local color table defined");
    }
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 2);
}

}  // namespace
