// Picture loading, fitting and PNG coding against Qt doing the same work: a 1920 x 1080 picture
// resized with smooth scaling, PNG and JPEG files of that size read into a picture, and the
// picture reduced to the halftone palette (as a frame split from a GIF) coded as PNG, with the
// bytes written as a counter.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/Bitmap.h"
#include "toolkit/Export.h"
#include "toolkit/Picture.h"
#include "toolkit/QtBridge.h"
#include "toolkit/Resize.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Smooth gradients with a little noise, compressing roughly the way a photograph does.
QImage Photograph() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int noise = static_cast<int>(random() % 9) - 4;
            row[x] = qRgb(std::clamp(x * 255 / kWidth + noise, 0, 255), std::clamp(y * 255 / kHeight + noise, 0, 255),
                          std::clamp(((x + y) / 7) % 256 + noise, 0, 255));
        }
    }
    return image;
}

const QImage& SourceImage() {
    static const QImage image = Photograph();
    return image;
}

const TBitmap& SourceBitmap() {
    static const TBitmap* bitmap = [] {
        auto* result = new TBitmap;
        BitmapFromImage(SourceImage(), *result);
        return result;
    }();
    return *bitmap;
}

// The picture through the halftone palette and back: a GIF frame's few colours in 24 bits.
const TBitmap& HalftoneBitmap() {
    static const TBitmap* bitmap = [] {
        auto* result = new TBitmap;
        result->Assign(SourceBitmap());
        result->SetPixelFormat(TPixelFormat::Bit8);
        result->SetPixelFormat(TPixelFormat::Bit24);
        return result;
    }();
    return *bitmap;
}

// The files are written once, into a folder removed at exit.
struct Files {
    std::filesystem::path Folder;
    std::string Png;
    std::string Jpeg;
    Files() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictamber-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        Folder = pattern;
        Png = (Folder / "picture.png").string();
        Jpeg = (Folder / "picture.jpg").string();
        QImageWriter png(QString::fromStdString(Png), "png");
        QImageWriter jpeg(QString::fromStdString(Jpeg), "jpeg");
        jpeg.setQuality(90);
        if (!png.write(SourceImage()) || !jpeg.write(SourceImage())) std::abort();
    }
    ~Files() {
        std::error_code error;
        std::filesystem::remove_all(Folder, error);
    }
};

const Files& BenchFiles() {
    static const Files files;
    return files;
}

void BM_ResizeToFit(benchmark::State& state, int width, int height) {
    TBitmap picture;
    for (auto _ : state) {
        state.PauseTiming();
        picture.Assign(SourceBitmap());
        state.ResumeTiming();
        ResizeToFit(picture, width, height);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
}

void BM_ResizeToFitPeer(benchmark::State& state, int width, int height) {
    const QImage& source = SourceImage();
    for (auto _ : state) {
        const QImage scaled = source.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

void BM_LoadPicture(benchmark::State& state, bool png) {
    const std::string& path = png ? BenchFiles().Png : BenchFiles().Jpeg;
    TBitmap picture;
    for (auto _ : state) {
        LoadPicture(path, picture, TPixelFormat::Bit24);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
}

void BM_LoadPicturePeer(benchmark::State& state, bool png) {
    const QString path = QString::fromStdString(png ? BenchFiles().Png : BenchFiles().Jpeg);
    for (auto _ : state) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) state.SkipWithError("Qt could not read the picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_EncodePng(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) bytes = EncodePng(HalftoneBitmap(), false, kWhite).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Qt's PNG writer with its defaults: libpng's row filters and zlib's level 6.
void BM_EncodePngPeer(benchmark::State& state) {
    const QImage image = ImageFromBitmap(HalftoneBitmap()).convertToFormat(QImage::Format_RGB888);
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "png")) state.SkipWithError("Qt could not write the picture");
        bytes = buffer.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_EncodePng)->Name("BM_EncodePng/halftone1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngPeer)->Name("BM_EncodePngPeer/halftone1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResizeToFit, 1280x720, 1280, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResizeToFitPeer, 1280x720, 1280, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResizeToFit, 640x360, 640, 360)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResizeToFitPeer, 640x360, 640, 360)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, png, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicturePeer, png, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, jpeg, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicturePeer, jpeg, false)->Unit(benchmark::kMillisecond);
