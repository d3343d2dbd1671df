// Palettes chosen for the conversion and the mapping of pixels to them: few colours come back
// exactly, black, white and the key stay exact, the refinement beats the octree alone, the plain
// mapping is the nearest entry, and every diffusion kernel keeps the average colour. Frames that
// follow one another start from the palette before, and are served as well as alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "colour/FramePalette.h"

namespace {

// A picture of blue, green, red rows without padding.
struct Picture {
    // Width and Height are in pixels; Bgr holds Width*Height*3 bytes, three per pixel in blue,
    // green, red order, with rows following one another directly.
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Bgr;

    // Bytes from one row to the next: three per pixel and no padding, so a 97-wide picture gives
    // 291.
    ptrdiff_t Stride() const { return ptrdiff_t{Width} * 3; }
    // Reads pixel (x, y) at byte offset (y*Width + x)*3, so (2, 1) in a 10-wide picture starts at
    // byte 36. It turns the stored blue-first order back into red, green, blue. There is no bounds
    // check.
    TRgb At(int x, int y) const {
        const uint8_t* p = Bgr.data() + (static_cast<size_t>(y) * Width + x) * 3;
        return {p[2], p[1], p[0]};
    }
    // Stores in the reverse order of At, so At(x, y) after Set(x, y, c) gives back c.
    void Set(int x, int y, TRgb colour) {
        uint8_t* p = Bgr.data() + (static_cast<size_t>(y) * Width + x) * 3;
        p[0] = colour.Blue;
        p[1] = colour.Green;
        p[2] = colour.Red;
    }
};

// colourOf is called once per pixel, from the top row down and left to right within a row. Callers
// that draw random grain inside it rely on this order: it fixes which number each pixel receives,
// and so keeps a seeded picture the same from run to run.
template <class ColourOf>
Picture MakePicture(int width, int height, ColourOf colourOf) {
    // The buffer is sized before any Set call, and the size is computed in size_t so that large
    // width*height products do not overflow int.
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.Set(x, y, colourOf(x, y));
    return picture;
}

// Smooth fields with grain, like a photograph: thousands of distinct colours.
Picture Photo(int width, int height, uint32_t seed) {
    // A fixed seed makes the grain, and with it the whole picture, repeatable.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-6, 6);
    return MakePicture(width, height, [&](int x, int y) {
        // Each channel draws its own grain from -6 to 6 and clamps to 0..255 before narrowing, so
        // 250 + 6 becomes 255 instead of wrapping. Red follows a sine of x, green ramps from 40 at
        // the top towards 240 at the bottom, and blue follows a cosine of x + y.
        const auto channel = [&](double value) { return static_cast<uint8_t>(std::clamp(value + grain(random), 0.0, 255.0)); };
        return TRgb{channel(128 + 110 * std::sin(x / 23.0)), channel(40 + 200.0 * y / height),
                    channel(128 + 100 * std::cos((x + y) / 31.0))};
    });
}

// Passes no step, unlike ASampleOfEveryNthPixel, so the sample holds the picture's pixels in the
// AddPixels call.
TColourSample SampleOf(const Picture& picture) {
    TColourSample sample;
    sample.AddPixels(picture.Bgr.data(), picture.Width, picture.Height, picture.Stride());
    return sample;
}

// Squared distance in RGB. The largest value is 3 * 255^2 = 195075, which fits in an int.
int Distance(TRgb a, TRgb b) {
    const int dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
    return dr * dr + dg * dg + db * db;
}

// The nearest entry by a full scan, the lowest index among equals.
int Nearest(const std::vector<TRgb>& palette, TRgb colour, int excluded = -1) {
    // Returns -1 when no index qualifies. The strict < keeps the first of equally near entries,
    // which is the tie rule PlainMappingTakesTheNearestEntry expects from MapToPalette.
    int best = -1;
    for (int i = 0; i < static_cast<int>(palette.size()); ++i)
        if (i != excluded && (best < 0 || Distance(palette[i], colour) < Distance(palette[best], colour))) best = i;
    return best;
}

// The mean over all pixels of the squared distance to the nearest entry; lower means a better fit.
// The palette must not be empty, because Nearest's result indexes it directly.
double MeanSquaredError(const Picture& picture, const std::vector<TRgb>& palette) {
    double sum = 0;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            const TRgb colour = picture.At(x, y);
            sum += Distance(colour, palette[Nearest(palette, colour)]);
        }
    return sum / (picture.Width * picture.Height);
}

