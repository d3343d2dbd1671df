// Playing a 10 MB EMF of many small records (brush changes, rectangles, ellipses, polygons and
// lines, with a one-pixel black pen) onto a 1000 x 1000 picture, against QPainter drawing the same
// shapes with the same pen from a list made beforehand. The player writes such shapes into the
// pixels itself, on the pixels QPainter chooses for them (metafile/MetafileRaster.h), so the peer is
// the same picture drawn the usual way: the ratio is reading the records and keeping the drawing
// state plus our own drawing, against QPainter's drawing alone. Goal: well under a second, about a
// fifth of the peer.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "metafile/MetafileBuilder.h"
#include "toolkit/MetafilePlayer.h"

namespace {

using namespace test_files;

constexpr int kSide = 1000;
constexpr size_t kTargetBytes = 10u << 20;
constexpr int kBrushes = 8;

struct Cell {
    int Brush;
    QRect Box;
    QPoint Points[6];
};

std::vector<Cell> Cells() {
    std::mt19937 random(11);
    std::vector<Cell> cells;
    // About 150 bytes of records a cell.
    for (size_t bytes = 0; bytes < kTargetBytes; bytes += 152) {
        Cell cell;
        cell.Brush = static_cast<int>(random() % kBrushes);
        const int x = static_cast<int>(random() % (kSide - 40));
        const int y = static_cast<int>(random() % (kSide - 40));
        cell.Box = QRect(x, y, 10 + static_cast<int>(random() % 30), 10 + static_cast<int>(random() % 30));
        for (QPoint& p : cell.Points) p = QPoint(x + static_cast<int>(random() % 40), y + static_cast<int>(random() % 40));
        cells.push_back(cell);
    }
    return cells;
}

uint32_t BrushColour(int i) { return static_cast<uint32_t>(0x203040 + i * 0x1A2B1C) & 0xFFFFFF; }

std::vector<uint8_t> Emf(const std::vector<Cell>& cells) {
    EmfBuilder emf;
    for (int i = 0; i < kBrushes; ++i) emf.SolidBrush(1 + i, BrushColour(i));
    emf.Pen(kBrushes + 1, 0, 1, 0x000000).Select(kBrushes + 1);
    for (const Cell& c : cells) {
        emf.Select(1 + c.Brush);
        emf.Record(43, {c.Box.left(), c.Box.top(), c.Box.right() + 1, c.Box.bottom() + 1});
        emf.Record(42, {c.Box.left() + 5, c.Box.top() + 5, c.Box.right() + 6, c.Box.bottom() + 6});
        std::vector<uint8_t> polygon;
        for (int v : {0, 0, 0, 0, 6}) Put32(polygon, v);
        for (const QPoint& p : c.Points) {
            Put16(polygon, p.x());
            Put16(polygon, p.y());
        }
        emf.Raw(86, polygon);
        emf.Record(27, {c.Points[0].x(), c.Points[0].y()}).Record(54, {c.Points[5].x(), c.Points[5].y()});
    }
    return emf.Build(Hundredths(kSide), Hundredths(kSide));
}

const std::vector<Cell>& SharedCells() {
    static const std::vector<Cell> cells = Cells();
    return cells;
}

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_metafile";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(argc, argv);
}

void BM_DrawMetafile(benchmark::State& state) {
    EnsureApplication();
    const std::vector<uint8_t> bytes = Emf(SharedCells());
    TBitmap picture(kSide, kSide, TPixelFormat::Bit24);
    for (auto _ : state) PlayMetafile(bytes, picture, {0, 0, kSide, kSide});
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DrawMetafile)->Name("BM_DrawMetafile/emf10mb")->Unit(benchmark::kMillisecond);

void BM_DrawMetafilePeer(benchmark::State& state) {
    EnsureApplication();
    const std::vector<Cell>& cells = SharedCells();
    // The raster engine's fastest pixels, as the player uses.
    QImage target(kSide, kSide, QImage::Format_RGB32);
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setPen(QPen(Qt::black, 1));
        for (const Cell& c : cells) {
            const uint32_t colour = BrushColour(c.Brush);
            painter.setBrush(QColor(colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16));
            painter.drawRect(QRectF(c.Box.left(), c.Box.top(), c.Box.width(), c.Box.height()));
            painter.drawEllipse(QRectF(c.Box.left() + 5, c.Box.top() + 5, c.Box.width(), c.Box.height()));
            painter.drawPolygon(c.Points, 6, Qt::OddEvenFill);
            painter.drawLine(c.Points[0], c.Points[5]);
        }
    }
}
BENCHMARK(BM_DrawMetafilePeer)->Name("BM_DrawMetafilePeer/emf10mb")->Unit(benchmark::kMillisecond);

// A WMF filling a region of rows x 1000 one-pixel squares in a checkerboard over 2000 x rows pixels
// (a million at 1000 rows), against QPainter filling the same squares from a list made beforehand:
// the ratio is reading the region and turning it into bands of spans. Goal: time in proportion to
// the squares, a few times the peer's.
constexpr int kRegionWidth = 2000;

std::vector<QRect> Squares(int rows) {
    std::vector<QRect> squares;
    for (int y = 0; y < rows; ++y)
        for (int x = y % 2; x < kRegionWidth; x += 2) squares.emplace_back(x, y, 1, 1);
    return squares;
}

void BM_FillRegion(benchmark::State& state) {
    EnsureApplication();
    const int rows = static_cast<int>(state.range(0));
    std::vector<RegionScan> scans;
    for (int y = 0; y < rows; ++y) {
        RegionScan scan{y, y + 1, {}};
        for (int x = y % 2; x < kRegionWidth; x += 2) scan.Spans.emplace_back(x, x + 1);
        scans.push_back(std::move(scan));
    }
    const std::vector<uint8_t> bytes = WmfBuilder()
                                           .SolidBrush(0x0000FF)
                                           .Raw(0x06FF, WmfRegion(scans))
                                           .Record(0x0228, {1, 0})
                                           .Build(0, 0, kRegionWidth, rows, 96);
    TBitmap picture(kRegionWidth, rows, TPixelFormat::Bit24);
    for (auto _ : state) PlayMetafile(bytes, picture, {0, 0, kRegionWidth, rows});
    state.counters["rects"] = static_cast<double>(rows) * kRegionWidth / 2;
}
BENCHMARK(BM_FillRegion)->Name("BM_FillRegion/rows")->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FillRegionPeer(benchmark::State& state) {
    EnsureApplication();
    const int rows = static_cast<int>(state.range(0));
    const std::vector<QRect> squares = Squares(rows);
    QImage target(kRegionWidth, rows, QImage::Format_RGB32);
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawRects(squares.data(), static_cast<int>(squares.size()));
    }
    state.counters["rects"] = static_cast<double>(squares.size());
}
BENCHMARK(BM_FillRegionPeer)->Name("BM_FillRegionPeer/rows")->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
