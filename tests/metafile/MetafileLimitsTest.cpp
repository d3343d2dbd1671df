// The metafile player on input made to cost: shapes of many edges and regions of many rectangles
// drawn the same as their small equivalents, files read by their records only, a file cut short
// while it plays, and long playing stopped by the run's interruption.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "MetafileBuilder.h"
#include "PictureFiles.h"
#include "platform/Exceptions.h"
#include "platform/Interruption.h"
#include "platform/MappedFile.h"
#include "platform/Metafile.h"
#include "platform/MetafileRecords.h"
#include "platform/Stream.h"
#include "toolkit/Errors.h"
#include "toolkit/MetafilePlayer.h"
#include "toolkit/Picture.h"

using namespace test_files;

namespace {

constexpr int kSide = 120;
constexpr uint32_t kRedRef = 0x0000FF;
constexpr TColor kRed = MakeColor(255, 0, 0);

// Brush 1 red (solid or cross-hatched), the null pen.
EmfBuilder Start(bool hatched = false) {
    EmfBuilder emf;
    emf.Record(39, {1, hatched ? 2 : 0, kRedRef, 4}).Select(1).Select(0x80000008);
    return emf;
}

std::vector<uint8_t> Build(const EmfBuilder& emf) { return emf.Build(Hundredths(kSide), Hundredths(kSide)); }

std::unique_ptr<TBitmap> Drawn(const std::vector<uint8_t>& bytes) {
    auto picture = std::make_unique<TBitmap>(kSide, kSide, TPixelFormat::Bit24);
    PlayMetafile(bytes, *picture, {0, 0, kSide, kSide});
    return picture;
}

// Where two pictures differ, empty when they agree.
std::string Differences(const TBitmap& a, const TBitmap& b) {
    int count = 0;
    std::string where;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.PixelColor(x, y) != b.PixelColor(x, y) && count++ < 6)
                where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return count ? std::to_string(count) + " pixels differ:" + where : "";
}

// Polygon parameters (bounds, count, 32-bit points).
std::vector<uint8_t> PolygonParams(const std::vector<std::pair<int, int>>& points) {
    std::vector<uint8_t> params;
    for (int64_t v : std::initializer_list<int64_t>{0, 0, kSide, kSide, int64_t(points.size())}) Put32(params, v);
    for (const auto& [x, y] : points) {
        Put32(params, x);
        Put32(params, y);
    }
    return params;
}

// The square 20..100 by its corners, or by every one of its points a unit apart.
std::vector<std::pair<int, int>> Square(bool everyPoint) {
    const int step = everyPoint ? 1 : 80;
    std::vector<std::pair<int, int>> points;
    for (int x = 20; x < 100; x += step) points.emplace_back(x, 20);
    for (int y = 20; y < 100; y += step) points.emplace_back(100, y);
    for (int x = 100; x > 20; x -= step) points.emplace_back(x, 100);
    for (int y = 100; y > 20; y -= step) points.emplace_back(20, y);
    return points;
}

// A star of n vertices each joined to one nearly opposite: its edges cross each other everywhere.
std::vector<std::pair<int, int>> Star(int n) {
    std::vector<std::pair<int, int>> points;
    const int step = n / 2 - 1;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * ((int64_t{i} * step) % n) / n;
        points.emplace_back(static_cast<int>(60 + 55 * std::cos(angle)), static_cast<int>(60 + 55 * std::sin(angle)));
    }
    return points;
}

// Region data: header (its size, type, count, size of the rectangles, bounds), the rectangles.
std::vector<uint8_t> Region(const std::vector<std::array<int, 4>>& rects) {
    std::vector<uint8_t> data;
    for (int64_t v : std::initializer_list<int64_t>{32, 1, int64_t(rects.size()), int64_t(16 * rects.size()), 0, 0, kSide, kSide}) Put32(data, v);
    for (const auto& r : rects)
        for (int v : r) Put32(data, v);
    return data;
}

// Pixels (x, y) with both even, as 1 x 1 rectangles, in the square 20..100.
std::vector<std::array<int, 4>> EvenPixels() {
    std::vector<std::array<int, 4>> rects;
    for (int y = 20; y < 100; y += 2)
        for (int x = 20; x < 100; x += 2) rects.push_back({x, y, x + 1, y + 1});
    return rects;
}

