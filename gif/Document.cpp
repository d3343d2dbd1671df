// The document: settings, versions, the logical screen, copies and palette queries.

#include <algorithm>

#include "colour/GIFException.h"
#include "colour/Palettes.h"
#include "gif/Extensions.h"
#include "gif/Percent.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Set once at static initialisation: a screen of 8 bits or fewer per pixel counts as a palette
// display. WantsDither reads this when AutoDither is set.
bool g_PaletteDisplay = ScreenColorDepth() < 9;


}  // namespace

bool PaletteDisplay() { return g_PaletteDisplay; }
// This overrides the detected value for later calls. Palette returns an already stored handle
// before it asks WantsDither, so a stored palette stays until SetPalette clears it.
void SetPaletteDisplay(bool value) { g_PaletteDisplay = value; }

// The "GIF" format stays registered for as long as the codec lives. Its factory makes an empty
// TGIFImage, and the destructor removes the registration.
TGIFCodec::TGIFCodec() {
    TPicture::RegisterFileFormat("GIF", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
}

TGIFCodec::~TGIFCodec() { TPicture::UnregisterFileFormat("GIF"); }

// The document is dereferenced here to own the global map, so it must not be null.
TGIFHeader::TGIFHeader(TGIFImage* document) : TGIFItem(document), m_GlobalMap(*document) {}

// A copy onto itself is skipped. Only the screen descriptor and the global map are copied; the
// owning document stays this header's own.
void TGIFHeader::CopyFrom(const TGIFHeader& other) {
    if (&other == this) return;
    m_Screen = other.m_Screen;
    m_GlobalMap.CopyFrom(other.m_GlobalMap);
}

void TGIFGlobalColorMap::ReportWarning(int severity, const std::string& text) const {
    m_Owner.ReportWarning(m_Owner.HeaderPart(), severity, text);
}

// Only frames whose active map is this global map are counted. Frames with a local map are
// skipped.
void TGIFGlobalColorMap::CountUse(TColorUseTable& counts) const {
    const TGIFImageList& frames = m_Owner.Frames();
    for (int f = 0; f < frames.ItemCount(); ++f) {
        const TGIFSubImage& frame = *frames.ItemAt(f);
        if (&frame.ActiveMap() != this) continue;
        frame.CountIndices(counts);
    }
}

// The transparent index goes through the same map as the pixels, so it still marks the same
// colour. For example, if map[5] is 2, a transparent index of 5 becomes 2.
void TGIFGlobalColorMap::RemapPixels(const TColorRemap& map) {
    TGIFImageList& frames = m_Owner.Frames();
    for (int f = 0; f < frames.ItemCount(); ++f) {
        TGIFSubImage& frame = *frames.ItemAt(f);
        if (&frame.ActiveMap() != this) continue;
        frame.RemapIndices(map);
        if (TGIFGraphicControlExtension* control = frame.ControlExt())
            control->Control().TransparentIndex = map[control->Control().TransparentIndex];
    }
}

// With no frames there are no uses to sort by, so nothing is sorted and false is returned.
bool TGIFGlobalColorMap::SortByUse() {
    if (m_Owner.Frames().ItemCount() == 0) return false;
    return SortEntriesByUse();
}

// The empty palette clears the stored handle, so the next Palette call builds a new one.
void TGIFGlobalColorMap::NotifyChanged() { m_Owner.SetPalette(TPalette()); }

TGIFImage::TGIFImage() : m_Header(this), m_Frames(this) {}

// Painters are stopped before the composite and the frames they draw from are released.
TGIFImage::~TGIFImage() {
    StopAllPainting();
    m_CachedBitmap.reset();
    m_Frames.Reset();
}

// The final SetPalette clears the stored palette handle. It drops the composite only if one still
// has a different palette.
void TGIFImage::Reset() {
    StopAllPainting();
    m_Frames.Reset();
    m_Header.GlobalMap().Reset();
    m_Header.Screen().ScreenWidth = 0;
    m_Header.Screen().ScreenHeight = 0;
    m_Header.BeforeWrite();
    SetPalette(TPalette());
}

// The composite no longer matches the frames, so it is dropped before listeners are told of the
// change.
int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    const int index = m_Frames.Append(std::move(frame));
    DropCachedBitmap();
    Changed();
    return index;
}