// One index byte per pixel, written with a row stride of Width, so indices[y*Width + x] belongs to
// pixel (x, y).
std::vector<uint8_t> Map(const Picture& picture, const std::vector<TRgb>& palette, DitherKind dither,
                         std::optional<int> key = std::nullopt) {
    std::vector<uint8_t> indices(static_cast<size_t>(picture.Width) * picture.Height);
    MapToPalette(picture.Bgr.data(), picture.Width, picture.Height, picture.Stride(), palette, dither, key,
                 indices.data(), picture.Width);
    return indices;
}

constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kWhite{255, 255, 255};

TEST(ChoosePalette, FewColoursComeBackExactlyInOrderOfFirstAppearance) {
    const TRgb colours[] = {{9, 8, 7}, {200, 0, 1}, {9, 8, 7}, {0, 0, 255}, {200, 0, 1}};
    // Five pixels hold three distinct colours; the expected palette lists each colour once, in the
    // order it first appears.
    const Picture picture = MakePicture(5, 1, [&](int x, int) { return colours[x]; });
    EXPECT_EQ(ChoosePalette(SampleOf(picture), 256, std::nullopt), (std::vector<TRgb>{{9, 8, 7}, {200, 0, 1}, {0, 0, 255}}));
    EXPECT_EQ(ChoosePalette(SampleOf(picture), 3, TRgb{0, 0, 255}).size(), 3u) << "exactly as many as allowed";
    EXPECT_EQ(ChoosePalette(TColourSample(), 256, std::nullopt), std::vector<TRgb>{kBlack}) << "nothing to choose from";
}

TEST(ChoosePalette, BlackWhiteAndTheKeyStayExactAndTheKeyHasItsOwnEntry) {
    Picture picture = Photo(120, 90, 1);
    // Rows 0 and 89 are the first and last of the 90 rows, so black and white each fill a whole
    // row.
    for (int x = 0; x < 120; ++x) {
        picture.Set(x, 0, kBlack);
        picture.Set(x, 89, kWhite);
        picture.Set(x, 45, {1, 1, 1});  // a near-black that must not share the key's entry
    }
    const TRgb key{90, 140, 30};
    // The key occupies one pixel out of 10800, so it can only appear in the palette if an entry is
    // reserved for it.
    picture.Set(7, 7, key);
    for (const int limit : {256, 16}) {
        const std::vector<TRgb> palette = ChoosePalette(SampleOf(picture), limit, key);
        // Every entry is used: the octree leaves some free after its merges, and they are filled.
        EXPECT_GE(static_cast<int>(palette.size()), limit - 2);
        EXPECT_LE(static_cast<int>(palette.size()), limit);
        EXPECT_EQ(std::count(palette.begin(), palette.end(), key), 1) << limit;
        EXPECT_EQ(std::count(palette.begin(), palette.end(), kBlack), 1) << limit;
        EXPECT_EQ(std::count(palette.begin(), palette.end(), kWhite), 1) << limit;
    }
    // Without black or white in the picture no entry is spent on them.
    const std::vector<TRgb> plain = ChoosePalette(SampleOf(Photo(64, 64, 2)), 8, std::nullopt);
    // Only white is checked here.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), kWhite), 0);
}

TEST(ChoosePalette, RefinementComesCloserThanTheOctreeAlone) {
    for (const uint32_t seed : {3u, 4u}) {
        const Picture picture = Photo(160, 120, seed);
        for (const int limit : {16, 256}) {
            // QuantizeColors reads the raw pixels, and ChoosePalette reads a sample of every
            // pixel, so both start from the same colours.
            const std::vector<TRgb> octree = QuantizeColors(picture.Bgr.data(), picture.Width, picture.Height,
                                                            picture.Stride(), limit);
            const std::vector<TRgb> refined = ChoosePalette(SampleOf(picture), limit, std::nullopt);
            // The refined palette must reach less than 80% of the octree's error for both seeds
            // and both limits.
            EXPECT_LT(MeanSquaredError(picture, refined), 0.8 * MeanSquaredError(picture, octree))
                << "seed " << seed << ", " << limit << " colours";
        }
    }
}

