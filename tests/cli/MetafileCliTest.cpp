// `pictamber-cli convert` with WMF and EMF files in the frame list and as the picture watermark,
// the written GIF read back by giflib.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <gif_lib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/RunCli.h"
#include "metafile/MetafileBuilder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::RunCli;
using namespace test_files;

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

class MetafileCli : public test_support::TempFolderTest {
protected:
    std::string Out() const { return File("out.gif"); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
        return File(name);
    }

    std::string Png(const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(Qt::white);
        EXPECT_TRUE(image.save(QString::fromStdString(File(name)), "PNG"));
        return File(name);
    }

    Outcome Convert(std::vector<std::string> args) {
        args.insert(args.begin(), "convert");
        return RunCli(args);
    }

    Gif Read() {
        int error = 0;
        Gif gif(DGifOpenFileName(Out().c_str(), &error));
        if (gif && DGifSlurp(gif.get()) != GIF_OK) gif.reset();
        return gif;
    }

};

// The colour of pixel (x, y) of frame i.
QColor PixelOf(GifFileType* gif, int i, int x, int y) {
    const SavedImage& image = gif->SavedImages[i];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const int index = image.RasterBits[y * image.ImageDesc.Width + x];
    const GifColorType& c = map->Colors[index];
    return QColor(c.Red, c.Green, c.Blue);
}

// A w x h EMF filling the rectangle (left, top, right, bottom) with red.
std::vector<uint8_t> RedEmf(int w, int h, int left, int top, int right, int bottom) {
    EmfBuilder emf;
    emf.SolidBrush(1, 0x0000FF).Select(1).Pen(2, 5, 0, 0).Select(2).Record(43, {left, top, right, bottom});
    return emf.Build(Hundredths(w), Hundredths(h));
}

TEST_F(MetafileCli, AListMixingMetafilesAndPngGivesOneFrameEachAtTheFirstPicturesSize) {
    const std::string emf = Write("drawing.emf", RedEmf(60, 40, 20, 10, 40, 30));
    WmfBuilder wmf;
    wmf.SolidBrush(0xFF0000).Select(0).Pen(5, 0, 0).Select(1).Record(0x041B, {20, 80, 0, 0});
    const std::string placeable = Write("drawing.wmf", wmf.Build(0, 0, 80, 20, 96));
    const Outcome run = Convert({"-o", Out(), "--no-optimize", emf, Png("white.png", 30, 30), placeable});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const Gif gif = Read();
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->ImageCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Width, 60) << i;
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Height, 40) << i;
    }
    // The EMF at its own size: red in the middle, white around it.
    EXPECT_EQ(PixelOf(gif.get(), 0, 30, 20), QColor(Qt::red));
    EXPECT_EQ(PixelOf(gif.get(), 0, 5, 5), QColor(Qt::white));
    // The 80 x 20 WMF, all blue, fitted into 60 x 40: a 60 x 15 band in the middle.
    EXPECT_EQ(PixelOf(gif.get(), 2, 30, 20), QColor(Qt::blue));
    EXPECT_EQ(PixelOf(gif.get(), 2, 30, 5), QColor(Qt::white));
}

// Text in a metafile needs fonts, which a command without a text mark had not set up: the run
// ended in an abort and left its temporary file.
TEST_F(MetafileCli, TextInAMetafileIsDrawnWithoutATextMark) {
    EmfBuilder emf;
    // No font selected: the default one draws "HHH" at (10, 10) in black.
    std::vector<uint8_t> text;
    for (int64_t v : {0, 0, 0, 0, 1, 0, 0, 10, 10, 3, 76, 0, 0, 0, 0, 0, 0}) Put32(text, v);
    for (char16_t c : std::u16string(u"HHH")) Put16(text, c);
    emf.Raw(84, text);
    const std::string picture = Write("text.emf", emf.Build(Hundredths(60), Hundredths(40)));
    const Outcome run = Convert({"-o", Out(), picture});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const Gif gif = Read();
    ASSERT_TRUE(gif);
    int dark = 0;
    for (int y = 0; y < gif->SHeight; ++y)
        for (int x = 0; x < gif->SWidth; ++x) dark += PixelOf(gif.get(), 0, x, y).lightness() < 128;
    EXPECT_GT(dark, 10);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator()), 2) << "a temporary file was left";
}

TEST_F(MetafileCli, AnEmfWorksAsThePictureWatermark) {
    const std::string mark = Write("mark.emf", RedEmf(10, 10, 0, 0, 10, 10));
    const Outcome run = Convert({"-o", Out(), "--mark", mark, "--mark-position", "center", Png("white.png", 40, 40)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const Gif gif = Read();
    ASSERT_TRUE(gif);
    EXPECT_EQ(PixelOf(gif.get(), 0, 20, 20), QColor(Qt::red));
    EXPECT_EQ(PixelOf(gif.get(), 0, 16, 16), QColor(Qt::red));
    EXPECT_EQ(PixelOf(gif.get(), 0, 10, 10), QColor(Qt::white));
}

TEST_F(MetafileCli, ADamagedMetafileStopsTheRunWithItsPathAndWritesNothing) {
    std::vector<uint8_t> bytes = RedEmf(20, 20, 0, 0, 10, 10);
    bytes[88 + 4] = 0xF0;  // the first record reaches past the end
    bytes[88 + 5] = 0xFF;
    const std::string damaged = Write("damaged.emf", bytes);
    const Outcome run = Convert({"-o", Out(), Png("white.png", 20, 20), damaged});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("Gdiplus Error: GenericError"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(damaged), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace
