// Decoding a frame's image data: the size check, the fill value, the LZW codes and the rows of
// an interlaced frame.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/FrameLimits.h"
#include "gif/Interlace.h"
#include "gif/LzwDecoder.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// The string table holds 4096 entries: wider first codes cannot be decoded.
constexpr int kMaxMinCodeSize = 11;
// Each code takes at least one bit of data and gives at most a string of the decoder's stack.
constexpr uint64_t kMostPixelsPerByte = 8 * TLzwDecoder::kStackSize;

}  // namespace

void TGIFSubImage::Decode(TStream& stream) {
    // Sizes come from the file: a frame too large to hold is refused before anything is allocated.
    const uint64_t count = static_cast<uint64_t>(Width()) * static_cast<uint64_t>(Height());
    if (count > kMaxFramePixels) throw EOutOfMemory();
    const TGIFImage* document = Document();
    const uint64_t held = document ? document->Frames().HeldPixelBytes() : 0;
    if (held > kMaxDocumentPixels) throw EOutOfMemory();
    ReleasePixels();
    m_PixelBytes = static_cast<uint32_t>(count);
    // Pixels the data does not reach keep this value.
    m_Fill = m_HasTransparency && m_ControlExt ? static_cast<uint8_t>(m_ControlExt->TransparentIndex()) : 0;
    m_DataOrder = InterlaceFlag() && count != 0;

    TDataSource source(stream);
    const int minCodeSize = source.ReadByte();
    if (minCodeSize > kMaxMinCodeSize) {
        // The string table holds 4096 entries, too few for such codes: the frame keeps its fill and
        // the data is passed over, so the frames after it can still be read.
        ReportWarning(WarningSeverity, "Unsupported LZW minimum code size");
        source.SkipSubBlocks();
    } else if (minCodeSize >= 0 && count != 0) {
        // The pixels are held as the data delivers them: the buffer starts at what the rest of the
        // stream could make at most and grows, so a frame that declares more than its data fills
        // holds only what it got.
        const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
        const uint64_t most = static_cast<uint64_t>(left) * kMostPixelsPerByte;
        auto capacity =
            static_cast<uint32_t>(std::min({count, most, uint64_t{TLzwDecoder::kFirstRoom}, kMaxDocumentPixels - held}));
        TPixelBuffer pixels(static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(capacity, 1))));
        if (!pixels) throw EOutOfMemory();
        auto decoder = std::make_unique<TLzwDecoder>(source, *this, minCodeSize);
        const uint32_t decoded = decoder->Run(pixels, capacity, m_PixelBytes, kMaxDocumentPixels - held);
        if (decoded == 0) {
            pixels.reset();
        } else if (decoded < capacity) {
            // What was made room for and not filled goes back; keeping it is no failure.
            (void)ResizePixels(pixels, decoded);
        }
        m_Pixels = std::move(pixels);
        m_HeldBytes = decoded;
        // A whole interlaced frame goes to row order at once.
        if (m_DataOrder && decoded == m_PixelBytes) MakeWhole();
    }
    source.Release();
}
