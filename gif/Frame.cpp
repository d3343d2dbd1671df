// Frames: placement on the logical screen, pixels, tables, copies and palettes.

#include <algorithm>
#include <cstring>
#include <new>

#include "colour/GIFException.h"
#include "colour/Palettes.h"
#include "gif/Extensions.h"
#include "gif/Interlace.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// a * b / c rounded to the nearest integer, ties to even; 0 for c = 0.
int RoundedScale(int64_t a, int64_t b, int64_t c) {
    // With n = 30 and c = 4, q = 7 and twiceRest = 4 equals c with q odd, so 7.5 becomes 8; n = 5
    // and c = 2 leave an even q of 2, so 2.5 stays 2.
    if (c == 0) return 0;
    const int64_t n = a * b;
    int64_t q = n / c;
    const int64_t twiceRest = 2 * (n % c);
    if (twiceRest > c || (twiceRest == c && (q & 1))) ++q;
    return static_cast<int>(q);
}

}  // namespace

TGIFSubImage::TGIFSubImage(TGIFImage* document)
    : TGIFItem(document), m_LocalMap(*this), m_ExtList(document) {}

TGIFSubImage::~TGIFSubImage() {
    // The extensions go first: a graphic control extension reaches back into this frame as it goes.
    m_ExtList.Reset();
    // The pointer is not owned; it is cleared once the extensions are destroyed.
    m_ControlExt = nullptr;
    ReleasePixels();
}

void TGIFSubImage::Reset() {
    m_ExtList.Reset();
    m_LocalMap.Reset();
    ReleasePixels();
    // Place's size-change path drops the cached pictures and the pixels; with a height of 0,
    // AllocPixels leaves the pixel count at 0.
    Place(Left(), Top(), Width(), 0);
    Place(Left(), Top(), 0, 0);
    m_HasTransparency = false;
    m_ControlExt = nullptr;
    // Called again because Place skips these when the frame was already 0 x 0.
    DropCachedBitmap();
    DropMask();
}

bool TGIFSubImage::IsEmpty() const { return m_PixelBytes == 0 || Width() == 0 || Height() == 0; }

// Only the count is set: with nothing held, every pixel reads as the fill 0 until MakeWhole
// allocates. The product fits 32 bits, since 65535 x 65535 = 4294836225.
void TGIFSubImage::AllocPixels() {
    ReleasePixels();
    // Zero pixels cost nothing until they are asked for.
    m_PixelBytes = static_cast<uint32_t>(Width()) * static_cast<uint32_t>(Height());
}

// Fill 0 and row order are restored, so a later AllocPixels reads as zeros.
void TGIFSubImage::ReleasePixels() {
    m_Pixels.reset();
    m_PixelBytes = 0;
    m_HeldBytes = 0;
    m_Fill = 0;
    m_DataOrder = false;
    // Only frames that keep codes get cache entries, through KeepCodes or Indices.
    if (m_Coded) {
        m_Coded.reset();
        // Another frame may come to live at this address.
        if (const TGIFImage* document = Document()) document->DecodedFrames().Forget(this);
    }
}

uint32_t TGIFSubImage::HeldBytes() const {
    return m_HeldBytes + (m_Coded ? static_cast<uint32_t>(m_Coded->Bytes.size()) : 0);
}

// ReleasePixels zeroes the count, so it is saved and restored; the decoded pixels put under this
// address let the next Indices skip decoding.
void TGIFSubImage::KeepCodes(std::shared_ptr<const CodedPixels> codes, std::shared_ptr<TDecodedPixels> decoded) {
    const uint32_t count = m_PixelBytes;
    ReleasePixels();
    m_PixelBytes = count;
    m_Coded = std::move(codes);
    if (TGIFImage* document = Document(); document && decoded) document->DecodedFrames().Put(this, std::move(decoded));
}

// TakeOver gives the cached pixels only when no view shares them; otherwise the codes are decoded
// again, so views still reading keep an unchanged copy while this frame changes its own buffer.
void TGIFSubImage::TakeBackPixels() {
    if (!m_Coded) return;
    const TGIFImage* document = Document();
    // Pixels decoded lately that nothing reads are taken as they are.
    std::shared_ptr<TDecodedPixels> decoded = document ? document->DecodedFrames().TakeOver(this) : nullptr;
    if (!decoded) decoded = DecodeCodes(*m_Coded, Width(), Height());
    const uint32_t count = m_PixelBytes;
    ReleasePixels();
    m_PixelBytes = count;
    m_Pixels = std::move(decoded->Bytes);
    m_HeldBytes = decoded->Held;
    m_Fill = decoded->Fill;
    m_DataOrder = decoded->DataOrder;
}