// The scan stops as soon as a frame needs V89a. An empty document gives Unknown.
GifVersion TGIFImage::RequiredVersion() const {
    GifVersion version = GifVersion::Unknown;
    for (int i = 0; i < m_Frames.ItemCount() && version != GifVersion::V89a; ++i)
        version = std::max(version, m_Frames.ItemAt(i)->RequiredVersion());
    return version;
}

int TGIFImage::BitDepth() const {
    int depth = m_Header.GlobalMap().BitDepth();
    for (int i = 0; i < m_Frames.ItemCount(); ++i) depth = std::max(depth, m_Frames.ItemAt(i)->BitDepth());
    return depth;
}

// For example, a depth of 8 bits gives 7.
int TGIFImage::ResolutionBits() const { return BitDepth() - 1; }

TColor TGIFImage::BackgroundColorValue() const { return m_Header.GlobalMap().ColorAt(m_Header.Screen().BackgroundIndex); }

// The Dither flag is required. With AutoDither also set, dithering happens only on a palette
// display, so Dither|AutoDither on a 24-bit screen gives false.
bool TGIFImage::WantsDither() const {
    return (DrawFlags & DrawFlags::Dither) != 0 && ((DrawFlags & DrawFlags::AutoDither) == 0 || PaletteDisplay());
}

// Every frame must fit inside the new width: a frame at Left 10 with Width 20 needs at least 30.
// The clamp comes after this check.
void TGIFImage::SetWidth(int width) {
    for (int i = 0; i < m_Frames.ItemCount(); ++i) {
        const TGIFSubImage& frame = *m_Frames.ItemAt(i);
        if (frame.Left() + frame.Width() > width) throw GIFException("Image width too small for contained frames");
    }
    // A screen holds at most 65535 columns; wrapping around would shrink it below its frames.
    width = std::min(width, 65535);
    if (width == Width()) return;
    m_Header.Screen().ScreenWidth = static_cast<uint16_t>(width);
    DropCachedBitmap();
    Changed();
}

void TGIFImage::SetHeight(int height) {
    for (int i = 0; i < m_Frames.ItemCount(); ++i) {
        const TGIFSubImage& frame = *m_Frames.ItemAt(i);
        if (frame.Top() + frame.Height() > height) throw GIFException("Image height too small for contained frames");
    }
    height = std::min(height, 65535);
    if (height == Height()) return;
    m_Header.Screen().ScreenHeight = static_cast<uint16_t>(height);
    DropCachedBitmap();
    Changed();
}

// A nested Palette call, made while one is still being computed, throws instead of recursing. The
// guard clears the flag on every exit, including throws. Sources are tried in this order: the
// composite's palette, the stored handle, the dither cube, then the global map. The first frame's
// palette is used, unstored, only when the global map is empty.
TPalette TGIFImage::Palette() const {
    if (m_InPaletteQuery) throw GIFException("No global or local color table defined");
    m_InPaletteQuery = true;
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{m_InPaletteQuery};
    if (m_CachedBitmap && m_CachedBitmap->Palette()) return m_CachedBitmap->Palette();
    if (m_PaletteHandle) return m_PaletteHandle;
    if (WantsDither()) return m_PaletteHandle = MakeCubePalette();
    if (m_Header.GlobalMap().EntryCount() == 0)
        return m_Frames.ItemCount() > 0 ? m_Frames.ItemAt(0)->FramePalette() : TPalette();
    return m_PaletteHandle = m_Header.GlobalMap().MakePalette();
}

// The composite is dropped, and the palette marked modified, only when a composite exists with a
// different palette.
void TGIFImage::SetPalette(const TPalette& palette) {
    if (palette == m_PaletteHandle) return;
    m_PaletteHandle = palette;
    if (m_CachedBitmap && !(m_CachedBitmap->Palette() == palette)) {
        DropCachedBitmap();
        SetPaletteModified(true);
        Changed();
    }
}

// By the time a frame fails with EConvertError, Reset has already emptied this document. The base
// Assign then runs on an empty document.
void TGIFImage::Assign(const TPersistent& source) {
    if (const auto* document = dynamic_cast<const TGIFImage*>(&source)) {
        CopyFrom(*document);
        return;
    }
    // Any other graphic becomes the one frame of this document.
    Reset();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->CopyFrom(source);
    } catch (const EConvertError&) {
        // The frame cannot take this kind of object; perhaps the source knows how to assign itself.
        frame.reset();
        TGraphic::Assign(source);
        return;
    }
    AddFrame(std::move(frame));
}

