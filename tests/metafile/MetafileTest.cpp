// The metafile player: WMF and EMF files built here from their records, drawn and checked at a few
// pixels; headers, mapping, text, bitmaps, the transparency mask of a metafile frame, damaged files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QRawFont>

#include "MetafileBuilder.h"
#include "MetafileProbes.h"
#include "PictureFiles.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Metafile.h"
#include "platform/MetafileRecords.h"
#include "platform/Stream.h"
#include "toolkit/Errors.h"
#include "toolkit/MetafilePlayer.h"
#include "toolkit/Picture.h"

using namespace test_files;

namespace {

constexpr TColor kRedColour = MakeColor(255, 0, 0);
constexpr TColor kBlueColour = MakeColor(0, 0, 255);
// WMF shape parameters come in reverse order, bottom, right, top and left, so {60, 70, 20, 10}
// below is x 10..70 and y 20..60, which the probes at (40,40), (5,40) and (40,65) confirm.
constexpr uint32_t kRedRef = 0x0000FF;   // 0x00BBGGRR
constexpr uint32_t kBlueRef = 0xFF0000;

// A 100 x 100 placeable WMF, one logical unit a pixel, with a red brush in slot 0 and a null pen in
// slot 1 selected.
WmfBuilder RedWmf() {
    WmfBuilder wmf;
    // Slot 0 holds the brush and slot 1 the pen, both selected, so later records draw filled red
    // shapes with no outline.
    wmf.SolidBrush(kRedRef).Select(0).Pen(5, 0, 0).Select(1);
    return wmf;
}

// The same for EMF: red brush 1, null pen 2.
EmfBuilder RedEmf() {
    EmfBuilder emf;
    // EMF objects take explicit indices, here 1 and 2, rather than the first free WMF slot.
    emf.SolidBrush(1, kRedRef).Select(1).Pen(2, 5, 0, 0).Select(2);
    return emf;
}

struct RecordCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
    std::vector<Probe> Probes;
};

const TColor W = kWhite;
const TColor R = kRedColour;