// The fill comes before deinterlacing because the missing pixels are the last ones in data order:
// a 10 x 4 frame holding 25 bytes with fill 3 grows to 40, bytes 25 to 39 set to 3. With no pixels
// at all nothing is allocated; a failed resize throws with the held pixels untouched.
void TGIFSubImage::MakeWhole() {
    TakeBackPixels();
    if (m_HeldBytes == m_PixelBytes && !m_DataOrder) return;
    if (m_HeldBytes < m_PixelBytes) {
        if (!ResizePixels(m_Pixels, m_PixelBytes)) throw EOutOfMemory();
        std::memset(m_Pixels.get() + m_HeldBytes, m_Fill, m_PixelBytes - m_HeldBytes);
        m_HeldBytes = m_PixelBytes;
    }
    if (m_DataOrder) Deinterlace(m_Pixels.get(), Width(), Height());
    m_DataOrder = false;
}

// Takes the pixels back from kept image data for good.
uint8_t* TGIFSubImage::Pixels() {
    MakeWhole();
    return m_Pixels.get();
}

// The view holds a share of the decoded pixels, so eviction from the cache cannot free them;
// without a document they are decoded for this view alone.
TFrameIndices TGIFSubImage::Indices() const {
    TFrameIndices view;
    view.m_Width = Width();
    view.m_Height = Height();
    if (m_Coded && m_PixelBytes != 0) {
        const auto decode = [this] { return DecodeCodes(*m_Coded, Width(), Height()); };
        const TGIFImage* document = Document();
        view.m_Decoded = document ? document->DecodedFrames().Get(this, decode) : decode();
        view.m_Pixels = view.m_Decoded->Bytes.get();
        view.m_Held = view.m_Decoded->Held;
        view.m_Fill = view.m_Decoded->Fill;
        view.m_DataOrder = view.m_Decoded->DataOrder;
        return view;
    }
    view.m_Pixels = m_Pixels.get();
    view.m_Held = m_HeldBytes;
    view.m_Fill = m_Fill;
    view.m_DataOrder = m_DataOrder;
    return view;
}

// Held pixels are read in place; kept codes are looked up in the cache, or decoded, on every call.
const uint8_t* TGIFSubImage::ReadRow(int row, uint8_t* scratch) const {
    if (!m_Coded) return ReadHeldRow(m_Pixels.get(), m_HeldBytes, m_Fill, m_DataOrder, Width(), Height(), row, scratch);
    // The view goes with this call: the row is copied out of it.
    const TFrameIndices view = Indices();
    const uint8_t* pixels = view.ReadRow(row, scratch);
    if (pixels != scratch) std::memcpy(scratch, pixels, static_cast<size_t>(Width()));
    return scratch;
}

// AllocPixels gives 0 for an area of 0, hence the second check.
void TGIFSubImage::RequirePixels() {
    if (m_PixelBytes == 0) AllocPixels();
    if (m_PixelBytes == 0) throw GIFException("Image is empty");
    MakeWhole();
}

// Checked first, so a bad row allocates nothing; row 3 of a 40-wide frame starts at byte 120.
uint8_t* TGIFSubImage::RowPointer(int row) {
    if (row < 0 || row >= Height()) throw GIFException("Invalid pixel coordinates");
    RequirePixels();
    return m_Pixels.get() + static_cast<size_t>(row) * static_cast<size_t>(Width());
}

uint8_t TGIFSubImage::PixelAt(int x, int y) {
    if (x < 0 || x >= Width() || y < 0 || y >= Height()) throw GIFException("Invalid pixel coordinates");
    // A frame without pixels yet gets its count and reads as the fill 0.
    if (m_PixelBytes == 0) AllocPixels();
    if (m_PixelBytes == 0) throw GIFException("Image is empty");
    // One pixel is read where it is held, without making the whole buffer.
    return Indices().At(x, y);
}

// Counting ignores order, so interlacing does not matter; a 40-pixel frame holding 25 with fill 3
// adds 15 to entry 3.
void TGIFSubImage::CountIndices(TColorUseTable& counts) const {
    const TFrameIndices view = Indices();
    const uint8_t* pixel = view.HeldPixels();
    const uint32_t held = view.HeldCount();
    for (uint32_t i = 0; i < held; ++i) ++counts[pixel[i]].Count;
    counts[view.Fill()].Count += m_PixelBytes - held;
}

