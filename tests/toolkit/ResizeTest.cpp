/*
 * Checks the fit-and-resize toolkit. It covers FitScale's chosen scale, fitted size and error
 * messages, ResizeToFit's centring on white, and Resample's output against a slow reference built
 * here. The reference runs a horizontal triangle-filter pass into a buffer of target width by
 * source height, then a vertical pass, rounding to bytes after each. The library must therefore
 * keep that pass order to match byte for byte. Random 24-bit pictures come from fixed seeds, so a
 * failing case repeats, and Packed drops row padding so bitmaps compare as plain byte runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "PictureFiles.h"
#include "support/Random.h"
#include "toolkit/Errors.h"
#include "toolkit/Resampler.h"
#include "toolkit/Resize.h"

using test_files::FillBitmap;

namespace {

// Turns FitScale's outcome into a string, so the table test can compare either the thrown message
// or "fitted" with one EXPECT_EQ.
std::string FitFailure(int W, int H, int w, int h) {
    try {
        FitScale(W, H, w, h);
    } catch (const EToolkitError& e) {
        return e.Message();
    }
    return "fitted";
}

// The 24-bit format is forced before sizing so each scan line holds exactly width x 3 bytes. The
// copy goes row by row because scan lines may be padded.
void FillRandom(TBitmap& bitmap, int width, int height, uint32_t seed) {
    bitmap.SetPixelFormat(TPixelFormat::Bit24);
    bitmap.SetSize(width, height);
    const auto bytes = test_support::RandomBytes(static_cast<size_t>(width) * height * 3, seed);
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap.ScanLine(y), bytes.data() + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
}

// The triangle-filtered rescale written the plain way: every output value computes its window and
// weights from scratch, straight from the rules (scale, centre, window, weights in 1/256 rounded,
// mirrored edges, normalisation by the weight total with a 23-bit reciprocal).
uint8_t ReferenceSample(int sourceLength, int targetLength, int i, const std::function<int(int)>& sample) {
    // Equal lengths pass the sample straight through, with no filtering or rounding.
    if (sourceLength == targetLength) return static_cast<uint8_t>(sample(i));
    // When both sides have more than one sample, the scale maps end samples onto each other. For
    // example, 2 to 5 gives 4/1 = 4, so output 3 has centre 0.75. With a side of length 1 it falls
    // back to the plain ratio target/source.
    const double scale = sourceLength > 1 && targetLength > 1 ? double(targetLength - 1) / (sourceLength - 1)
                                                              : double(targetLength) / sourceLength;
    const double centre = i / scale;
    // Shrinking widens the triangle to 1/scale source samples so every source sample contributes;
    // enlarging keeps a reach of one.
    const double reach = scale < 1.0 ? 1.0 / scale : 1.0;
    // When shrinking, the distance is scaled into target units and the weight is multiplied by
    // scale, so the weights still sum to about 1.
    auto weightAt = [&](int j) {
        const double x = scale < 1.0 ? (centre - j) * scale : centre - j;
        const double f = std::fabs(x) < 1.0 ? 1.0 - std::fabs(x) : 0.0;
        return scale < 1.0 ? f * scale : f;
    };
    // Reflects indices past either edge: −1 reads 1, and sourceLength reads sourceLength − 1. The
    // clamp covers windows that reach further than one full length.
    auto mirror = [&](int j) {
        int k = j < 0 ? -j : j >= sourceLength ? 2 * sourceLength - j - 1 : j;
        return std::min(std::max(k, 0), sourceLength - 1);
    };
    // Window edges round outwards, and samples outside the triangle get weight 0. For example, 2
    // to 5 at i = 3 gives window −1..2 with weights 0, 64, 192, 0 in 1/256.
    const int first = static_cast<int>(std::floor(centre - reach));
    const int last = static_cast<int>(std::ceil(centre + reach));
    uint64_t sum = 0, total = 0;
    for (int j = first; j <= last; ++j) {
        // Weights are rounded to 1/256 before summing, so the reference takes the same rounding
        // steps as the library.
        const int weight = static_cast<int>(std::lround(weightAt(j) * 256.0));
        sum += static_cast<uint64_t>(weight) * sample(mirror(j));
        total += weight;
    }
    // Every rounded weight can be 0; shrinking 1100 to 2 gives about 0.23/256 each. The value then
    // becomes the plain average of the samples whose exact weight is at least half the largest.
    if (total == 0) {
        double largest = 0;
        for (int j = first; j <= last; ++j) largest = std::max(largest, weightAt(j));
        for (int j = first; j <= last; ++j)
            if (weightAt(j) * 2 >= largest) sum += sample(mirror(j)), ++total;
    }
    // The 23-bit reciprocal is itself rounded; with total 256 it is 32768. Adding 2^22 before the
    // shift rounds sum/total to nearest, and the clamp keeps the result a byte.
    const uint64_t reciprocal = ((1u << 23) + total / 2) / total;
    return static_cast<uint8_t>(std::min<uint64_t>(255, (sum * reciprocal + (1u << 22)) >> 23));
}

// The horizontal pass covers all H source rows, then the vertical pass reads the intermediate.
// Both passes round to bytes, so swapping them would change the output.
std::vector<uint8_t> ReferenceResample(const TBitmap& source, int width, int height) {
    const int W = source.Width(), H = source.Height();
    std::vector<uint8_t> rows(static_cast<size_t>(width) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rows[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    ReferenceSample(W, width, x, [&](int j) { return source.ScanLine(y)[3 * j + c]; });
    std::vector<uint8_t> result(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                result[(static_cast<size_t>(y) * width + x) * 3 + c] = ReferenceSample(
                    H, height, y, [&](int j) { return rows[(static_cast<size_t>(j) * width + x) * 3 + c]; });
    return result;
}

// Copies only width x 3 bytes per row, dropping stride padding, so two bitmaps compare by content.
std::vector<uint8_t> Packed(const TBitmap& bitmap) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < bitmap.Height(); ++y)
        bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width() * 3);
    return bytes;
}

}  // namespace

TEST(FitScale, ScalesToTheLargestSizeThatFits) {
    struct Case {
        int W, H, w, h;
        double Scale;
        int FittedWidth, FittedHeight;
    };
    // Fitted sizes round half to even. 4x5 into 2x3 takes scale min(2/4, 3/5) = 0.5, and height
    // 2.5 becomes 2. 6x5 into 7x3 takes 0.6, and width 3.6 becomes 4. The scale may exceed 1: a
    // 1x1 picture into a frame 7 high gives 7.
    const Case cases[] = {
        {800, 600, 400, 300, 0.5, 400, 300},
        {800, 600, 320, 320, 0.4, 320, 240},
        {4, 5, 2, 3, 0.5, 2, 2},  // 2.5 goes to the even 2
        {300, 300, 101, 100, 1.0 / 3, 100, 100},
        {6, 5, 7, 3, 0.6, 4, 3},  // 3.6 rounds up
        {1, 1, 1000000, 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        const FitResult fit = FitScale(c.W, c.H, c.w, c.h);
        EXPECT_DOUBLE_EQ(fit.Scale, c.Scale) << c.W << "x" << c.H << " into " << c.w << "x" << c.h;
        EXPECT_EQ(fit.Width, c.FittedWidth) << c.W << "x" << c.H << " into " << c.w << "x" << c.h;
        EXPECT_EQ(fit.Height, c.FittedHeight) << c.W << "x" << c.H << " into " << c.w << "x" << c.h;
    }
}

TEST(FitScale, RefusesEmptySidesInOrder) {
    struct Case {
        int W, H, w, h;
        const char* Message;
    };
    // The sides are checked in the order source width, source height, target width, target height,
    // and the first failure is thrown. The last two rows fail only after scaling: 1x1000 into
    // 10x10 takes 0.01, which leaves a width that rounds to 0.
    const Case cases[] = {
        {0, 0, 0, 0, "宽度不能为0或负数!"},     {-3, 5, 5, 5, "宽度不能为0或负数!"},
        {5, 0, 0, 0, "高度不能为0或负数!"},     {5, 5, 0, -1, "新宽度不能为0或负数!"},
        {5, 5, 5, -1, "新高度不能为0或负数!"},  {1, 1000, 10, 10, "新宽度不能为0!"},
        {1000, 1, 10, 10, "新高度不能为0!"},
    };
    for (const Case& c : cases) EXPECT_EQ(FitFailure(c.W, c.H, c.w, c.h), c.Message);
}

TEST(ResizeToFit, CentresTheFittedPictureOnWhite) {
    constexpr TColor kInk = MakeColor(10, 20, 30);
    struct Case {
        int W, H, w, h;
        TRect Fitted;  // where the picture lands; everything else is white
    };
    // Fitted is the band the picture occupies after centring. For example, 800x600 into 320x320
    // fits as 320x240, leaving 80 rows split 40 above and 40 below. An odd leftover puts the extra
    // row at the bottom or the extra column at the right, as with 3x2 into 9x9 (9x6, top 1) and
    // 5x5 into 8x5 (left 1, scale held to 1 by the height).
    const Case cases[] = {
        {800, 600, 400, 300, {0, 0, 400, 300}},
        {800, 600, 320, 320, {0, 40, 320, 280}},
        {4, 5, 2, 3, {0, 0, 2, 2}},
        {300, 300, 101, 100, {0, 0, 100, 100}},
        {3, 2, 9, 9, {0, 1, 9, 7}},    // enlarged 3 times, the odd band row at the bottom
        {5, 5, 8, 5, {1, 0, 6, 5}},    // same size, only padded
        {40, 30, 40, 30, {0, 0, 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " into " << c.w << "x" << c.h);
        TBitmap picture;
        // A uniform ink stays exact through any resampling, so only placement and padding are
        // tested.
        FillBitmap(picture, c.W, c.H, [](int, int) { return kInk; });
        ResizeToFit(picture, c.w, c.h);
        ASSERT_EQ(picture.Width(), c.w);
        ASSERT_EQ(picture.Height(), c.h);
        // The result is 24-bit whatever the input format.
        EXPECT_EQ(picture.PixelFormat(), TPixelFormat::Bit24);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool inside = x >= c.Fitted.Left && x < c.Fitted.Right && y >= c.Fitted.Top && y < c.Fitted.Bottom;
                wrong += picture.PixelColor(x, y) != (inside ? kInk : kWhite);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ResizeToFit, APictureOfTheFrameSizeIsLeftUntouched) {
    TBitmap picture;
    FillRandom(picture, 33, 17, 7);
    const std::vector<uint8_t> before = Packed(picture);
    ResizeToFit(picture, 33, 17);
    EXPECT_EQ(Packed(picture), before);

    // A frame taller only by bands pads without resampling: the rows move down as they are.
    ResizeToFit(picture, 33, 20);
    // The three spare rows split 1 above and 2 below, so source row y lands at y + 1 and rows 0,
    // 18 and 19 are white.
    for (int y = 0; y < 17; ++y)
        EXPECT_EQ(0, std::memcmp(picture.ScanLine(y + 1), before.data() + y * 33 * 3, 33 * 3)) << y;
    for (int y : {0, 18, 19})
        for (int x = 0; x < 33; ++x) EXPECT_EQ(picture.PixelColor(x, y), kWhite) << x << "," << y;
}

TEST(Resample, EqualsThePlainReferenceByteForByte) {
    struct Case {
        int W, H, w, h;
    };
    // These hand-picked sizes cover single pixels, single rows and columns, an unchanged axis and
    // the all-zero-weight fallback, before random sizes are added.
    std::vector<Case> cases = {
        {1, 1, 5, 3},   {1, 1, 1, 1},    {7, 1, 1, 1},   {1, 9, 4, 1},    {2, 2, 1, 1},   {2, 3, 5, 7},
        {13, 11, 5, 17}, {64, 48, 31, 47}, {3, 200, 1, 2}, {100, 3, 7, 3}, {1100, 2, 2, 1},  // every weight rounds to 0
        {9, 9, 9, 4},    {9, 9, 4, 9},  {800, 600, 400, 400},  // large enough for two threads
    };
    // A fixed seed makes the 40 random cases, with sides 1 to 40, repeat on every run.
    std::mt19937 random(2024);
    for (int i = 0; i < 40; ++i) {
        auto side = [&] { return static_cast<int>(random() % 40) + 1; };
        cases.push_back({side(), side(), side(), side()});
    }
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " to " << c.w << "x" << c.h);
        TBitmap source;
        FillRandom(source, c.W, c.H, seed++);
        TBitmap target;
        Resample(source, target, c.w, c.h);
        ASSERT_EQ(target.Width(), c.w);
        ASSERT_EQ(target.Height(), c.h);
        const std::vector<uint8_t> reference = ReferenceResample(source, c.w, c.h);
        EXPECT_EQ(Packed(target), reference);

        // The plain kernel, used where the processor has no vector kernel, gives the same bytes.
        std::vector<uint8_t> portable(static_cast<size_t>(c.w) * c.h * 3);
        // The portable kernel writes into a tightly packed buffer with stride c.w x 3, so its
        // bytes compare directly with the reference.
        resampler::ResampleBgr(source.ScanLine(0), source.Stride(), c.W, c.H, portable.data(),
                               static_cast<size_t>(c.w) * 3, c.w, c.h, resampler::Kernel::Portable);
        EXPECT_EQ(portable, reference);
    }
}

TEST(Resample, KeepsUniformAreasExactAndReadsEveryFormat) {
    TBitmap grey;
    // Weights are normalised by their total, so uniform grey must stay exactly 77 whether
    // shrinking, stretching, or falling back to the plain average (1200 to 1 or 2).
    FillBitmap(grey, 1200, 3, [](int, int) { return MakeColor(77, 77, 77); });
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{37, 2}, std::pair{3000, 5}}) {
        TBitmap target;
        Resample(grey, target, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(target.PixelColor(x, y), MakeColor(77, 77, 77)) << w << "x" << h;
    }

    // An 8-bit picture resamples as its 24-bit copy does, and the picture may be its own target.
    TBitmap indexed;
    FillRandom(indexed, 21, 13, 99);
    // The 24-bit copy is made after the switch to 8-bit, so both resamples start from the same
    // colours.
    indexed.SetPixelFormat(TPixelFormat::Bit8);
    TBitmap deep;
    deep.Assign(indexed);
    deep.SetPixelFormat(TPixelFormat::Bit24);
    TBitmap fromDeep;
    Resample(deep, fromDeep, 10, 30);
    // Source and target are one bitmap here; the result must still equal resampling the separate
    // 24-bit copy.
    Resample(indexed, indexed, 10, 30);
    EXPECT_EQ(Packed(indexed), Packed(fromDeep));
}