// Each case is drawn at its header's size, 100 × 100, and checked at a few probes chosen just
// inside and outside its shape.
const RecordCase kRecordCases[] = {
    {"wmf rectangle", [] { return Wmf(RedWmf().Record(0x041B, {60, 70, 20, 10})); }, {{40, 40, R}, {5, 40, W}, {40, 65, W}}},
    {"wmf round rectangle",
     [] { return Wmf(RedWmf().Record(0x061C, {40, 40, 90, 90, 10, 10})); },
     {{50, 50, R}, {12, 12, W}, {30, 12, R}}},
    {"wmf ellipse", [] { return Wmf(RedWmf().Record(0x0418, {90, 90, 10, 10})); }, {{50, 50, R}, {15, 15, W}, {50, 12, R}}},
    {"wmf polygon",
     [] { return Wmf(RedWmf().Record(0x0324, {3, 10, 10, 90, 10, 10, 90})); },
     {{20, 20, R}, {80, 80, W}, {60, 20, R}}},
    {"wmf poly-polygon with a hole",
     [] {
         // Two polygons of four points each: an outer square 10..90 and an inner one 40..60.
         // Alternate filling leaves the inner one white.
         return Wmf(RedWmf().Record(0x0538, {2, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 40, 40, 60, 40, 60, 60, 40, 60}));
     },
     {{20, 20, R}, {50, 50, W}, {95, 50, W}}},
    {"wmf pie, counter-clockwise from the right to the top",
     // Box 10..90, start (100, 50), end (50, 0): the upper right quarter.
     [] { return Wmf(RedWmf().Record(0x081A, {0, 50, 50, 100, 90, 90, 10, 10})); },
     {{65, 35, R}, {35, 35, W}, {65, 65, W}, {35, 65, W}}},
    {"wmf chord",
     // The same ends: only the segment beyond the chord from (90, 50) to (50, 10).
     [] { return Wmf(RedWmf().Record(0x0830, {0, 50, 50, 100, 90, 90, 10, 10})); },
     {{75, 25, R}, {60, 40, W}, {35, 35, W}}},
    {"wmf thick line",
     [] {
         WmfBuilder wmf;
         // Points of this pair come y first: y 50, from x 10 to x 90. A 10-wide pen makes (50,46)
         // red and (50,40) white.
         wmf.Pen(0, 10, kRedRef).Select(0).Record(0x0214, {50, 10}).Record(0x0213, {50, 90});
         return Wmf(wmf);
     },
     {{50, 50, R}, {50, 46, R}, {50, 40, W}}},
    {"wmf arc with a thick pen",
     [] {
         WmfBuilder wmf;
         // A 6-wide pen along the top of the 10..90 circle paints (50,10) red, while its bottom
         // (50,90) and its centre stay white.
         wmf.Pen(0, 6, kRedRef).Select(0).Record(0x0817, {50, 0, 50, 100, 90, 90, 10, 10});
         return Wmf(wmf);
     },
     {{50, 10, R}, {50, 90, W}, {50, 50, W}}},
    {"wmf polyline", [] {
         WmfBuilder wmf;
         // A count of 3 and then x,y pairs: (10,20), (90,20), (90,80). The probes sit on the two
         // legs, and (50,50) lies between them.
         wmf.Pen(0, 8, kRedRef).Select(0).Record(0x0325, {3, 10, 20, 90, 20, 90, 80});
         return Wmf(wmf);
     }, {{50, 20, R}, {90, 50, R}, {50, 50, W}}},
    {"wmf pattern fill by the brush", [] { return Wmf(RedWmf().Record(0x061D, {0x21, 0xF0, 40, 40, 50, 50})); },
     {{70, 70, R}, {30, 70, W}}},
    {"wmf set pixel", [] { return Wmf(WmfBuilder().Record(0x041F, {0xFF, 0, 30, 20})); }, {{20, 30, R}, {21, 30, W}}},
    {"wmf restore brings the earlier brush back",
     [] {
         WmfBuilder wmf = RedWmf();
         // The state is saved with the red brush, the blue brush in slot 2 is selected, and
         // restoring one level brings red back for the rectangle.
         wmf.Record(0x001E, {}).SolidBrush(kBlueRef).Select(2).Record(0x0127, {-1}).Record(0x041B, {90, 90, 10, 10});
         return Wmf(wmf);
     },
     {{50, 50, R}}},
    {"wmf clip rectangle",
     [] { return Wmf(RedWmf().Record(0x0416, {100, 50, 0, 0}).Record(0x041B, {90, 90, 10, 10})); },
     {{30, 50, R}, {70, 50, W}}},
    {"wmf excluded rectangle",
     [] { return Wmf(RedWmf().Record(0x0415, {60, 60, 40, 40}).Record(0x041B, {90, 90, 10, 10})); },
     {{30, 30, R}, {50, 50, W}}},
    {"emf rectangle", [] { return Emf(RedEmf().Record(43, {10, 20, 70, 60})); }, {{40, 40, R}, {5, 40, W}, {40, 65, W}}},
    {"emf ellipse", [] { return Emf(RedEmf().Record(42, {10, 10, 90, 90})); }, {{50, 50, R}, {15, 15, W}}},
    {"emf polygon of 16-bit points",
     [] { return Emf(RedEmf().Record(86, {0, 0, 0, 0, 3, 10 | (10 << 16), 90 | (10 << 16), 10 | (90 << 16)})); },
     {{20, 20, R}, {80, 80, W}}},
    {"emf pie", [] { return Emf(RedEmf().Record(47, {10, 10, 90, 90, 100, 50, 50, 0})); }, {{65, 35, R}, {35, 65, W}}},
    {"emf path of a curve filled",
     [] {
         EmfBuilder emf = RedEmf();
         // The path runs from (10,50) through a curve with control points (10,0) and (90,0) to
         // (90,50). Filled, it reddens the bulge above y = 50, while (50,70) stays white.
         emf.Record(59, {}).Record(27, {10, 50})
             .Record(88, {0, 0, 0, 0, 3, 10 | (0 << 16), 90 | (0 << 16), 90 | (50 << 16)})
             .Record(60, {})
             .Record(62, {0, 0, 0, 0});
         return Emf(emf);
     },
     {{50, 30, R}, {50, 70, W}}},
    {"emf path stroked with a wide pen, not filled",
     [] {
         EmfBuilder emf;
         // The brush is blue, but only the outline is drawn, so the inside stays white rather than
         // blue.
         emf.SolidBrush(1, kBlueRef).Select(1).Pen(2, 0, 8, kRedRef).Select(2);
         emf.Record(59, {}).Record(43, {20, 20, 80, 80}).Record(60, {}).Record(64, {0, 0, 0, 0});
         return Emf(emf);
     },
     {{20, 50, R}, {50, 50, W}}},
    {"emf world transform moves the drawing",
     [] {
         EmfBuilder emf = RedEmf();
         std::vector<uint8_t> params;
         // The matrix is the identity with x moved by 50, so the rectangle 0..40 lands at 50..90
         // and (70,20) turns red.
         for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 50.0f, 0.0f}) PutFloat(params, v);
         emf.Raw(35, params).Record(43, {0, 0, 40, 40});
         return Emf(emf);
     },
     {{70, 20, R}, {20, 20, W}}},
    {"emf winding fill covers what alternate leaves out",
     [] {
         // Two overlapping squares drawn in the same direction.
         return Emf(RedEmf().Record(19, {2}).Record(8, {0, 0, 0, 0, 2, 8, 4, 4, 10, 10, 60, 10, 60, 60, 10, 60, 40,
                                                        40, 90, 40, 90, 90, 40, 90}));
     },
     {{50, 50, R}, {20, 20, R}, {20, 80, W}}},
    {"emf alternate fill",
     [] {
         // Without the mode record the fill is alternate, and the shared 40..60 square stays
         // white.
         return Emf(RedEmf().Record(8, {0, 0, 0, 0, 2, 8, 4, 4, 10, 10, 60, 10, 60, 60, 10, 60, 40, 40, 90, 40, 90, 90,
                                        40, 90}));
     },
     {{50, 50, W}, {20, 20, R}}},
    {"emf clip region",
     [] {
         // One rectangle, 0..50 across: region header (32 bytes) and the rectangle.
         return Emf(RedEmf()
                        .Record(75, {48, 5, 32, 1, 1, 16, 0, 0, 50, 100, 0, 0, 50, 100})
                        .Record(43, {10, 10, 90, 90}));
     },
     {{30, 50, R}, {70, 50, W}}},
    {"emf clip set after a first shape limits the next",
     [] { return Emf(RedEmf().Record(43, {0, 0, 5, 5}).Record(30, {0, 0, 50, 100}).Record(43, {10, 10, 90, 90})); },
     {{30, 50, R}, {70, 50, W}}},
    {"emf restore takes the clip away again",
     [] {
         // The clip is set inside a saved state, and restoring removes it, so the large rectangle
         // covers both halves.
         return Emf(RedEmf().Record(33, {}).Record(30, {0, 0, 50, 100}).Record(43, {0, 0, 5, 5}).Record(34, {-1})
                        .Record(43, {10, 10, 90, 90}));
     },
     {{30, 50, R}, {70, 50, R}}},
    // Clip changes of one rectangle are gathered while they are of one kind: the order of kinds,
    // offsets in a row and a state saved in between all still count.
    {"emf clip differences, a union and a difference again, in their order",
     [] {
         // Taking away 0..50 and 80..90, uniting 0..25 back and taking away 0..10 leaves 10..25,
         // 50..80 and 90..100 drawn, matching the probes in order.
         return Emf(RedEmf().Record(29, {0, 0, 50, 100}).Record(29, {80, 0, 90, 100})
                        .Record(75, {48, 2, 32, 1, 1, 16, 0, 0, 25, 100, 0, 0, 25, 100})
                        .Record(29, {0, 0, 10, 100}).Record(43, {0, 0, 100, 100}));
     },
     {{5, 50, W}, {20, 50, R}, {35, 50, W}, {70, 50, R}, {85, 50, W}}},
    {"emf clip offsets in a row move it by their sum",
     [] {
         // Clipped to x 0..20 and then offset twice by 10, the clip lands at 20..40: (30,50) is
         // red, and (10,50) and (50,50) are white.
         return Emf(RedEmf().Record(30, {0, 0, 20, 100}).Record(30, {0, 0, 100, 100}).Record(26, {10, 0})
                        .Record(26, {10, 0}).Record(43, {0, 0, 100, 100}));
     },
     {{10, 50, W}, {30, 50, R}, {50, 50, W}}},
    {"emf saved state keeps the clip changed just before",
     [] {
         // The left half is taken away before the save. The top-half clip made after it is undone
         // by the restore, so the bottom right is red and the bottom left white.
         return Emf(RedEmf().Record(29, {0, 0, 50, 100}).Record(33, {}).Record(30, {0, 0, 100, 50}).Record(34, {-1})
                        .Record(43, {0, 0, 100, 100}));
     },
     {{30, 80, W}, {70, 80, R}}},
    {"emf world transform turning a rectangle by 45 degrees",
     [] {
         EmfBuilder emf = RedEmf();
         std::vector<uint8_t> params;
         const float c = 0.70710678f;
         // Under the matrix, x' = c·x − c·y + 50 and y' = c·x + c·y + 10. The corners of 0..40
         // land at (50,10), (78.3,38.3), (50,66.6) and (21.7,38.3), a diamond containing (50,38)
         // and (50,14).
         for (float v : {c, c, -c, c, 50.0f, 10.0f}) PutFloat(params, v);
         emf.Raw(35, params).Record(43, {0, 0, 40, 40});
         return Emf(emf);
     },
     {{50, 38, R}, {50, 14, R}, {25, 15, W}, {75, 15, W}, {50, 70, W}}},
};

