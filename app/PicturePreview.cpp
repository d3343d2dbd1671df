#include "app/PicturePreview.h"

#include <QFileInfo>
#include <QPixmap>

#include <algorithm>

#include "gif/Decoder.h"
#include "gif/GIFImage.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "toolkit/Picture.h"
#include "toolkit/QtBridge.h"

namespace {

// Still pictures larger than this are not decoded for the pane.
constexpr int64_t kMaxStillPixels = int64_t{40} * 1000 * 1000;
// Above this many screen pixels the animation is painted straight into the pane instead of a
// composite of the whole screen, and frames above it are not kept rendered between paints.
constexpr int64_t kCompositePixels = int64_t{1} << 24;

bool LooksLikeGif(const QString& path) { return QFileInfo(path).suffix().compare("gif", Qt::CaseInsensitive) == 0; }

}  // namespace

PicturePreview::PicturePreview(int side, bool repeatForever, QWidget* parent)
    : QLabel(parent), m_Side(side), m_RepeatForever(repeatForever), m_Canvas(side, side, TPixelFormat::Bit24) {
    setAlignment(Qt::AlignCenter);
}

PicturePreview::~PicturePreview() { Clear(); }

bool PicturePreview::Playing() const { return m_Document && m_Document->ActivePainter() != nullptr; }

void PicturePreview::StopReading() {
    if (m_Cancel) *m_Cancel = true;
    if (m_Reader.joinable()) m_Reader.join();
    m_Cancel.reset();
}

void PicturePreview::Clear() {
    ++m_Generation;
    StopReading();
    // Destroying the document ends its painter before anything it paints on goes.
    m_Document.reset();
    m_PaintedFrames = 0;
    setPixmap(QPixmap());
}

void PicturePreview::ShowFile(const QString& path) {
    Clear();
    if (!LooksLikeGif(path)) {
        ShowStill(path);
        return;
    }
    const uint64_t generation = m_Generation;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_Cancel = cancel;
    m_ReaderDone = false;
    m_Reader = std::thread([this, file = path.toStdString(), cancel, generation] {
        auto document = std::make_unique<TGIFImage>();
        // Every frame read reports progress: a cancelled reading ends there.
        document->OnProgress = [cancel](TObject&, TProgressStage, int, bool, const TRect&, const std::string&) {
            if (*cancel) throw EAbort();
        };
        bool read = true;
        try {
            document->LoadFromFile(file);
        } catch (...) {
            // A damaged file keeps the frames read before the damage; any other failure shows nothing.
            read = document->Frames().ItemCount() > 0 && !*cancel;
        }
        document->OnProgress = nullptr;
        if (!read) document.reset();
        // Handed to the pane on its own thread; dropped there when the pane has moved on or gone.
        QMetaObject::invokeMethod(
            this,
            [this, generation, doc = std::shared_ptr<TGIFImage>(std::move(document))] {
                if (doc) Play(doc, generation);
            },
            Qt::QueuedConnection);
        m_ReaderDone = true;
    });
}

void PicturePreview::ShowStill(const QString& path) {
    try {
        const std::string file = path.toStdString();
        const PictureSize size = ProbePictureSize(file);
        if (int64_t{size.Width} * size.Height > kMaxStillPixels) return;
        TBitmap picture;
        LoadPicture(file, picture, TPixelFormat::Bit24);
        const QImage image = ImageFromBitmap(picture);
        setPixmap(QPixmap::fromImage(image.width() > m_Side || image.height() > m_Side
                                         ? image.scaled(m_Side, m_Side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                         : image));
    } catch (...) {
        setPixmap(QPixmap());
    }
}

void PicturePreview::Play(std::shared_ptr<TGIFImage> document, uint64_t generation) {
    if (generation != m_Generation) return;
    StopReading();
    const int width = document->Width(), height = document->Height();
    if (width <= 0 || height <= 0) return;
    // Fitted into the pane, keeping the screen's shape; small pictures are not enlarged.
    const double scale = std::min({1.0, static_cast<double>(m_Side) / width, static_cast<double>(m_Side) / height});
    const int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));
    m_Area = Bounds((m_Side - w) / 2, (m_Side - h) / 2, w, h);
    m_Canvas.SetSize(0, 0);
    m_Canvas.SetSize(m_Side, m_Side);
    const QColor back = palette().color(QPalette::Window);
    m_Canvas.Canvas().FillRect(TRect{0, 0, m_Side, m_Side}, MakeColor(back.red(), back.green(), back.blue()));

    if (m_RepeatForever) document->DrawFlags |= DrawFlags::RepeatForever;
    uint64_t framePixels = 0;
    for (int i = 0; i < document->Frames().ItemCount(); ++i) framePixels += document->Frames().ItemAt(i)->PixelBytes();
    if (int64_t{width} * height > kCompositePixels) document->DrawFlags |= DrawFlags::PaintDirect;
    const bool dropRendered = framePixels > static_cast<uint64_t>(kCompositePixels);
    TGIFImage* doc = document.get();
    document->AfterPaintHandler = [this, doc, dropRendered](TGIFPainter& painter) {
        ++m_PaintedFrames;
        if (dropRendered && painter.ShownFrame >= 0 && painter.ShownFrame < doc->Frames().ItemCount())
            doc->Frames().ItemAt(painter.ShownFrame)->DropCachedBitmap();
        ScheduleRedraw();
    };
    m_Document = std::move(document);
    try {
        m_Document->Draw(m_Canvas.Canvas(), m_Area);
    } catch (...) {
        m_Document.reset();
        return;
    }
    Redraw();
}

void PicturePreview::ScheduleRedraw() {
    if (m_RedrawQueued) return;
    m_RedrawQueued = true;
    const uint64_t generation = m_Generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            m_RedrawQueued = false;
            if (generation == m_Generation) Redraw();
        },
        Qt::QueuedConnection);
}

void PicturePreview::Redraw() {
    if (!m_Document) return;
    // With a composite this copies its state; a painter that paints straight into the pane needs
    // nothing more, and drawing again after its last pass would start it over.
    if (!(m_Document->DrawFlags & DrawFlags::PaintDirect)) {
        try {
            m_Document->Draw(m_Canvas.Canvas(), m_Area);
        } catch (...) {
        }
    }
    setPixmap(QPixmap::fromImage(ImageFromBitmap(m_Canvas)));
}
