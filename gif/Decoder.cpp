// Decoding a frame's image data: the size check, the fill value, the LZW codes and the rows of
// an interlaced frame.

#include "gif/Decoder.h"

#include <cstring>
#include <memory>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/LzwDecoder.h"
#include "platform/Stream.h"

namespace {

// The string table holds 4096 entries: wider first codes cannot be decoded.
constexpr int kMaxMinCodeSize = 11;

// Moves the rows of a frame decoded in interlaced order to their places, following each cycle of
// the permutation with one spare row.
void Deinterlace(uint8_t* pixels, int width, int height) {
    const std::vector<int> order = InterlacedRowOrder(height);
    std::vector<int> source(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) source[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
    const auto rowBytes = static_cast<size_t>(width);
    auto row = [&](int r) { return pixels + static_cast<size_t>(r) * rowBytes; };
    std::vector<bool> placed(static_cast<size_t>(height));
    std::vector<uint8_t> spare(rowBytes);
    for (int start = 0; start < height; ++start) {
        if (placed[static_cast<size_t>(start)] || source[static_cast<size_t>(start)] == start) continue;
        std::memcpy(spare.data(), row(start), rowBytes);
        for (int r = start;;) {
            const int from = source[static_cast<size_t>(r)];
            placed[static_cast<size_t>(r)] = true;
            if (from == start) {
                std::memcpy(row(r), spare.data(), rowBytes);
                break;
            }
            std::memcpy(row(r), row(from), rowBytes);
            r = from;
        }
    }
}

}  // namespace

std::vector<int> InterlacedRowOrder(int height) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(std::max(height, 0)));
    int row = 0;
    int step = 8;
    int pass = 0;
    while (static_cast<int>(rows.size()) < height) {
        rows.push_back(row);
        row += step;
        while (row >= height && static_cast<int>(rows.size()) < height) {
            // The first two passes share the step of 8.
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
    return rows;
}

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