// Shapes with a one-pixel blue pen over a red brush, or none: outlines and lines.
const TColor B = kBlueColour;
// Pen widths of 0 and 1 are both drawn one pixel wide; the probes one pixel off each line must
// stay untouched.
const RecordCase kThinPenCases[] = {
    {"emf rectangle",
     [] { return Emf(EmfBuilder().SolidBrush(1, kRedRef).Select(1).Pen(2, 0, 0, kBlueRef).Select(2).Record(43, {10, 20, 70, 60})); },
     {{10, 40, B}, {40, 20, B}, {40, 40, R}, {11, 40, R}, {5, 40, W}, {40, 65, W}}},
    {"emf ellipse with the null brush",
     [] { return Emf(EmfBuilder().Select(0x80000005).Pen(2, 0, 0, kBlueRef).Select(2).Record(42, {10, 10, 90, 90})); },
     {{50, 10, B}, {10, 50, B}, {50, 50, W}, {15, 15, W}}},
    {"emf polyline",
     [] {
         return Emf(EmfBuilder().Pen(2, 0, 1, kBlueRef).Select(2).Record(
             87, {0, 0, 0, 0, 3, 10 | (20 << 16), 90 | (20 << 16), 90 | (80 << 16)}));
     },
     {{50, 20, B}, {90, 50, B}, {50, 21, W}, {50, 50, W}}},
    {"emf line to the far corner", [] { return Emf(EmfBuilder().Pen(2, 0, 0, kBlueRef).Select(2).Record(27, {0, 0}).Record(54, {99, 99})); },
     {{0, 0, B}, {50, 50, B}, {51, 50, W}, {50, 51, W}}},
    {"wmf polygon",
     [] { return Wmf(WmfBuilder().SolidBrush(kRedRef).Select(0).Pen(0, 1, kBlueRef).Select(1).Record(0x0324, {3, 10, 10, 90, 10, 10, 90})); },
     {{50, 10, B}, {10, 50, B}, {50, 50, B}, {20, 20, R}, {80, 80, W}}},
};

// The width check guards the probes, which assume a 100-pixel picture.
TEST(MetafilePlayer, RecordKindsDrawWhereTheyShould) {
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.Name);
        const auto picture = Drawn(c.Bytes());
        ASSERT_EQ(picture->Width(), 100);
        ExpectPixels(picture, c.Probes);
    }
}

TEST(MetafilePlayer, OnePixelPensDrawOutlinesAndLines) {
    for (const RecordCase& c : kThinPenCases) {
        SCOPED_TRACE(c.Name);
        ExpectPixels(Drawn(c.Bytes()), c.Probes);
    }
}

TEST(MetafilePlayer, HatchedBrushesDrawLinesOverTheBackgroundColour) {
    EmfBuilder emf;
    // The hatch lines are red and the background colour is blue. With the default opaque
    // background, blue fills between the lines.
    emf.Record(39, {1, 2, kRedRef, 4}).Select(1).Pen(2, 5, 0, 0).Select(2).Record(25, {kBlueRef});
    emf.Record(43, {0, 0, 100, 100});
    const auto opaque = Drawn(Emf(emf));
    int red = 0;
    int blue = 0;
    for (int y = 20; y < 40; ++y) {
        for (int x = 20; x < 40; ++x) {
            red += opaque->PixelColor(x, y) == kRedColour;
            blue += opaque->PixelColor(x, y) == kBlueColour;
        }
    }
    // Of the 400 pixels sampled, more than 20 must be red and more than 200 blue.
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 200);

    // With a transparent background the white shows between the lines.
    EmfBuilder clear;
    // With transparency, the white page shows between the hatch lines instead of blue.
    clear.Record(39, {1, 2, kRedRef, 4}).Select(1).Pen(2, 5, 0, 0).Select(2).Record(25, {kBlueRef}).Record(18, {1});
    clear.Record(43, {0, 0, 100, 100});
    const auto transparent = Drawn(Emf(clear));
    int white = 0;
    red = 0;
    for (int y = 20; y < 40; ++y) {
        for (int x = 20; x < 40; ++x) {
            red += transparent->PixelColor(x, y) == kRedColour;
            white += transparent->PixelColor(x, y) == kWhite;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 200);
}

TEST(MetafileHeaders, PlaceableChecksumAndUnitsGiveTheSize) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Width;  // 0: refused
        int Height;
    };
    // Sizes are bounds in units converted at 96 pixels per inch: 1440 units at 1440 per inch is
    // one inch, 96 pixels, and 720 is 48.
    const Case cases[] = {
        {"1440 per inch", WmfBuilder().Build(0, 0, 1440, 720, 1440), 96, 48},
        {"96 per inch, box not at the origin", WmfBuilder().Build(-50, 10, 150, 110, 96), 200, 100},
        {"2540 per inch", WmfBuilder().Build(0, 0, 2540, 1270, 2540), 96, 48},
        {"wrong checksum", WmfBuilder().Build(0, 0, 1440, 720, 1440, 16, false), 0, 0},
        {"no units", [] {
             auto bytes = WmfBuilder().Build(0, 0, 1440, 720, 1440);
             // With the units field zeroed, the checksum is recomputed as the XOR of the first ten
             // words, so only the missing units can make the header refuse.
             bytes[14] = bytes[15] = 0;
             uint16_t sum = 0;
             for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
             bytes[20] = static_cast<uint8_t>(sum);
             bytes[21] = static_cast<uint8_t>(sum >> 8);
             return bytes;
         }(), 0, 0},
        {"plain, from the window extent", WmfBuilder().Record(0x020C, {30, 40}).Build(0, 0, 0, 0, 0), 40, 30},
        {"emf frame", EmfBuilder().Build(2540, 1270), 96, 48},
        {"emf bounds when the frame is empty", EmfBuilder().Build(0, 0, 16, 33, 22), 33, 22},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto header = ReadMetafileHeader(c.Bytes);
        const std::string path = dir.File("picture.wmf");
        WriteBytes(path, c.Bytes);
        if (c.Width == 0) {
            EXPECT_FALSE(header.has_value());
            // A refused header must also make the toolkit's size probe throw, not report a size.
            EXPECT_THROW(ProbePictureSize(path), EToolkitError);
            continue;
        }
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->Width, c.Width);
        EXPECT_EQ(header->Height, c.Height);
        EXPECT_EQ(ProbePictureSize(path), (PictureSize{c.Width, c.Height}));
    }
    const std::vector<uint8_t> header20(20, 0x11);
    // Ten equal words cancel each other under XOR, so the checksum is zero.
    EXPECT_EQ(PlaceableChecksum(std::span<const uint8_t, 20>(header20.data(), 20)), 0);
}

