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
// Frames of no more pixels than this keep them: decoding them again would cost more than they
// take beside the frame's own record.
constexpr uint32_t kSmallestCodedFrame = 256;

// Decodes up to count pixels from the codes after the minimum code size into pixels, as the data
// delivers them; returns how many it delivered (none held for 0). The buffer starts at what the
// rest of the data, left bytes, could make at most and grows, so a frame that declares more than
// its data fills holds only what it got; it may not pass limit bytes (EOutOfMemory). Warnings go
// to frame, when there is one.
uint32_t DecodePixels(TDataSource& source, TGIFSubImage* frame, int minCodeSize, uint32_t count, uint64_t left,
                      uint64_t limit, TPixelBuffer& pixels) {
    const uint64_t most = left * kMostPixelsPerByte;
    auto capacity = static_cast<uint32_t>(std::min({uint64_t{count}, most, uint64_t{TLzwDecoder::kFirstRoom}, limit}));
    pixels.reset(static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(capacity, 1))));
    if (!pixels) throw EOutOfMemory();
    auto decoder = std::make_unique<TLzwDecoder>(source, frame, minCodeSize);
    const uint32_t decoded = decoder->Run(pixels, capacity, count, limit);
    if (decoded == 0) {
        pixels.reset();
    } else if (decoded < capacity) {
        // What was made room for and not filled goes back; keeping it is no failure.
        (void)ResizePixels(pixels, decoded);
    }
    return decoded;
}

// A whole interlaced frame goes to row order at once.
void ToRowOrder(TDecodedPixels& pixels, int width, int height) {
    if (!pixels.DataOrder || pixels.Held != static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) return;
    Deinterlace(pixels.Bytes.get(), width, height);
    pixels.DataOrder = false;
}

}  // namespace

void TGIFSubImage::Decode(TStream& stream) {
    // Sizes come from the file: a frame too large to hold is refused before anything is allocated.
    const uint64_t count = static_cast<uint64_t>(Width()) * static_cast<uint64_t>(Height());
    if (count > kMaxFramePixels) throw EOutOfMemory();
    const TGIFImage* document = Document();
    // What the document holds: its frames, and the pixels it keeps decoded for a while.
    const uint64_t held = document ? document->Frames().HeldPixelBytes() + document->DecodedFrames().Bytes() : 0;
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
        auto decoded = std::make_shared<TDecodedPixels>();
        decoded->Fill = m_Fill;
        decoded->DataOrder = m_DataOrder;
        const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
        decoded->Held = DecodePixels(source, this, minCodeSize, m_PixelBytes, static_cast<uint64_t>(left),
                                     kMaxDocumentPixels - held, decoded->Bytes);
        ToRowOrder(*decoded, Width(), Height());
        // Every frame is decoded once as it is read, for its warnings and failures; then it keeps
        // its image data when that is smaller than its pixels, and the pixels go to the document's
        // cache of recent frames.
        if (decoded->Held > kSmallestCodedFrame && source.ConsumedCount() < decoded->Held) {
            auto codes = std::make_shared<CodedPixels>();
            source.Release();
            codes->Bytes = source.ReadConsumed();
            codes->Interlaced = m_DataOrder;
            codes->Fill = m_Fill;
            KeepCodes(std::move(codes), std::move(decoded));
        } else {
            m_Pixels = std::move(decoded->Bytes);
            m_HeldBytes = decoded->Held;
            m_DataOrder = decoded->DataOrder;
        }
    }
    source.Release();
}

std::shared_ptr<TDecodedPixels> TGIFSubImage::DecodeCodes(const CodedPixels& codes, int width, int height) {
    auto decoded = std::make_shared<TDecodedPixels>();
    decoded->Fill = codes.Fill;
    decoded->DataOrder = codes.Interlaced;
    TDataSource source(codes.Bytes.data(), codes.Bytes.size());
    const int minCodeSize = source.ReadByte();
    const uint32_t count = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    // The data was read once already, with its warnings: it is decoded quietly now.
    if (minCodeSize >= 0 && minCodeSize <= kMaxMinCodeSize && count != 0)
        decoded->Held = DecodePixels(source, nullptr, minCodeSize, count, codes.Bytes.size(), count, decoded->Bytes);
    ToRowOrder(*decoded, width, height);
    return decoded;
}