TEST(ChoosePalette, ASampleOfEveryNthPixel) {
    // Red equals x and green equals y, so each sampled colour shows where it was taken from.
    const Picture picture = MakePicture(10, 3, [](int x, int y) { return TRgb{uint8_t(x), uint8_t(y), 0}; });
    TColourSample sample;
    sample.AddPixels(picture.Bgr.data(), 10, 3, picture.Stride(), 4);
    ASSERT_EQ(sample.PixelCount(), 8u);  // pixels 0, 4, 8, ..., 28 of 30
    // The sample keeps three bytes per pixel in blue, green, red order, so offset 3*3 starts its
    // fourth pixel.
    EXPECT_EQ(sample.Bgr()[3 * 3 + 2], 2) << "pixel 12 is (2, 1) on the second row";
    EXPECT_EQ(sample.Bgr()[3 * 3 + 1], 1);
    // Every pixel has blue 0 and red at most 9, so none is white, while pixel (0, 0) is exactly
    // black.
    EXPECT_FALSE(sample.HasWhite());
    EXPECT_TRUE(sample.HasBlack());
}

// A photograph-like field seen through a window that moves by shift pixels: the frames of a pan.
Picture PanFrame(int shift, uint32_t seed, bool inverted = false) {
    // Builds the same kind of field as Photo at a fixed 96x72 size. Each frame gets its own seed,
    // so its grain differs from the frame before.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-6, 6);
    return MakePicture(96, 72, [&](int x, int y) {
        const auto channel = [&](double value) {
            const double level = std::clamp(value + grain(random), 0.0, 255.0);
            // Inverting after the clamp keeps the structure but changes the colours: a level of 40
            // becomes 215.
            return static_cast<uint8_t>(inverted ? 255 - level : level);
        };
        // Column x of a frame with shift 3 shows what column x + 3 showed at shift 0.
        const int u = x + shift;
        return TRgb{channel(128 + 110 * std::sin(u / 23.0)), channel(40 + 200.0 * y / 72),
                    channel(128 + 100 * std::cos((u + y) / 31.0))};
    });
}

TEST(PaletteChooser, FramesThatFollowOneAnotherAreServedAsWellAsAlone) {
    // One chooser lives across all six frames, so whatever it keeps from a Choose call carries
    // into the next.
    TPaletteChooser chooser;
    const TRgb key{90, 140, 30};
    int startedBefore = 0;
    for (int frame = 0; frame < 6; ++frame) {
        Picture picture = PanFrame(3 * frame, 10 + frame);
        // Black, white and the key are forced into the top row of every frame, so each palette
        // must hold all three.
        picture.Set(0, 0, kBlack);
        picture.Set(1, 0, kWhite);
        picture.Set(2, 0, key);
        const std::vector<TRgb> chosen = chooser.Choose(SampleOf(picture), 64, key);
        // A fresh chooser for each frame gives the result with no history, which serves as the
        // baseline.
        const std::vector<TRgb> alone = TPaletteChooser().Choose(SampleOf(picture), 64, key);
        EXPECT_LE(chosen.size(), 64u);
        // The palette started from history may be at most 10% worse than the one chosen alone.
        EXPECT_LT(MeanSquaredError(picture, chosen), 1.1 * MeanSquaredError(picture, alone)) << "frame " << frame;
        // Counts the frames where history changed the result; the bool adds 0 or 1.
        startedBefore += chosen != alone;
        // The key is expected at index 0, not just somewhere in the palette.
        EXPECT_EQ(chosen[0], key) << "frame " << frame;
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), key), 1) << "frame " << frame;
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), kBlack), 1) << "frame " << frame;
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), kWhite), 1) << "frame " << frame;
    }
    EXPECT_EQ(startedBefore, 5) << "every frame after the first starts from the palette before";
}