// The file with its EMF header's fields at offset set to values.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t offset, std::initializer_list<int64_t> values) {
    std::vector<uint8_t> patch;
    for (int64_t v : values) Put32(patch, v);
    std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
    return bytes;
}

// The header grown to size bytes (the pixel format and micrometre fields of later versions, zero).
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> bytes, int size) {
    // Zeros are inserted after the 88-byte header. Offset 4 gets the new header size, and offset
    // 48 gets the grown file length, since bytes.size() is read after the insert.
    bytes.insert(bytes.begin() + 88, static_cast<size_t>(size - 88), 0);
    return Patched(Patched(bytes, 4, {size}), 48, {static_cast<int64_t>(bytes.size())});
}

TEST(MetafileHeaders, TheEmfFrameGivesThePictureSize) {
    // The frame is in 0.01 mm (inclusive, as the format says; the size is its right minus its
    // left, as the platform computes it), at 96 pixels per inch, whatever the reference device.
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Width;
        int Height;
    };
    const auto frame = [](int left, int top, int right, int bottom) {
        return Patched(EmfBuilder().Build(0, 0), 24, {left, top, right, bottom});
    };
    // 9525 hundredths of a millimetre is 3.75 inches, 360 pixels, and 6350 is 2.5 inches, 240
    // pixels. In the whole-millimetre case, 9599 gives ≈362.8 and 6399 gives ≈241.9, rounded to
    // 363 and 242.
    const Case cases[] = {
        {"360 x 240 pixels recorded at 96 per inch", frame(0, 0, 9525, 6350), 360, 240},
        {"the same, one unit short", frame(0, 0, 9524, 6349), 360, 240},
        {"away from the origin", frame(1000, -500, 10525, 5850), 360, 240},
        {"right to left and bottom up", frame(9525, 6350, 0, 0), 360, 240},
        // A vector editor's export: whole millimetres (96 x 64 mm), on a 1200-per-inch device.
        {"whole millimetres", Patched(frame(0, 0, 9599, 6399), 72, {10205, 13181, 216, 279}), 363, 242},
        {"header of 100 bytes", WithHeaderSize(frame(0, 0, 9525, 6350), 100), 360, 240},
        {"header of 108 bytes", WithHeaderSize(frame(0, 0, 9525, 6350), 108), 360, 240},
        {"no frame: the bounds, inclusive", Patched(EmfBuilder().Build(0, 0), 8, {5, 5, 364, 244}), 360, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto header = ReadMetafileHeader(c.Bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->Width, c.Width);
        EXPECT_EQ(header->Height, c.Height);
    }
    // The editor's drawing covers 4500 x 3000 device pixels at 1200 per inch, 360 x 240 of the
    // 363 x 242 its frame declares: the margin stays white.
    EmfBuilder drawing;
    drawing.SolidBrush(1, kRedRef).Select(1).Pen(2, 5, 0, 0).Select(2).Record(43, {0, 0, 4500, 3000});
    // 4500 device units at 1200 per inch become 360 pixels and 3000 become 240, so columns
    // 360..362 and row 241 of the declared 363 × 242 stay white.
    const auto bytes = Patched(Patched(drawing.Build(0, 0), 24, {0, 0, 9599, 6399}), 72, {10205, 13181, 216, 279});
    ExpectPixels(Drawn(bytes), {{1, 1, kRedColour}, {358, 238, kRedColour}, {361, 120, W}, {180, 241, W}});
}

TEST(MetafileMapping, WindowAndViewportExtentsScaleTheDrawing) {
    // WMF: the window 100..300 fills the 100-pixel picture, so 200..300 is its lower right half.
    const auto wmf = Drawn(Wmf(RedWmf().Record(0x020B, {100, 100}).Record(0x020C, {200, 200}).Record(0x041B, {300, 300, 200, 200})));
    // Units 200..300 map to pixels 50..100, so (52,52) is red and (48,48) white.
    ExpectPixels(wmf, {{75, 75, R}, {52, 52, R}, {48, 48, W}, {25, 75, W}});

    // WMF drawn into a rectangle twice its size: everything scales with it.
    const auto bytes = Wmf(RedWmf().Record(0x041B, {50, 50, 0, 0}));
    auto twice = std::make_unique<TBitmap>(200, 200, TPixelFormat::Bit24);
    PlayMetafile(bytes, *twice, {0, 0, 200, 200});
    // Every unit becomes two pixels, so the 50-unit square reaches pixel 100: (90,90) is red and
    // (110,110) white.
    ExpectPixels(twice, {{90, 90, R}, {110, 110, W}});

    // EMF anisotropic: window 1000 on viewport 100.
    const auto anisotropic = Drawn(Emf(RedEmf().Record(17, {8}).Record(9, {1000, 1000}).Record(11, {100, 100})
                                              .Record(43, {500, 200, 1000, 400})));
    // At one tenth, the rectangle 500..1000 × 200..400 becomes 50..100 × 20..40.
    ExpectPixels(anisotropic, {{75, 30, R}, {45, 30, W}, {75, 45, W}});

    // Isotropic keeps the smaller scale on both axes: window 1000 x 500 on 100 x 100 is 0.1 each.
    const auto isotropic = Drawn(Emf(RedEmf().Record(17, {7}).Record(9, {1000, 500}).Record(11, {100, 100})
                                            .Record(43, {0, 0, 1000, 500})));
    // Scaled by 0.1, the rectangle 1000 × 500 covers 100 × 50 pixels, so (50,75) stays white.
    ExpectPixels(isotropic, {{50, 25, R}, {50, 75, W}});

    // Low metric: 0.1 mm a unit and y upwards, so 0..-50 is 5 mm down, 18.9 pixels.
    const auto metric = Drawn(Emf(RedEmf().Record(17, {2}).Record(43, {0, 0, 50, -50})));
    ExpectPixels(metric, {{10, 10, R}, {25, 10, W}, {10, 25, W}});

    // The viewport origin moves the drawing in device pixels.
    const auto moved = Drawn(Emf(RedEmf().Record(12, {50, 50}).Record(43, {0, 0, 20, 20})));
    // A 20-unit square at origin (50,50) covers pixels 50..70.
    ExpectPixels(moved, {{60, 60, R}, {10, 10, W}});

    // Zero extents are ignored: the last good ones stay.
    const auto zero = Drawn(Emf(RedEmf().Record(17, {8}).Record(9, {1000, 1000}).Record(11, {100, 100})
                                       .Record(9, {0, 0}).Record(43, {500, 500, 1000, 1000})));
    // The window of 0 × 0 is skipped, the 0.1 scale holds, and 500..1000 becomes 50..100.
    ExpectPixels(zero, {{75, 75, R}, {25, 25, W}});
}