// Finish runs on every exit, including exceptions. It reports Ending with 100 only when every
// frame was copied (otherwise 0), then drops both handlers.
void TGIFImage::CopyFrom(const TGIFImage& source) {
    if (&source == this) return;
    Reset();
    // The copy reports through the source's handlers while it runs, and keeps none afterwards.
    OnProgress = source.OnProgress;
    WarningHandler = source.WarningHandler;
    struct Finish {
        TGIFImage& Copy;
        bool Done = false;
        ~Finish() {
            Copy.Progress(Copy, TProgressStage::Ending, Done ? 100 : 0, false, {}, "Copying...");
            Copy.OnProgress = nullptr;
            Copy.WarningHandler = nullptr;
        }
    } finish{*this};
    Progress(*this, TProgressStage::Starting, 0, false, {}, "Copying...");
    m_Header.CopyFrom(source.m_Header);
    PainterPriority = source.PainterPriority;
    BackdropColor = source.BackdropColor;
    DrawFlags = source.DrawFlags;
    Reduction = source.Reduction;
    Dithering = source.Dithering;
    PinnedFrame = source.PinnedFrame;
    StartPaintHandler = source.StartPaintHandler;
    FramePaintHandler = source.FramePaintHandler;
    AfterPaintHandler = source.AfterPaintHandler;
    LoopHandler = source.LoopHandler;
    EndPaintHandler = source.EndPaintHandler;
    const int count = source.m_Frames.ItemCount();
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->CopyFrom(*source.m_Frames.ItemAt(i));
        m_Frames.Append(std::move(frame));
        DropCachedBitmap();
        Changed();
        Progress(*this, TProgressStage::Running, RoundedPercent(i + 1, count), false, {}, "Copying...");
    }
    finish.Done = true;
}

// Both the bitmap and the GIF stream are built before data is assigned, so a failure part way
// leaves data as it was. An empty document leaves data untouched.
void TGIFImage::SaveToClipboardFormat(TClipboardData& data) {
    if (Empty()) return;
    TClipboardData made;
    made.Bitmap = std::make_unique<TBitmap>();
    AssignTo(*made.Bitmap);
    TMemoryStream stream;
    SaveToStream(stream);
    made.GifStream.resize(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.Read(made.GifStream.data(), stream.Size());
    data = std::move(made);
}

// A bitmap format without a bitmap falls through to the unsupported-format error.
void TGIFImage::LoadFromClipboardFormat(const std::string& format, const TClipboardData& data) {
    if (format == kGifClipboardFormat) {
        TMemoryStream stream;
        stream.Write(data.GifStream.data(), static_cast<int64_t>(data.GifStream.size()));
        stream.SetPosition(0);
        LoadFromStream(stream);
    } else if (format == kBitmapClipboardFormat && data.Bitmap) {
        // The import may convert its source in place, so it gets a copy.
        TBitmap bitmap;
        bitmap.Assign(*data.Bitmap);
        Assign(bitmap);
    } else {
        throw GIFException("Unsupported clipboard format");
    }
}

// Without a handler, warnings are dropped.
void TGIFImage::ReportWarning(TObject& sender, int severity, const std::string& text) {
    if (WarningHandler) WarningHandler(sender, severity, text);
}

// The composite is made lazily with the document's palette and screen size. Its change
// notifications are forwarded to this document's Changed. An existing composite is returned as it
// is.
TBitmap& TGIFImage::NewCachedBitmap() {
    if (!m_CachedBitmap) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->OnChange = [this](TObject& sender) { Changed(sender); };
        bitmap->SetPalette(Palette());
        bitmap->SetSize(Width(), Height());
        m_CachedBitmap = std::move(bitmap);
    }
    return *m_CachedBitmap;
}

// The lock is held only while the active painter is stopped, not while the bitmap is released.
void TGIFImage::DropCachedBitmap() {
    {
        // Stopped painters paint nothing more, so the composite can go at once.
        std::lock_guard lock(m_PainterLock);
        if (m_ActivePainter) m_ActivePainter->StopPainter();
    }
    m_CachedBitmap.reset();
}