TEST(PaletteChooser, ACutOrAPictureOfFewColoursStartsAfresh) {
    struct Case {
        const char* Name;
        Picture Next;
    };
    const Case cases[] = {
        {"other colours", PanFrame(2, 21, true)},
        {"few colours", MakePicture(96, 72, [](int x, int y) { return TRgb{uint8_t(x / 3 * 8), uint8_t(y / 9 * 30), 77}; })},
    };
    for (const Case& c : cases) {
        TPaletteChooser chooser;
        // Primes the chooser with one pan frame and discards the result.
        chooser.Choose(SampleOf(PanFrame(0, 20)), 32, std::nullopt);
        // The second choice must equal a fresh chooser's, meaning nothing from the first frame
        // carries over.
        EXPECT_EQ(chooser.Choose(SampleOf(c.Next), 32, std::nullopt),
                  TPaletteChooser().Choose(SampleOf(c.Next), 32, std::nullopt))
            << c.Name;
    }
}

TEST(MapToPalette, PlainMappingTakesTheNearestEntry) {
    const Picture picture = Photo(97, 31, 5);  // odd sizes: both walking directions end mid-row
    std::mt19937 random(6);
    std::vector<TRgb> palette(37);
    // 37 random entries, each channel the low byte of a 32-bit draw.
    for (TRgb& entry : palette) entry = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
    palette[20] = palette[3];  // equal entries: the lower index wins
    const std::vector<uint8_t> indices = Map(picture, palette, DitherKind::Nearest);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            ASSERT_EQ(indices[static_cast<size_t>(y) * picture.Width + x], Nearest(palette, picture.At(x, y)))
                << x << "," << y;
}

TEST(MapToPalette, OnlyTheKeysPixelsTakeTheKeysEntry) {
    const std::vector<TRgb> palette = {{10, 10, 10}, kBlack, {200, 200, 200}};
    // Column 0 is (0, 0, 0), so besides (3, 3) every pixel of that column equals the key. (1, 1,
    // 1) is nearer black than (10, 10, 10), yet it must still avoid entry 1.
    Picture picture = MakePicture(16, 8, [](int x, int) { return TRgb{uint8_t(x), uint8_t(x), uint8_t(x)}; });
    picture.Set(3, 3, kBlack);
    for (const DitherKind dither : {DitherKind::Nearest, DitherKind::FloydSteinberg, DitherKind::StevensonArce}) {
        // Entry 1, black, is the key.
        const std::vector<uint8_t> indices = Map(picture, palette, dither, 1);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(indices[static_cast<size_t>(y) * 16 + x] == 1, picture.At(x, y) == kBlack)
                    << x << "," << y << " dither " << int(dither);
    }
}

// Error diffusion between black and white keeps a flat gray's average, whatever the kernel.
TEST(MapToPalette, EveryKernelKeepsTheAverage) {
    const std::vector<TRgb> palette = {kBlack, kWhite};
    const Picture gray = MakePicture(64, 64, [](int, int) { return TRgb{64, 64, 64}; });
    for (const DitherKind dither : {DitherKind::FloydSteinberg, DitherKind::Stucki, DitherKind::Sierra,
                                    DitherKind::JarvisJudiceNinke, DitherKind::StevensonArce, DitherKind::Burkes}) {
        const std::vector<uint8_t> indices = Map(gray, palette, dither);
        const double white = static_cast<double>(std::count(indices.begin(), indices.end(), 1)) / indices.size();
        // Gray 64 between 0 and 255 should make about 64/255, roughly 25%, of the pixels white,
        // within 0.02.
        EXPECT_NEAR(white, 64.0 / 255, 0.02) << "dither " << int(dither);
    }
    const std::vector<uint8_t> plain = Map(gray, palette, DitherKind::Nearest);
    // Without diffusion, 64 is nearer 0 than 255, so every pixel maps to black.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), 1), 0);
}

constexpr DitherKind kDiffusions[] = {DitherKind::FloydSteinberg, DitherKind::Stucki, DitherKind::Sierra,
                                     DitherKind::JarvisJudiceNinke, DitherKind::StevensonArce, DitherKind::Burkes};