void ExpectEvenPixels(const TBitmap& picture) {
    for (int y = 18; y < 102; ++y)
        for (int x = 18; x < 102; ++x) {
            const bool in = x >= 20 && x < 100 && y >= 20 && y < 100 && x % 2 == 0 && y % 2 == 0;
            ASSERT_EQ(picture.PixelColor(x, y), in ? kRed : kWhite) << x << "," << y;
        }
}

// Shapes with more edges than QPainter is given go through the scan converter's region: drawn
// with every brush, and outlined by a wide pen, the same as the same shape of four corners, which
// takes the usual way.
TEST(MetafileLargeShapes, FillsOfManyEdgesDrawAsTheirFewCornersDo) {
    for (const bool hatched : {false, true}) {
        SCOPED_TRACE(hatched ? "hatched" : "solid");
        const auto corners = Drawn(Build(Start(hatched).Raw(3, PolygonParams(Square(false)))));
        const auto points = Drawn(Build(Start(hatched).Raw(3, PolygonParams(Square(true)))));
        EXPECT_EQ(corners->PixelColor(hatched ? 60 : 50, 50), kRed);
        EXPECT_EQ(Differences(*corners, *points), "");
        // The same square as a path filled, and as a clip path under a fill of the whole picture.
        const auto path = Drawn(Build(Start(hatched).Record(59, {}).Raw(3, PolygonParams(Square(true))).Record(60, {})
                                          .Record(62, {0, 0, kSide, kSide})));
        EXPECT_EQ(Differences(*corners, *path), "");
        const auto clip = Drawn(Build(Start(hatched).Record(59, {}).Raw(3, PolygonParams(Square(true))).Record(60, {})
                                          .Record(67, {5}).Record(43, {-1, -1, kSide + 1, kSide + 1})));
        EXPECT_EQ(Differences(*corners, *clip), "");
    }
    // Outlined by a pen five units wide.
    const auto outlined = [](bool everyPoint) {
        return Drawn(Build(Start().Pen(2, 0, 5, 0xFF0000).Select(2).Raw(3, PolygonParams(Square(everyPoint)))));
    };
    const auto corners = outlined(false);
    EXPECT_EQ(corners->PixelColor(20, 60), MakeColor(0, 0, 255));
    EXPECT_EQ(Differences(*corners, *outlined(true)), "");
}

// Regions of many rectangles, as a clip and filled: exactly the rectangles' pixels.
TEST(MetafileLargeShapes, RegionsOfManyRectanglesCoverExactlyThem) {
    const std::vector<uint8_t> region = Region(EvenPixels());
    std::vector<uint8_t> clip;
    for (int64_t v : std::initializer_list<int64_t>{int64_t(region.size()), 5}) Put32(clip, v);
    clip.insert(clip.end(), region.begin(), region.end());
    ExpectEvenPixels(*Drawn(Build(Start().Raw(75, clip).Record(43, {-1, -1, kSide + 1, kSide + 1}))));

    std::vector<uint8_t> fill;
    for (int64_t v : std::initializer_list<int64_t>{0, 0, kSide, kSide, int64_t(region.size()), 1}) Put32(fill, v);
    fill.insert(fill.end(), region.begin(), region.end());
    ExpectEvenPixels(*Drawn(Build(Start().Raw(71, fill))));
}

// ---- Reading files ----

// TMetafile keeps the header and records up to the end record: what follows is never read, and a
// record claiming more than is there is kept cut short for the player to report.
TEST(MetafileFiles, AMetafileKeepsItsRecordsOnly) {
    const std::vector<uint8_t> emf = Build(Start().Record(43, {20, 20, 100, 100}));
    const std::vector<uint8_t> wmf = WmfBuilder().SolidBrush(kRedRef).Select(0).Build(0, 0, 100, 100, 96);
    for (const auto& file : {emf, wmf}) {
        TMemoryStream stream;
        stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
        const std::vector<uint8_t> padding(100000, 0xEE);
        stream.WriteBuffer(padding.data(), static_cast<int64_t>(padding.size()));
        stream.SetPosition(0);
        TMetafile metafile;
        metafile.LoadFromStream(stream);
        EXPECT_EQ(metafile.Records(), file);
        EXPECT_GT(metafile.Width(), 0);
    }
    // The last record claims 4 GB.
    std::vector<uint8_t> cut = emf;
    cut[cut.size() - 16] = 0xFC;
    cut[cut.size() - 15] = 0xFF;
    cut[cut.size() - 14] = 0xFF;
    cut[cut.size() - 13] = 0xFC;
    TMemoryStream stream;
    stream.WriteBuffer(cut.data(), static_cast<int64_t>(cut.size()));
    stream.SetPosition(0);
    TMetafile metafile;
    metafile.LoadFromStream(stream);
    EXPECT_EQ(metafile.Records(), cut);
    TBitmap picture(kSide, kSide, TPixelFormat::Bit24);
    EXPECT_THROW(PlayMetafile(metafile.Records(), picture, {0, 0, kSide, kSide}), EMetafileDamaged);
}

