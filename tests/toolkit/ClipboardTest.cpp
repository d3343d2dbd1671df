// Documents through the clipboard on the offscreen platform: the GIF stream under image/gif plus
// an image for other programs, and back.

#include <gtest/gtest.h>

// Ahead of Qt, whose "emit" macro would otherwise rewrite the builder's code.
#include "gif/GifBuilder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <vector>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Stream.h"
#include "toolkit/Clipboard.h"

namespace {

using test_support::Bytes;
using test_support::FramePlan;
using test_support::GifBuilder;

// SaveToStream leaves the position at the end, so the stream is rewound before its bytes are read
// out.
Bytes StreamOf(const TGIFImage& document) {
    TMemoryStream stream;
    document.SaveToStream(stream);
    Bytes bytes(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.Read(bytes.data(), stream.Size());
    return bytes;
}

// Rewinds after writing so that LoadFromStream reads from the first byte.
void Load(TGIFImage& document, const Bytes& bytes) {
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    document.LoadFromStream(stream);
}

TEST(Clipboard, DocumentRoundTrip) {
    TGIFImage document;
    // Two frames: the second, 1 by 1 at (2, 1), carries a delay of 7 hundredths that the paste
    // must keep.
    Load(document, GifBuilder()
                       .Screen(3, 2)
                       .GlobalTable({255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0})
                       .Loop(3)
                       .Control(0x05, 20, 2)
                       .Frame(FramePlan(2, 2, {0, 1, 2, 0}))
                       .Control(0x08, 7, 0)
                       .Frame(FramePlan(1, 1, {1}).At(2, 1))
                       .Build());
    // Puts the GIF stream on the clipboard, and an image alongside it.
    CopyToClipboard(document);

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QByteArray gif = mime->data(kGifMimeType);
    // The GIF data must be exactly the bytes SaveToStream writes.
    EXPECT_EQ(Bytes(gif.begin(), gif.end()), StreamOf(document));
    // Other programs get the first frame on the screen.
    ASSERT_TRUE(mime->hasImage());
    // The image is the first frame drawn at the screen size, 3 by 2, not at the frame's own size.
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_TRUE(ClipboardHasPicture());

    TGIFImage pasted;
    PasteFromClipboard(pasted);
    ASSERT_EQ(pasted.Frames().ItemCount(), 2);
    // The pasted document must save to the same bytes as the copied one.
    EXPECT_EQ(StreamOf(pasted), StreamOf(document));
    EXPECT_EQ(pasted.Frames().ItemAt(1)->ControlExt()->DelayHundredths(), 7);
}

TEST(Clipboard, AnImageAloneBecomesOneFrame) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    image.setPixel(1, 1, qRgb(0, 0, 0));
    // Only an image and no GIF data: the paste must build a one-frame document of the image's
    // size.
    QGuiApplication::clipboard()->setImage(image);
    TGIFImage document;
    PasteFromClipboard(document);
    ASSERT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_EQ(document.Width(), 3);
    TBitmap picture;
    // Assign draws the document into the bitmap so that its pixels can be compared.
    picture.Assign(document);
    EXPECT_EQ(picture.PixelColor(1, 1), MakeColor(0, 0, 0));
    EXPECT_EQ(picture.PixelColor(2, 0), MakeColor(255, 255, 255));
}

TEST(Clipboard, TextIsNoPictureAndAnEmptyDocumentLeavesTheClipboard) {
    QGuiApplication::clipboard()->setText("not a picture");
    EXPECT_FALSE(ClipboardHasPicture());
    TGIFImage document;
    try {
        // Text alone is expected to throw a GIFException with the unsupported-format message.
        PasteFromClipboard(document);
        FAIL() << "pasted text";
    } catch (const GIFException& failure) {
        EXPECT_STREQ(failure.what(), "Unsupported clipboard format");
    }
    // Copying an empty document must leave the clipboard's text where it was.
    CopyToClipboard(document);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "not a picture");
}

}  // namespace