// The fill counts only when some pixels are not held.
bool TGIFSubImage::UsesIndex(uint8_t index) const {
    const TFrameIndices view = Indices();
    const uint8_t* begin = view.HeldPixels();
    const uint8_t* end = begin + view.HeldCount();
    return std::find(begin, end, index) != end || (view.HeldCount() < m_PixelBytes && view.Fill() == index);
}

// Codes cannot be remapped in place, so the pixels are taken back; remapping the fill covers every
// pixel not held.
void TGIFSubImage::RemapIndices(const TColorRemap& map) {
    TakeBackPixels();
    uint8_t* pixel = m_Pixels.get();
    for (uint32_t i = 0; i < m_HeldBytes; ++i) pixel[i] = map[pixel[i]];
    m_Fill = map[m_Fill];
}

// Each value keeps its low 16 bits (70000 becomes 4464), and the size check compares those. A new
// size gives all-zero pixels; a screen edge of 0 grows silently, others warn, followed by one
// summary warning.
void TGIFSubImage::Place(int left, int top, int width, int height) {
    const bool sizeChanged = static_cast<uint16_t>(width) != m_Descriptor.FrameWidth ||
                             static_cast<uint16_t>(height) != m_Descriptor.FrameHeight;
    m_Descriptor.FrameLeft = static_cast<uint16_t>(left);
    m_Descriptor.FrameTop = static_cast<uint16_t>(top);
    m_Descriptor.FrameWidth = static_cast<uint16_t>(width);
    m_Descriptor.FrameHeight = static_cast<uint16_t>(height);
    if (sizeChanged) {
        DropCachedBitmap();
        DropMask();
        ReleasePixels();
        AllocPixels();
    }
    TGIFImage* document = Document();
    if (!document) return;
    // The logical screen only grows; it warns when it already had a size.
    bool warned = false;
    const int right = Left() + Width();
    const int bottom = Top() + Height();
    if (document->Width() < right) {
        if (document->Width() >= 1) {
            ReportWarning(WarningSeverity, "Image width too small for contained frames");
            warned = true;
        }
        document->SetWidth(right);
    }
    if (document->Height() < bottom) {
        if (document->Height() >= 1) {
            ReportWarning(WarningSeverity, "Image height too small for contained frames");
            warned = true;
        }
        document->SetHeight(bottom);
    }
    if (warned) ReportWarning(WarningSeverity, "Image exceeds Logical Screen size");
}

// On a 200 x 100 screen drawn into a 400 x 200 target at the origin, a frame at left 10 with width
// 50 spans 20 to 120.
TRect TGIFSubImage::ScaledArea(const TRect& target) const {
    const TGIFImage* document = Document();
    const int screenWidth = document ? document->Width() : 0;
    const int screenHeight = document ? document->Height() : 0;
    if (screenWidth == 0 || screenHeight == 0) return target;  // nothing to scale against
    return {target.Left + RoundedScale(Left(), target.Width(), screenWidth),
            target.Top + RoundedScale(Top(), target.Height(), screenHeight),
            target.Left + RoundedScale(Left() + Width(), target.Width(), screenWidth),
            target.Top + RoundedScale(Top() + Height(), target.Height(), screenHeight)};
}

TGIFColorMap& TGIFSubImage::ActiveMap() {
    return const_cast<TGIFColorMap&>(static_cast<const TGIFSubImage*>(this)->ActiveMap());
}

// With neither table filled, the empty local table is returned.
const TGIFColorMap& TGIFSubImage::ActiveMap() const {
    if (m_LocalMap.EntryCount() > 0) return m_LocalMap;
    const TGIFImage* document = Document();
    if (document && document->HeaderPart().GlobalMap().EntryCount() > 0) return document->HeaderPart().GlobalMap();
    return m_LocalMap;
}

// The loop stops once an extension needs 89a.
GifVersion TGIFSubImage::RequiredVersion() const {
    if (m_LocalMap.SortedByUse()) return GifVersion::V89a;
    GifVersion version = GifVersion::V87a;
    for (int i = 0; i < m_ExtList.ItemCount() && version != GifVersion::V89a; ++i)
        version = std::max(version, m_ExtList.ItemAt(i)->RequiredVersion());
    return version;
}