// Dark pixels (text) inside and outside a box.
struct Ink {
    int Inside = 0;
    int Outside = 0;
};

Ink InkIn(const TBitmap& picture, int left, int top, int right, int bottom) {
    Ink ink;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor c = picture.PixelColor(x, y);
            // The low byte is taken as the red channel. Both the white page and red fill are above
            // 128 and skipped, while blue text has 0 and counts as ink.
            if ((c & 0xFF) > 128) continue;  // light red channel: paper
            const bool in = x >= left && x < right && y >= top && y < bottom;
            (in ? ink.Inside : ink.Outside)++;
        }
    }
    return ink;
}

std::vector<uint8_t> TextEmf(int align, int x, int y, const std::u16string& text, int bkMode = 1, int options = 0) {
    EmfBuilder emf;
    // Font 1: height -20, weight 700, face "DejaVu Sans".
    std::vector<uint8_t> font;
    // Font index 1 comes first, then height, width, escapement, orientation and weight, followed
    // by eight flag bytes and a 32-unit face padded with zeros.
    Put32(font, 1);
    for (int64_t v : {-20, 0, 0, 0, 700}) Put32(font, v);
    for (int i = 0; i < 8; ++i) font.push_back(0);
    const std::u16string face = u"DejaVu Sans";
    for (size_t i = 0; i < 32; ++i) Put16(font, i < face.size() ? face[i] : 0);
    // The background mode defaults to 1 here; the opaque-background test passes 2. The background
    // colour is blue.
    emf.Raw(82, font).Select(1).Record(22, {align}).Record(18, {bkMode}).Record(25, {kBlueRef});
    // Bounds, graphics mode, scales, reference, length, string offset, options, rectangle, dx offset.
    std::vector<uint8_t> out;
    for (int64_t v : {0, 0, 0, 0, 1, 0, 0}) Put32(out, v);
    Put32(out, x);
    Put32(out, y);
    Put32(out, static_cast<int64_t>(text.size()));
    // The string offset is 76: an 8-byte record header and 17 four-byte fields before the string.
    Put32(out, 76);
    Put32(out, options);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    Put32(out, 0);
    // The text is written as UTF-16 units, whether characters or glyph indices.
    for (char16_t c : text) Put16(out, c);
    emf.Raw(84, out);
    return Emf(emf);
}

TEST(MetafileText, AlignmentPlacesTheTextAroundItsReferencePoint) {
    // Left and top: the text hangs below and right of (10, 10).
    const Ink topLeft = InkIn(*Drawn(TextEmf(0, 10, 10, u"HHH")), 10, 10, 70, 32);
    // No ink may fall outside the box, so the text may not sit above or left of its reference
    // point.
    EXPECT_GT(topLeft.Inside, 50);
    EXPECT_EQ(topLeft.Outside, 0);
    // Right and bottom: above and left of (90, 90).
    const Ink bottomRight = InkIn(*Drawn(TextEmf(2 | 8, 90, 90, u"HHH")), 30, 68, 90, 90);
    EXPECT_GT(bottomRight.Inside, 50);
    EXPECT_EQ(bottomRight.Outside, 0);
    // Centred on the baseline: capitals stand above y = 50, centred on x = 50.
    const Ink centred = InkIn(*Drawn(TextEmf(6 | 24, 50, 50, u"HH")), 25, 30, 75, 50);
    EXPECT_GT(centred.Inside, 40);
    EXPECT_EQ(centred.Outside, 0);
}

TEST(MetafileText, AnOpaqueBackgroundFillsTheTextBox) {
    const auto picture = Drawn(TextEmf(0, 10, 10, u"HHH", 2));
    int blue = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 40; ++x) blue += picture->PixelColor(x, y) == kBlueColour;
    // More than 100 of the 600 sampled pixels must be blue, while the corner outside the text
    // stays white.
    EXPECT_GT(blue, 100);
    EXPECT_EQ(picture->PixelColor(5, 5), kWhite);
}

TEST(MetafileText, GlyphIndicesAreDrawnThroughTheFont) {
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    // These are the indices of the same font the text records name, so both codings should draw
    // the same shapes.
    const QList<quint32> indices = QRawFont::fromFont(font).glyphIndexesForString("HHH");
    ASSERT_EQ(indices.size(), 3);
    // Index 0 would be the missing glyph and would prove nothing about indices.
    ASSERT_NE(indices[0], 0u);
    const std::u16string glyphs(3, static_cast<char16_t>(indices[0]));
    const auto byCharacters = Drawn(TextEmf(0, 10, 10, u"HHH"));
    // Option 0x0010 marks the string as glyph indices. Fewer than 10 of the 10,000 pixels may
    // differ from the character drawing.
    const auto byGlyphs = Drawn(TextEmf(0, 10, 10, glyphs, 1, 0x0010));
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) differing += byCharacters->PixelColor(x, y) != byGlyphs->PixelColor(x, y);
    EXPECT_LT(differing, 10);
    EXPECT_GT(InkIn(*byGlyphs, 10, 10, 70, 32).Inside, 50);

    // Indices past the font's glyphs draw nothing, and the glyphs after them stay in their place.
    const auto past = Drawn(TextEmf(0, 10, 10, u"\uFFF0\uFFF1\uFFF2", 1, 0x0010));
    // Not one dark pixel may appear anywhere in the picture.
    EXPECT_EQ(InkIn(*past, 0, 0, 100, 100).Inside, 0);
    const std::u16string mixed = {u'\uFFF0', static_cast<char16_t>(indices[0])};
    const Ink after = InkIn(*Drawn(TextEmf(0, 10, 10, mixed, 1, 0x0010)), 10, 10, 32, 32);
    EXPECT_GT(after.Inside, 20);
    EXPECT_EQ(after.Outside, 0);

    // WMF: a byte a glyph index.
    ASSERT_LT(indices[0], 256u);
    const auto wmf = [](int options, uint8_t unit) {
        // Font: height -20, width, escapement, orientation, weight 700, eight flag bytes, the face.
        std::vector<uint8_t> font;
        // Five 16-bit values, padded to 18 bytes, then the face in single bytes, padded to 50 in
        // all.
        for (int v : {-20, 0, 0, 0, 700}) Put16(font, v);
        font.resize(18, 0);
        const std::string face = "DejaVu Sans";
        font.insert(font.end(), face.begin(), face.end());
        font.resize(18 + 32, 0);
        // y, x, length, options, the string.
        std::vector<uint8_t> text;
        // y and x come before length and options, matching the WMF order seen in the other
        // records.
        for (int v : {10, 10, 3, options}) Put16(text, v);
        text.insert(text.end(), 3, unit);
        return Wmf(WmfBuilder().Raw(0x02FB, font).Select(0).Raw(0x0A32, text));
    };
    const auto wmfCharacters = Drawn(wmf(0, 'H'));
    const auto wmfGlyphs = Drawn(wmf(0x0010, static_cast<uint8_t>(indices[0])));
    differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) differing += wmfCharacters->PixelColor(x, y) != wmfGlyphs->PixelColor(x, y);
    EXPECT_LT(differing, 10);
    EXPECT_GT(InkIn(*wmfGlyphs, 10, 10, 70, 32).Inside, 50);
}

