// Regions from records: WMF region objects filled, painted, framed, inverted and made the clip, the
// same records of EMF, regions of no rectangles, of overlapping ones and of half a million.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "MetafileBuilder.h"
#include "MetafileProbes.h"
#include "platform/Bitmap.h"
#include "platform/MetafileRecords.h"
#include "toolkit/MetafilePlayer.h"

using namespace test_files;

namespace {

// Red in the low byte, the 0x00BBGGRR order that MetafileTest's kRedRef notes.
constexpr uint32_t kRedRef = 0x0000FF;
const TColor R = MakeColor(255, 0, 0);
const TColor W = kWhite;
const TColor K = kBlack;

// Unlike Drawn, the picture's size comes from side rather than the header, so a side of 200 draws
// a 100-unit file at double scale.
std::unique_ptr<TBitmap> Play(const std::vector<uint8_t>& bytes, int side = 100) {
    auto picture = std::make_unique<TBitmap>(side, side, TPixelFormat::Bit24);
    PlayMetafile(bytes, *picture, {0, 0, side, side});
    return picture;
}

// Two scans: 10..40 and 60..90 across rows 10..30, then 10..90 across rows 30..60.
const std::vector<RegionScan> kTwoScans = {{10, 30, {{10, 40}, {60, 90}}}, {30, 60, {{10, 90}}}};

// The pixels of kTwoScans in colour, and around them white.
std::vector<Probe> TwoScans(TColor colour) {
    // The probes sit on the edges of the region. (10,30) and (89,59) are first and last pixels
    // inside; (90,59) and (89,60) lie just past the exclusive right and bottom; (50,20) falls in
    // the gap between spans; (9,40) and (50,9) lie just outside.
    return {{20, 20, colour}, {50, 20, W}, {65, 29, colour}, {50, 40, colour}, {10, 30, colour}, {89, 59, colour},
            {90, 59, W},      {89, 60, W}, {9, 40, W},       {50, 70, W},      {50, 9, W}};
}

// EMF drawing record: bounds, the region's size, the values between, the region.
std::vector<uint8_t> EmfRegionRecord(std::initializer_list<int64_t> between, const std::vector<uint8_t>& region) {
    // The layout is four zero bounds, the region's length in bytes, the caller's values, and then
    // the region bytes themselves.
    std::vector<uint8_t> params;
    for (int i = 0; i < 4; ++i) Put32(params, 0);
    Put32(params, static_cast<int64_t>(region.size()));
    for (int64_t v : between) Put32(params, v);
    params.insert(params.end(), region.begin(), region.end());
    return params;
}

struct RegionCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
    std::vector<Probe> Probes;
};

