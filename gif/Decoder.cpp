// Decoding a frame's image data: the size check, the fill value, the LZW codes and the rows of
// an interlaced frame.

#include <cstring>
#include <memory>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/FrameLimits.h"
#include "gif/Interlace.h"
#include "gif/LzwDecoder.h"
#include "platform/Stream.h"

namespace {

// The string table holds 4096 entries: wider first codes cannot be decoded.
constexpr int kMaxMinCodeSize = 11;

}  // namespace

void TGIFSubImage::Decode(TStream& stream) {
    // Sizes come from the file: a frame too large to hold is refused before anything is allocated.
    const uint64_t count = static_cast<uint64_t>(Width()) * static_cast<uint64_t>(Height());
    if (count > kMaxFramePixels) throw EOutOfMemory();
    const TGIFImage* document = Document();
    const uint64_t held = document ? document->Frames().HeldPixelBytes() : 0;
    if (held + count > kMaxDocumentPixels) throw EOutOfMemory();
    AllocPixels();
    // Pixels the data does not reach keep this value.
    const uint8_t fill = m_HasTransparency && m_ControlExt ? static_cast<uint8_t>(m_ControlExt->TransparentIndex()) : 0;
    if (fill != 0 && m_Pixels) std::memset(m_Pixels.get(), fill, m_PixelBytes);

    TDataSource source(stream);
    const int minCodeSize = source.ReadByte();
    if (minCodeSize > kMaxMinCodeSize) {
        // The string table holds 4096 entries, too few for such codes: the frame keeps its fill and
        // the data is passed over, so the frames after it can still be read.
        ReportWarning(WarningSeverity, "Unsupported LZW minimum code size");
        source.SkipSubBlocks();
    } else if (minCodeSize >= 0) {
        auto decoder = std::make_unique<TLzwDecoder>(source, *this, minCodeSize);
        decoder->Run(m_Pixels.get(), m_PixelBytes, fill);
        if (InterlaceFlag() && m_Pixels) Deinterlace(m_Pixels.get(), Width(), Height());
    }
    source.Release();
}