// A 2 x 2 bitmap: red, green over blue, yellow.
const Dib kQuarters = MakeDib({{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}});

TEST(MetafileBitmaps, ABitmapIsDrawnStretched) {
    // EMF stretch record into 10..90.
    EmfBuilder emf;
    std::vector<uint8_t> params;
    // Bounds (four zeros), destination (10,10), source (0,0) and source size 2 × 2.
    for (int64_t v : {0, 0, 0, 0, 10, 10, 0, 0, 2, 2}) Put32(params, v);
    // The bitmap info follows the 8-byte record header and 72 bytes of fields, so it starts at 80.
    const int64_t infoAt = 8 + 72;
    // Offsets and sizes of the info and the bits, then a usage of 0, the SRCCOPY raster operation,
    // and a destination of 80 × 80.
    for (int64_t v : std::initializer_list<int64_t>{infoAt, int64_t(kQuarters.Info.size()), infoAt + int64_t(kQuarters.Info.size()),
                      int64_t(kQuarters.Bits.size()), 0, 0x00CC0020, 80, 80})
        Put32(params, v);
    params.insert(params.end(), kQuarters.Info.begin(), kQuarters.Info.end());
    params.insert(params.end(), kQuarters.Bits.begin(), kQuarters.Bits.end());
    emf.Raw(81, params);
    const std::vector<Probe> probes = {{20, 20, MakeColor(255, 0, 0)}, {80, 20, MakeColor(0, 255, 0)},
                                       {20, 80, MakeColor(0, 0, 255)}, {80, 80, MakeColor(255, 255, 0)},
                                       {5, 5, kWhite}, {95, 95, kWhite}};
    ExpectPixels(Drawn(Emf(emf)), probes);

    // WMF stretch record: rop, source height, width, y, x, dest height, width, y, x, bitmap.
    WmfBuilder wmf;
    std::vector<uint8_t> words;
    // The raster operation is split into its low and high words, so 0x0020 and 0x00CC together are
    // the same SRCCOPY as the EMF case.
    for (int v : {0x0020, 0x00CC, 2, 2, 0, 0, 80, 80, 10, 10}) Put16(words, v);
    const auto packed = kQuarters.Packed();
    words.insert(words.end(), packed.begin(), packed.end());
    wmf.Raw(0x0B41, words);
    ExpectPixels(Drawn(Wmf(wmf)), probes);
}

// A PNG picture of width x height pixels in one colour, carried by an EMF stretch record over 10..90
// whose header declares it declaredWidth x declaredHeight.
std::vector<uint8_t> EmbeddedPngEmf(int width, int height, int declaredWidth, int declaredHeight) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Size, width, height, planes, no bit count, BI_PNG, the picture's bytes, resolutions, colours.
    std::vector<uint8_t> info;
    // The header declares the record's size rather than the PNG's own, so a lying record can be
    // built.
    for (int64_t v : {40, declaredWidth, declaredHeight}) Put32(info, v);
    Put16(info, 1);
    Put16(info, 0);
    // Compression 5 marks the bits as a PNG, and their size is the PNG's length.
    for (int64_t v : std::initializer_list<int64_t>{5, png.size(), 0, 0, 0, 0}) Put32(info, v);
    std::vector<uint8_t> params;
    for (int64_t v : {0, 0, 0, 0, 10, 10, 0, 0, declaredWidth, declaredHeight}) Put32(params, v);
    const int64_t infoAt = 8 + 72;
    for (int64_t v : std::initializer_list<int64_t>{infoAt, int64_t(info.size()), infoAt + int64_t(info.size()), png.size(),
                                                    0, 0x00CC0020, 80, 80})
        Put32(params, v);
    params.insert(params.end(), info.begin(), info.end());
    params.insert(params.end(), png.begin(), png.end());
    EmfBuilder emf;
    emf.Raw(81, params);
    return Emf(emf);
}

// A record's picture is decoded only at the size the record declares, checked in its own header
// before decoding: a lying record fails the same way whatever Qt's process-wide image limit was
// left at by what was loaded before it.
TEST(MetafileBitmaps, EmbeddedPicturesAreDrawnOnlyAtTheSizeTheirRecordDeclares) {
    EXPECT_EQ(Drawn(EmbeddedPngEmf(4, 3, 4, 3))->PixelColor(50, 50), kRedColour);
    const auto lying = EmbeddedPngEmf(640, 480, 1, 1);
    TempDir dir;
    const std::string bmp = dir.File("before.bmp");
    TBitmap(2, 2, TPixelFormat::Bit24).SaveToFile(bmp);
    for (const bool afterBmp : {false, true}) {
        SCOPED_TRACE(afterBmp ? "after a BMP" : "alone");
        if (afterBmp) {
            TBitmap loaded;
            LoadPicture(bmp, loaded);
        }
        TBitmap picture(100, 100, TPixelFormat::Bit24);
        EXPECT_THROW(PlayMetafile(lying, picture, {0, 0, 100, 100}), EMetafileDamaged);
        // The failed record leaves the picture white rather than partly drawn.
        EXPECT_EQ(picture.PixelColor(50, 50), kWhite);
    }
}