// A metafile declaring more pixels than any picture may have is refused before anyone allocates
// its picture; the most allowed is accepted.
TEST(MetafileFiles, AMetafileBeyondThePictureLimitIsRefusedWhenRead) {
    for (const int side : {16384, 16385}) {
        const std::vector<uint8_t> bytes = EmfBuilder().Build(Hundredths(side), Hundredths(side));
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        TMetafile metafile;
        if (side == 16384) {
            metafile.LoadFromStream(stream);
            EXPECT_EQ(metafile.Width(), side);
        } else {
            EXPECT_THROW(metafile.LoadFromStream(stream), EOutOfMemory);
        }
    }
}

// A file of a small drawing followed by a gigabyte of sparse padding draws from its mapping.
TEST(MetafileFiles, PaddingAfterTheDrawingIsNeverRead) {
    TempDir dir;
    const std::string path = dir.File("padded.emf");
    WriteBytes(path, Build(Start().Record(43, {20, 20, 100, 100})));
    std::filesystem::resize_file(path, uint64_t{1} << 30);
    TBitmap picture;
    LoadPicture(path, picture);
    EXPECT_EQ(picture.PixelColor(50, 50), kRed);
}

// ---- Interruption ----

// Installs a check for the scope of the test.
class CheckInstalled {
public:
    explicit CheckInstalled(TInterruptionCheck check) { InstallInterruptionCheck(check); }
    ~CheckInstalled() { InstallInterruptionCheck(nullptr); }
};

int g_Checks = 0;
std::string g_TruncatedPath;

// Many small records: the records' reader asks between them.
std::vector<uint8_t> ManyRecords() {
    EmfBuilder emf = Start();
    for (int i = 0; i < 3000; ++i) emf.Record(43, {i % 100, 10, i % 100 + 5, 15});
    return Build(emf);
}

TEST(MetafileInterruption, LongPlayingStopsWithTheRunsAbort) {
    const CheckInstalled installed([] {
        ++g_Checks;
        Abort();
    });
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        {"many records", ManyRecords()},
        {"one polygon of many edges", Build(Start().Raw(3, PolygonParams(Star(200001))))},
        {"one hatched polygon of many edges", Build(Start(true).Raw(3, PolygonParams(Star(200001))))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        g_Checks = 0;
        TBitmap picture(kSide, kSide, TPixelFormat::Bit24);
        EXPECT_THROW(PlayMetafile(c.Bytes, picture, {0, 0, kSide, kSide}), EAbort);
        EXPECT_EQ(g_Checks, 1);
    }
    // Without a check nothing stops.
    InstallInterruptionCheck(nullptr);
    TBitmap picture(kSide, kSide, TPixelFormat::Bit24);
    PlayMetafile(ManyRecords(), picture, {0, 0, kSide, kSide});
}

// A file cut short by another program while it plays fails as a changed file, not as damage and
// not by the bus error of reading past its new end.
TEST(MetafileFiles, AFileCutShortWhileItPlaysFailsAsChanged) {
    TempDir dir;
    g_TruncatedPath = dir.File("cut.emf");
    WriteBytes(g_TruncatedPath, ManyRecords());
    const CheckInstalled installed([] {
        if (std::filesystem::file_size(g_TruncatedPath) > 200) std::filesystem::resize_file(g_TruncatedPath, 200);
    });
    TBitmap picture;
    try {
        LoadPicture(g_TruncatedPath, picture);
        ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
        EXPECT_EQ(std::string(e.what()), FileChangedText(g_TruncatedPath));
    }
}

}  // namespace