const RegionCase kRegionCases[] = {
    // Objects: the red brush in slot 0, the region in slot 1, unless said otherwise.
    {"wmf fill with a brush",
     [] {
         // The fill names slot 1 and slot 0, the region and the brush, in that order.
         return Wmf(WmfBuilder().SolidBrush(kRedRef).Raw(0x06FF, WmfRegion(kTwoScans)).Record(0x0228, {1, 0}));
     },
     TwoScans(R)},
    {"wmf paint with the selected brush",
     [] {
         // Only the region slot is named here; the brush comes from the Select(0) before it.
         return Wmf(WmfBuilder().SolidBrush(kRedRef).Select(0).Raw(0x06FF, WmfRegion(kTwoScans)).Record(0x012B, {1}));
     },
     TwoScans(R)},
    {"wmf invert", [] { return Wmf(WmfBuilder().Raw(0x06FF, WmfRegion(kTwoScans)).Record(0x012A, {0})); }, TwoScans(K)},
    {"wmf region made the clip",
     [] {
         // Slot 0 is the brush, slot 1 the pen, and slot 2 the region, which is made the clip. The
         // rectangle covering the whole picture then shows the region's pixels only; its
         // parameters are bottom, right, top and left.
         return Wmf(WmfBuilder()
                        .SolidBrush(kRedRef)
                        .Select(0)
                        .Pen(5, 0, 0)
                        .Select(1)
                        .Raw(0x06FF, WmfRegion(kTwoScans))
                        .Record(0x012C, {2})
                        .Record(0x041B, {100, 100, 0, 0}));
     },
     TwoScans(R)},
    {"wmf region selected as an object clips as well",
     [] {
         // No clip record here: selecting the region object alone has to limit the rectangle.
         return Wmf(WmfBuilder()
                        .SolidBrush(kRedRef)
                        .Select(0)
                        .Pen(5, 0, 0)
                        .Select(1)
                        .Raw(0x06FF, WmfRegion(kTwoScans))
                        .Select(2)
                        .Record(0x041B, {100, 100, 0, 0}));
     },
     TwoScans(R)},
    {"wmf frame three units wide and two high",
     [] {
         // By the probes, the last two values are the frame's height (2) and width (3): x 10..12
         // and y 10..11 turn red on the left and top edges.
         return Wmf(WmfBuilder()
                        .SolidBrush(kRedRef)
                        .Raw(0x06FF, WmfRegion({{10, 90, {{10, 90}}}}))
                        .Record(0x0429, {1, 0, 2, 3}));
     },
     {{10, 50, R},
      {12, 50, R},
      {13, 50, W},
      {89, 50, R},
      {87, 50, R},
      {86, 50, W},
      {50, 10, R},
      {50, 11, R},
      {50, 12, W},
      {50, 88, R},
      {50, 87, W},
      {50, 50, W},
      {9, 50, W},
      {90, 50, W}}},
    {"wmf region of no rectangles fills nothing and clips everything away",
     [] {
         // An empty region fills nothing, and as the clip it removes every pixel, so even the
         // full-picture rectangle leaves the page white.
         return Wmf(WmfBuilder()
                        .SolidBrush(kRedRef)
                        .Select(0)
                        .Pen(5, 0, 0)
                        .Select(1)
                        .Raw(0x06FF, WmfRegion({}))
                        .Record(0x0228, {2, 0})
                        .Record(0x012C, {2})
                        .Record(0x041B, {100, 100, 0, 0}));
     },
     {{50, 50, W}, {1, 1, W}}},
    {"wmf clip taken off by a slot without a region",
     [] {
         // Slot 0 holds a brush, not a region, and naming it as the clip takes the empty clip
         // away, so the rectangle covers everything.
         return Wmf(WmfBuilder()
                        .SolidBrush(kRedRef)
                        .Select(0)
                        .Pen(5, 0, 0)
                        .Select(1)
                        .Raw(0x06FF, WmfRegion({}))
                        .Record(0x012C, {2})
                        .Record(0x012C, {0})
                        .Record(0x041B, {100, 100, 0, 0}));
     },
     {{50, 50, R}, {1, 1, R}}},
    {"wmf scans overlapping each other invert their overlap once",
     [] {
         // The scans overlap over 30..50 × 20..30. (40,25) turning black shows that the overlap is
         // inverted once; inverting it twice would bring back white.
         return Wmf(
             WmfBuilder().Raw(0x06FF, WmfRegion({{10, 30, {{10, 50}}}, {20, 40, {{30, 70}}}})).Record(0x012A, {0}));
     },
     {{40, 25, K}, {20, 15, K}, {60, 35, K}, {60, 15, W}, {20, 35, W}}},
    {"emf fill with a brush",
     [] {
         // EMF rectangles are left, top, right and bottom, and these three cover the same pixels
         // as kTwoScans. The value between is brush index 1.
         return Emf(
             EmfBuilder()
                 .SolidBrush(1, kRedRef)
                 .Raw(71, EmfRegionRecord({1}, EmfRegion({{10, 10, 40, 30}, {60, 10, 90, 30}, {10, 30, 90, 60}}))));
     },
     TwoScans(R)},
    {"emf paint with the selected brush",
     [] {
         // Painting names no brush and takes the one selected before it, so there are no values
         // between.
         return Emf(
             EmfBuilder()
                 .SolidBrush(1, kRedRef)
                 .Select(1)
                 .Raw(74, EmfRegionRecord({}, EmfRegion({{10, 10, 40, 30}, {60, 10, 90, 30}, {10, 30, 90, 60}}))));
     },
     TwoScans(R)},
    {"emf invert: overlapping rectangles count once",
     [] {
         // The rectangles overlap over 30..50 × 20..30, and (40,25) must still end up black.
         return Emf(EmfBuilder().Raw(73, EmfRegionRecord({}, EmfRegion({{10, 10, 50, 30}, {30, 20, 70, 40}}))));
     },
     {{40, 25, K}, {20, 15, K}, {60, 35, K}, {60, 15, W}, {20, 35, W}}},
    {"emf invert: overlapping rectangles of one scan count once",
     [] {
         // The two spans of one band overlap over x 30..50, and (40,20) must be black rather than
         // white again.
         return Emf(EmfBuilder().Raw(73, EmfRegionRecord({}, EmfRegion({{10, 10, 50, 30}, {30, 10, 70, 30}}))));
     },
     {{40, 20, K}, {20, 20, K}, {60, 20, K}, {75, 20, W}, {40, 35, W}}},
    {"emf frame",
     [] {
         // The values between are brush 1 and a frame two units wide and two high: by the probes,
         // x 10 and 11 are red and 12 is white.
         return Emf(
             EmfBuilder().SolidBrush(1, kRedRef).Raw(72, EmfRegionRecord({1, 2, 2}, EmfRegion({{10, 10, 90, 90}}))));
     },
     {{10, 50, R}, {11, 50, R}, {12, 50, W}, {50, 89, R}, {50, 87, W}, {50, 50, W}}},
};