// A 4 x 2 bitmap of 8 or 4 bits coded in runs (white, red, green, blue) stretched over 10..90.
std::vector<uint8_t> RunLengthBitmap(int bitCount, const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> info;
    // A 4 × 2 header whose compression is 1 for 8-bit runs and 2 for 4-bit runs, with four palette
    // colours.
    for (int64_t v : {40, 4, 2}) Put32(info, v);
    Put16(info, 1);
    Put16(info, bitCount);
    for (int64_t v : std::initializer_list<int64_t>{bitCount == 8 ? 1 : 2, int64_t(runs.size()), 0, 0, 4, 0}) Put32(info, v);
    for (uint32_t rgb : {0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu}) Put32(info, rgb);  // blue, green, red in bytes
    EmfBuilder emf;
    std::vector<uint8_t> params;
    for (int64_t v : {0, 0, 0, 0, 10, 10, 0, 0, 4, 2}) Put32(params, v);
    const int64_t infoAt = 8 + 72;
    for (int64_t v : std::initializer_list<int64_t>{infoAt, int64_t(info.size()), infoAt + int64_t(info.size()),
                                                    int64_t(runs.size()), 0, 0x00CC0020, 80, 80})
        Put32(params, v);
    params.insert(params.end(), info.begin(), info.end());
    params.insert(params.end(), runs.begin(), runs.end());
    emf.Raw(81, params);
    return Emf(emf);
}

TEST(MetafileBitmaps, RunLengthCodedBitmapsAreDrawn) {
    const TColor red = MakeColor(255, 0, 0), green = MakeColor(0, 255, 0), blue = MakeColor(0, 0, 255);
    // 8 bits: the bottom row a run of four blues; the top row red, a skip of two, green; the end.
    const auto eight = Drawn(RunLengthBitmap(8, {4, 3, 0, 0, 1, 1, 0, 2, 2, 0, 1, 2, 0, 1}));
    // Each bitmap pixel becomes 20 × 40 picture pixels: columns centre at 20, 40, 60 and 80, the
    // top row at y 30 and the bottom at y 70.
    ExpectPixels(eight, {{20, 30, red}, {40, 30, W}, {60, 30, W}, {80, 30, green},
                         {20, 70, blue}, {40, 70, blue}, {80, 70, blue}});
    // 4 bits: the bottom row four literal indices, the top row a run alternating two indices.
    const auto four = Drawn(RunLengthBitmap(4, {0, 4, 0x12, 0x31, 0, 0, 4, 0x12, 0, 1}));
    ExpectPixels(four, {{20, 30, red}, {40, 30, green}, {60, 30, red}, {80, 30, green},
                        {20, 70, red}, {40, 70, green}, {60, 70, blue}, {80, 70, red}});
    // Runs past the row, skips past the picture and codings cut short draw what they hold.
    const auto wild = Drawn(RunLengthBitmap(8, {255, 2, 0, 2, 200, 200, 9, 1}));
    ExpectPixels(wild, {{20, 70, green}, {80, 70, green}, {20, 30, W}});
    const auto cut = Drawn(RunLengthBitmap(4, {0, 200, 0x12}));
    // By the probes, the literal run that claims 200 indices but holds one byte draws on neither
    // row.
    ExpectPixels(cut, {{20, 70, W}, {20, 30, W}});
}

TEST(MetafileImport, TheMaskOfAMetafilePaintingAMiddleRectangleLeavesTheRestTransparent) {
    // The player is installed before TMetafile loads the bytes.
    InstallMetafilePlayer();
    // A 6 × 4 picture with a red rectangle over x 2..3 and y 1..2 only.
    const auto bytes = EmfBuilder().SolidBrush(1, kRedRef).Select(1).Pen(2, 5, 0, 0).Select(2)
                           .Record(43, {2, 1, 4, 3}).Build(Hundredths(6), Hundredths(4));
    TMetafile metafile;
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    metafile.LoadFromStream(stream);
    ASSERT_EQ(metafile.Width(), 6);
    ASSERT_EQ(metafile.Height(), 4);

    TGIFImage document;
    ASSERT_EQ(document.AddFrame(metafile), 0);
    const TGIFSubImage& frame = *document.Frames().ItemAt(0);
    ASSERT_TRUE(frame.HasTransparency());
    ASSERT_EQ(frame.ExtList().ItemCount(), 1);
    const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(frame.ExtList().ItemAt(0));
    ASSERT_NE(control, nullptr);
    // The transparent index is read from the frame's single graphic control extension, and its
    // palette entry must be black.
    const int transparent = control->TransparentIndex();
    EXPECT_EQ(frame.LocalMap().ColorAt(transparent), kBlack);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            uint8_t scratch[6];
            // ReadRow fills the six-byte scratch buffer and returns the row's indices.
            const uint8_t index = frame.ReadRow(y, scratch)[x];
            if (x >= 2 && x < 4 && y >= 1 && y < 3)
                EXPECT_EQ(frame.LocalMap().ColorAt(index), kRedColour) << x << "," << y;
            else
                EXPECT_EQ(index, transparent) << x << "," << y;
        }
    }
}

// ---- Damaged files ----

struct DamagedCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
    bool OutOfMemory = false;
};

std::vector<uint8_t> BitmapRecordThatLies() {
    // A 1000 x 1000 24-bit header over 12 bytes of bits.
    EmfBuilder emf;
    std::vector<uint8_t> params;
    for (int64_t v : {0, 0, 0, 0, 0, 0, 0, 0, 2, 2}) Put32(params, v);
    Dib dib = kQuarters;
    // Bytes 4–5 and 8–9 become 0x03E8, making the width and height 1000 while the bits stay 12
    // bytes.
    dib.Info[4] = 0xE8;
    dib.Info[5] = 0x03;
    dib.Info[8] = 0xE8;
    dib.Info[9] = 0x03;
    // The info sits at offset 80 and is 40 bytes long, so the bits start at 120.
    for (int64_t v : std::initializer_list<int64_t>{80, 40, 120, int64_t(dib.Bits.size()), 0, 0x00CC0020, 80, 80}) Put32(params, v);
    params.insert(params.end(), dib.Info.begin(), dib.Info.end());
    params.insert(params.end(), dib.Bits.begin(), dib.Bits.end());
    emf.Raw(81, params);
    return Emf(emf);
}

