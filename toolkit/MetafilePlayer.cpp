#include "toolkit/MetafilePlayer.h"

#include "platform/Canvas.h"
#include "platform/Metafile.h"
#include "platform/MetafileRecords.h"
#include "toolkit/MetafileCanvas.h"
#include "toolkit/QtBridge.h"

namespace {

void DrawThroughPlayer(const TMetafile& metafile, TCanvas& canvas, const TRect& rect) {
    PlayMetafile(metafile.Records(), canvas.Bitmap(), rect);
}

}  // namespace

void PlayMetafile(std::span<const uint8_t> bytes, TBitmap& picture, const TRect& rect) {
    const auto header = ReadMetafileHeader(bytes);
    if (!header) MetafileDamaged("the header is not that of a WMF or EMF file");
    if (picture.PixelFormat() != TPixelFormat::Bit24) picture.SetPixelFormat(TPixelFormat::Bit24);
    if (picture.Empty() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    QImage target = WrapBitmap(picture);
    // Font sizes are in pixels; the resolution only has to be the one the sizes assume.
    target.setDotsPerMeterX(3780);
    target.setDotsPerMeterY(3780);
    metafile_player::MetafileCanvas canvas(
        target, *header, QRectF(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top));
    if (header->Kind == TMetafileKind::Wmf) metafile_player::PlayWmf(bytes, *header, canvas);
    else metafile_player::PlayEmf(bytes, *header, canvas);
}

void InstallMetafilePlayer() { TMetafile::InstallPlayer(&DrawThroughPlayer); }
