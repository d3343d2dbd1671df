#include "toolkit/MetafilePlayer.h"

#include "platform/Canvas.h"
#include "platform/Metafile.h"
#include "platform/MetafileRecords.h"
#include "metafile/MetafileCanvas.h"
#include "toolkit/PictureCodecs.h"
#include "toolkit/QtBridge.h"

namespace {

constexpr int64_t kWorkingCopyPixels = int64_t{1} << 24;

void DrawThroughPlayer(const TMetafile& metafile, TCanvas& canvas, const TRect& rect) {
    PlayMetafile(metafile.Records(), canvas.Bitmap(), rect);
}

}  // namespace

void PlayMetafile(std::span<const uint8_t> bytes, TBitmap& picture, const TRect& rect) {
    const auto header = ReadMetafileHeader(bytes);
    if (!header) MetafileDamaged("the header is not that of a WMF or EMF file");
    // Bitmap records may carry JPEG and PNG pictures for Qt's readers.
    picture_codecs::RaiseQtAllocationLimit();
    if (picture.PixelFormat() != TPixelFormat::Bit24) picture.SetPixelFormat(TPixelFormat::Bit24);
    if (picture.Empty() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    // The raster engine is three times as fast on 32-bit pixels as on 24-bit ones; pictures beyond
    // a working copy of 64 MB are drawn in place.
    const bool copied = int64_t{picture.Width()} * picture.Height() <= kWorkingCopyPixels;
    QImage target = copied ? ImageFromBitmap(picture) : WrapBitmap(picture);
    // Font sizes are in pixels; the resolution only has to be the one the sizes assume.
    target.setDotsPerMeterX(3780);
    target.setDotsPerMeterY(3780);
    const auto play = [&] {
        metafile_player::MetafileCanvas canvas(
            target, *header, QRectF(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top));
        if (header->Kind == TMetafileKind::Wmf) metafile_player::PlayWmf(bytes, *header, canvas);
        else metafile_player::PlayEmf(bytes, *header, canvas);
    };
    try {
        play();
    } catch (...) {
        // What was drawn before the damage stays.
        if (copied) BitmapFromImage(target, picture);
        throw;
    }
    if (copied) BitmapFromImage(target, picture);
}

void InstallMetafilePlayer() { TMetafile::InstallPlayer(&DrawThroughPlayer); }
