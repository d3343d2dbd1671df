/*
 * Moves a TGIFImage to and from a QClipboard. Copying stores the document's GIF stream under
 * kGifMimeType, plus a plain image when the document supplies a non-empty bitmap. Pasting prefers
 * that stream and falls back to any image. Every entry point first resolves which clipboard to
 * use.
 */
#include "toolkit/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <memory>

#include "colour/GIFException.h"
#include "toolkit/QtBridge.h"

namespace {

// Returns the given clipboard, else the application's clipboard, or null when no QGuiApplication
// exists.
QClipboard* Resolve(QClipboard* clipboard) {
    if (clipboard) return clipboard;
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

void CopyToClipboard(TGIFImage& document, QClipboard* clipboard) {
    TClipboardData data;
    document.SaveToClipboardFormat(data);
    // An empty stream means nothing to copy, so the clipboard is left untouched and nothing
    // throws.
    if (data.GifStream.empty()) return;
    clipboard = Resolve(clipboard);
    if (!clipboard) throw GIFException("Failed to store GIF on clipboard");
    auto mime = std::make_unique<QMimeData>();
    mime->setData(kGifMimeType, QByteArray(reinterpret_cast<const char*>(data.GifStream.data()),
                                           static_cast<qsizetype>(data.GifStream.size())));
    if (data.Bitmap && !data.Bitmap->Empty()) mime->setImageData(ImageFromBitmap(*data.Bitmap));
    // The clipboard takes ownership of the released MIME data.
    clipboard->setMimeData(mime.release());
    // Reading the data back detects a clipboard that refused it.
    const QMimeData* held = clipboard->mimeData();
    if (!held || !held->hasFormat(kGifMimeType)) throw GIFException("Failed to store GIF on clipboard");
}

bool ClipboardHasPicture(QClipboard* clipboard) {
    clipboard = Resolve(clipboard);
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    return mime && (mime->hasFormat(kGifMimeType) || mime->hasImage());
}

void PasteFromClipboard(TGIFImage& document, QClipboard* clipboard) {
    clipboard = Resolve(clipboard);
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    TClipboardData data;
    // The GIF stream is checked before the image, so data written by CopyToClipboard pastes from
    // its stream rather than its companion image.
    if (mime && mime->hasFormat(kGifMimeType)) {
        const QByteArray bytes = mime->data(kGifMimeType);
        data.GifStream.assign(bytes.begin(), bytes.end());
        document.LoadFromClipboardFormat(kGifClipboardFormat, data);
    } else if (mime && mime->hasImage()) {
        data.Bitmap = std::make_unique<TBitmap>();
        BitmapFromImage(qvariant_cast<QImage>(mime->imageData()), *data.Bitmap);
        document.LoadFromClipboardFormat(kBitmapClipboardFormat, data);
    } else {
        // An empty format name leaves the loader to reject the paste.
        document.LoadFromClipboardFormat("", data);
    }
}