const DamagedCase kDamagedCases[] = {
    {"wmf record past the end", [] {
         auto bytes = Wmf(RedWmf().Record(0x041B, {60, 70, 20, 10}));
         // The end record's size is its last six bytes, low byte first.
         bytes[bytes.size() - 6] = 0x40;  // the end record claims 64 words
         return bytes;
     }},
    {"wmf record smaller than its header", [] {
         auto bytes = Wmf(RedWmf());
         // A size of one word is smaller than any record's header.
         bytes[bytes.size() - 6] = 1;
         return bytes;
     }},
    {"wmf cut inside a record", [] {
         auto bytes = Wmf(RedWmf().Record(0x041B, {60, 70, 20, 10}));
         // Cutting ten bytes stops the file inside the rectangle record.
         bytes.resize(bytes.size() - 10);
         return bytes;
     }},
    {"wmf record shorter than its parameters", [] { return Wmf(RedWmf().Record(0x041B, {60})); }},
    {"wmf polygon counting more points than it holds", [] { return Wmf(RedWmf().Record(0x0324, {1000, 1, 1})); }},
    {"wmf object index out of range", [] { return Wmf(WmfBuilder().Select(500)); }},
    {"wmf more objects than its table", [] {
         WmfBuilder wmf;
         // Seventeen brushes are created, and none is deleted.
         for (int i = 0; i < 17; ++i) wmf.SolidBrush(kRedRef);
         return Wmf(wmf);
     }},
    {"emf record size not a multiple of 4", [] {
         auto bytes = Emf(RedEmf());
         // The first record follows the 88-byte header. Its size field at +4 becomes 13, which is
         // not a multiple of 4.
         bytes[88 + 4] = 0x0D;
         return bytes;
     }},
    {"emf object index out of range", [] { return Emf(EmfBuilder().SolidBrush(40, kRedRef)); }},
    {"emf selecting an object out of range", [] { return Emf(EmfBuilder().Select(70000)); }},
    {"emf states saved beyond any sane depth", [] {
         EmfBuilder emf;
         for (int i = 0; i < 20000; ++i) emf.Record(33, {});
         return Emf(emf);
     }},
    {"emf bitmap header lying about its size", BitmapRecordThatLies},
    {"emf bitmap beyond the picture size limit", [] {
         auto bytes = BitmapRecordThatLies();
         // 65536 x 65536 pixels.
         const size_t info = 88 + 80;
         bytes[info + 4] = 0;
         bytes[info + 6] = 1;
         bytes[info + 8] = 0;
         bytes[info + 10] = 1;
         return bytes;
     }, true},
};

TEST(MetafileDamage, DamagedRecordsEndTheDrawingWithAClearError) {
    TempDir dir;
    for (const DamagedCase& c : kDamagedCases) {
        SCOPED_TRACE(c.Name);
        const auto bytes = c.Bytes();
        const auto header = ReadMetafileHeader(bytes);
        // Every case keeps a readable header, so the failure comes from the records, not from
        // reading the header.
        ASSERT_TRUE(header.has_value());
        TBitmap picture(100, 100, TPixelFormat::Bit24);
        if (c.OutOfMemory)
            EXPECT_THROW(PlayMetafile(bytes, picture, {0, 0, 100, 100}), EOutOfMemory);
        else
            EXPECT_THROW(PlayMetafile(bytes, picture, {0, 0, 100, 100}), EMetafileDamaged);

        // The file extension follows the header's kind, so LoadPicture receives the file as the
        // format its bytes hold.
        const std::string path = dir.File(header->Kind == TMetafileKind::Wmf ? "damaged.wmf" : "damaged.emf");
        WriteBytes(path, bytes);
        TBitmap loaded;
        try {
            LoadPicture(path, loaded);
            ADD_FAILURE() << "loaded";
        } catch (const EToolkitError& e) {
            const std::string status = c.OutOfMemory ? "OutOfMemory" : "GenericError";
            // The message joins the status and the path with "\r\n": OutOfMemory for the oversized
            // bitmap, GenericError for the rest.
            EXPECT_EQ(std::string(e.what()), "Gdiplus Error: " + status + "\r\n" + path);
        }
    }
}

TEST(MetafileDamage, EveryCutOfAGoodFileDrawsOrFailsClearly) {
    const std::vector<std::vector<uint8_t>> files = {
        Wmf(RedWmf().Record(0x041B, {60, 70, 20, 10}).Record(0x0538, {1, 3, 10, 10, 90, 10, 10, 90})),
        Emf(RedEmf().Record(43, {10, 20, 70, 60}).Record(86, {0, 0, 0, 0, 3, 10, 90, 10 << 16})),
    };
    for (const auto& file : files) {
        // Every proper prefix is tried, from empty to one byte short. Any exception other than
        // EMetafileDamaged escapes and fails the test.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
            TBitmap picture(20, 20, TPixelFormat::Bit24);
            try {
                PlayMetafile(bytes, picture, {0, 0, 20, 20});
            } catch (const EMetafileDamaged&) {
            }
        }
    }
}

TEST(MetafileDamage, HugeExtentsAndCoordinatesDrawNothingAndEndQuickly) {
    // Extents of 2^31 - 1 and 1, coordinates at the ends of the range.
    const auto huge = Drawn(Emf(RedEmf().Record(17, {8}).Record(9, {1, 1}).Record(11, {0x7FFFFFFF, 0x7FFFFFFF})
                                       .Record(43, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}).Record(42, {-0x7FFFFFFF, 0, 5, 5})));
    EXPECT_EQ(huge->PixelColor(50, 50), kWhite);
    // The reverse mapping shrinks 1000 units below a pixel, so nothing is drawn.
    const auto tiny = Drawn(Emf(RedEmf().Record(17, {8}).Record(9, {0x7FFFFFFF, 0x7FFFFFFF}).Record(11, {1, 1})
                                       .Record(43, {0, 0, 1000, 1000})));
    EXPECT_EQ(tiny->PixelColor(50, 50), kWhite);
}

// Inputs kept from fuzzing the WMF and EMF players, each named for what it exercises: each one
// draws, or ends with a clear error.
TEST(MetafileDamage, InputsKeptFromFuzzingDrawOrFailClearly) {
    // The directory is fixed when the tests are built; the assertion fails if it is absent.
    const std::filesystem::path dir = PICTAMBER_METAFILE_REGRESS_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".wmf" && entry.path().extension() != ".emf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = ReadBytes(entry.path().string());
        const auto header = ReadMetafileHeader(bytes);
        // Files whose header is refused are skipped, as there is nothing to draw.
        if (!header) continue;
        // Sizes are clamped to 1..128, so a fuzzed header cannot demand a huge picture.
        TBitmap picture(std::clamp(header->Width, 1, 128), std::clamp(header->Height, 1, 128), TPixelFormat::Bit24);
        try {
            PlayMetafile(bytes, picture, {0, 0, picture.Width(), picture.Height()});
        } catch (const EMetafileDamaged&) {
        } catch (const EOutOfMemory&) {
        }
    }
}

}  // namespace