// Reset clears this frame, so a self-copy returns first; an empty source leaves it 0 x 0. The
// descriptor is copied as a record, bypassing Place's screen growth, and pixels go into malloc'd
// memory for the free-based deleter. Kept codes decode under the copy's own cache key.
void TGIFSubImage::CopyFrom(const TGIFSubImage& source) {
    if (&source == this) return;
    Reset();
    if (source.IsEmpty()) return;
    m_Descriptor = source.m_Descriptor;
    m_HasTransparency = source.m_HasTransparency;
    // The copy holds what the source holds; kept image data is shared, as it never changes.
    m_Coded = source.m_Coded;
    if (source.m_HeldBytes != 0) {
        m_Pixels.reset(static_cast<uint8_t*>(std::malloc(source.m_HeldBytes)));
        if (!m_Pixels) throw EOutOfMemory();
        std::memcpy(m_Pixels.get(), source.m_Pixels.get(), source.m_HeldBytes);
    }
    m_PixelBytes = source.m_PixelBytes;
    m_HeldBytes = source.m_HeldBytes;
    m_Fill = source.m_Fill;
    m_DataOrder = source.m_DataOrder;
    if (m_PixelBytes == 0) AllocPixels();
    m_LocalMap.CopyFrom(source.m_LocalMap);
    // Extensions are recreated exactly as writing and reading them back would: long lines split,
    // lines cut at a zero byte, application blocks refined by their identity.
    for (int i = 0; i < source.m_ExtList.ItemCount(); ++i) {
        TMemoryStream bytes;
        source.m_ExtList.ItemAt(i)->SaveToStream(bytes);
        // Skips the extension introducer so LookupClass reads the label, then rewinds so the new
        // extension loads the whole block.
        bytes.SetPosition(1);
        const TGIFExtensionClass* kind = TGIFExtension::LookupClass(bytes);
        if (!kind) throw GIFException("Unknown extension type");
        bytes.SetPosition(0);
        std::unique_ptr<TGIFExtension> copy = kind->Create(*this);
        copy->LoadFromStream(bytes);
        m_ExtList.Append(std::move(copy));
    }
    // The mask stays pending from Reset; the palette handle is rebuilt on request.
    if (source.m_CachedBitmap) NewCachedBitmap().Assign(*source.m_CachedBitmap);
}

TBitmap& TGIFSubImage::NewCachedBitmap() {
    if (!m_CachedBitmap) m_CachedBitmap = std::make_unique<TBitmap>();
    return *m_CachedBitmap;
}

void TGIFSubImage::DropCachedBitmap() { m_CachedBitmap.reset(); }

void TGIFSubImage::DropMask() {
    m_CachedMask.reset();
    m_MaskPending = true;
}

// The order is the cached bitmap's palette, the stored handle, a colour cube when dithering, the
// document's palette for an empty local table (not stored, so asked on each call), then the local
// table's.
TPalette TGIFSubImage::FramePalette() {
    if (m_CachedBitmap && m_CachedBitmap->Palette()) return m_CachedBitmap->Palette();
    if (m_PaletteHandle) return m_PaletteHandle;
    TGIFImage* document = Document();
    if (document && document->WantsDither()) {
        m_PaletteHandle = MakeCubePalette();
        return m_PaletteHandle;
    }
    if (m_LocalMap.EntryCount() == 0) return document ? document->Palette() : TPalette();
    m_PaletteHandle = m_LocalMap.MakePalette();
    return m_PaletteHandle;
}

// A cached bitmap is dropped only when its palette differs; the document is then marked
// palette-modified and notified.
void TGIFSubImage::SetFramePalette(const TPalette& palette) {
    if (palette == m_PaletteHandle) return;
    m_PaletteHandle = palette;
    if (m_CachedBitmap && !(m_CachedBitmap->Palette() == palette)) {
        DropCachedBitmap();
        if (TGIFImage* document = Document()) {
            document->SetPaletteModified(true);
            document->Changed();
        }
    }
}

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& text) const {
    m_Owner.ReportWarning(severity, text);
}

void TGIFLocalColorMap::CountUse(TColorUseTable& counts) const { m_Owner.CountIndices(counts); }

// The transparent index follows the map: a map sending 5 to 2 turns a transparent index of 5 into
// 2.
void TGIFLocalColorMap::RemapPixels(const TColorRemap& map) {
    m_Owner.RemapIndices(map);
    if (TGIFGraphicControlExtension* control = m_Owner.ControlExt())
        control->Control().TransparentIndex = map[control->Control().TransparentIndex];
}

bool TGIFLocalColorMap::SortByUse() { return SortEntriesByUse(); }

// Clearing the handle, and a cached bitmap of another palette, makes FramePalette build the
// palette again.
void TGIFLocalColorMap::NotifyChanged() { m_Owner.SetFramePalette(TPalette()); }