TEST(MetafileRegions, RegionRecordsDrawWhereTheyShould) {
    for (const RegionCase& c : kRegionCases) {
        SCOPED_TRACE(c.Name);
        // Each case builds its bytes afresh and draws them into a 100-pixel square.
        ExpectPixels(Play(c.Bytes()), c.Probes);
    }
}

TEST(MetafileRegions, AWmfRegionScalesWithThePicture) {
    // A 100-unit file drawn at 200 pixels: each probe doubles, and the second scan's exclusive
    // corner (90,60) becomes (180,120).
    const auto picture = Play(
        Wmf(WmfBuilder().SolidBrush(kRedRef).Raw(0x06FF, WmfRegion(kTwoScans)).Record(0x0228, {1, 0})), 200);
    for (const Probe& p : TwoScans(R))
        EXPECT_EQ(picture->PixelColor(2 * p.X, 2 * p.Y), p.Colour) << "at " << 2 * p.X << "," << 2 * p.Y;
    // The last doubled pixel inside the region, with its right neighbour outside.
    EXPECT_EQ(picture->PixelColor(179, 119), R);
    EXPECT_EQ(picture->PixelColor(180, 119), W);
}

TEST(MetafileRegions, AHalfMillionRectangleRegionIsFilledExactly) {
    // A checkerboard of single pixels over 1000 x 1000: 1000 scans of 500 spans.
    constexpr int kSide = 1000;
    // 1000 scans of 500 one-pixel spans make 500,000 rectangles.
    std::vector<RegionScan> scans;
    for (int y = 0; y < kSide; ++y) {
        RegionScan scan{y, y + 1, {}};
        // Odd rows start at x = 1, so red falls wherever x + y is even.
        for (int x = y % 2; x < kSide; x += 2) scan.Spans.emplace_back(x, x + 1);
        scans.push_back(std::move(scan));
    }
    // Bounds of 1000 units at 96 per inch, with a picture 1000 pixels wide, draw one unit to a
    // pixel.
    const auto bytes = WmfBuilder()
                           .SolidBrush(kRedRef)
                           .Raw(0x06FF, WmfRegion(scans))
                           .Record(0x0228, {1, 0})
                           .Build(0, 0, kSide, kSide, 96);
    const auto picture = Play(bytes, kSide);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) wrong += picture->PixelColor(x, y) != ((x + y) % 2 ? W : R);
    EXPECT_EQ(wrong, 0);
}

TEST(MetafileRegions, DamagedRegionsEndTheDrawingWithAClearError) {
    const std::vector<uint8_t> oneScan = WmfRegion({{10, 20, {{10, 20}}}});
    const auto withScanCount = [&](int count) {
        auto params = oneScan;
        // Byte 10 is taken here as the scan count. Three claims more scans than the one held.
        params[10] = static_cast<uint8_t>(count);
        return params;
    };
    const auto withPairCount = [&](int coordinates) {
        auto params = oneScan;
        // Byte 22 is taken here as the count of span coordinates. Forty claims far more than the
        // one pair held.
        params[22] = static_cast<uint8_t>(coordinates);
        return params;
    };
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"more scans than it holds", Wmf(WmfBuilder().Raw(0x06FF, withScanCount(3)))},
        {"more spans than its scan holds", Wmf(WmfBuilder().Raw(0x06FF, withPairCount(40)))},
        {"a fill naming a slot past the table", Wmf(WmfBuilder().Raw(0x06FF, oneScan).Record(0x0228, {0, 300}))},
        {"an emf region of more rectangles than it holds",
         [] {
             auto region = EmfRegion({{10, 10, 20, 20}});
             // Byte 8 becomes a count of nine rectangles where only one follows.
             region[8] = 9;
             return Emf(EmfBuilder().Raw(73, EmfRegionRecord({}, region)));
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap picture(100, 100, TPixelFormat::Bit24);
        // Each damaged region must throw EMetafileDamaged, not draw part of the region or fail
        // some other way.
        EXPECT_THROW(PlayMetafile(c.Bytes, picture, {0, 0, 100, 100}), EMetafileDamaged);
    }
}

}  // namespace