// A null keep passes a null mask; the key is always absent here.
std::vector<uint8_t> MapChanged(const Picture& picture, const std::vector<TRgb>& palette, DitherKind dither,
                                const std::vector<uint8_t>* keep) {
    std::vector<uint8_t> indices(static_cast<size_t>(picture.Width) * picture.Height);
    MapChangedToPalette(picture.Bgr.data(), picture.Width, picture.Height, picture.Stride(), palette, dither,
                        std::nullopt, keep ? keep->data() : nullptr, indices.data(), picture.Width);
    return indices;
}

// The calm diffusion leaves a flat area close to an entry flat, where the plain one scatters dots
// of the neighbouring entry over it; a gradient across far entries is still diffused.
TEST(MapChangedToPalette, FlatAreasStayFlatGradientsStillDiffuse) {
    // The flat gray 103 lies 3 per channel from entry 0 and 7 from entry 1.
    const std::vector<TRgb> palette = {{100, 100, 100}, {110, 110, 110}, kBlack, kWhite};
    const Picture flat = MakePicture(48, 32, [](int, int) { return TRgb{103, 103, 103}; });
    const Picture ramp = MakePicture(64, 16, [](int x, int) { return TRgb{uint8_t(x * 4), uint8_t(x * 4), uint8_t(x * 4)}; });
    for (const DitherKind dither : kDiffusions) {
        SCOPED_TRACE("dither " + std::to_string(int(dither)));
        const std::vector<uint8_t> calm = MapChanged(flat, palette, dither, nullptr);
        // Every pixel of the flat area must take entry 0; the cast matches count's result type.
        EXPECT_EQ(std::count(calm.begin(), calm.end(), 0), static_cast<long>(calm.size()));
        const std::vector<uint8_t> plain = Map(flat, palette, dither);
        EXPECT_GT(std::count(plain.begin(), plain.end(), 1), 0) << "the plain diffusion dots the flat area";

        // The ramp runs from 0 to 252 in steps of 4 and is mapped onto black and white only.
        const std::vector<uint8_t> diffused = MapChanged(ramp, {kBlack, kWhite}, dither, nullptr);
        const auto whiteInColumn = [&](int x) {
            int count = 0;
            // White is index 1 and black is 0, so adding the indices counts the white pixels.
            for (int y = 0; y < 16; ++y) count += diffused[static_cast<size_t>(y) * 64 + x];
            return count;
        };
        // Around the middle gray, both entries mix.
        int middle = 0;
        // Columns 28 to 35 hold grays 112 to 140, around the middle. That is 128 pixels, so a mix
        // means between 32 and 96 of them are white.
        for (int x = 28; x < 36; ++x) middle += whiteInColumn(x);
        EXPECT_GT(middle, 8 * 16 / 4);
        EXPECT_LT(middle, 8 * 16 * 3 / 4);
    }
}

// Kept pixels neither take nor pass on error: what the changed pixels get does not depend on the
// colours of the kept ones.
TEST(MapChangedToPalette, KeptPixelsPassNoErrorOn) {
    const std::vector<TRgb> palette = {kBlack, kWhite, {128, 128, 128}};
    // b starts as a copy of a and differs only on the kept pixels.
    Picture a = Photo(40, 30, 5), b = a;
    std::vector<uint8_t> keep(40 * 30, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if ((x / 5 + y / 5) % 2 == 0) {
                keep[static_cast<size_t>(y) * 40 + x] = 1;
                b.Set(x, y, TRgb{uint8_t(x * 6), 0, 255});
            }
    for (const DitherKind dither : kDiffusions) {
        const std::vector<uint8_t> fromA = MapChanged(a, palette, dither, &keep);
        const std::vector<uint8_t> fromB = MapChanged(b, palette, dither, &keep);
        // Only the changed pixels are compared; the kept ones may differ.
        for (size_t i = 0; i < keep.size(); ++i)
            if (!keep[i]) {
                ASSERT_EQ(fromA[i], fromB[i]) << "dither " << int(dither) << " pixel " << i;
            }
    }
}

}  // namespace
