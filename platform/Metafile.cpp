#include "platform/Metafile.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/MetafileRecords.h"
#include "platform/Stream.h"

namespace {
std::atomic<TMetafilePlayer> g_Player{nullptr};
}

void TMetafile::InstallPlayer(TMetafilePlayer player) { g_Player.store(player); }

void TMetafile::Assign(const TPersistent& source) {
    const auto* metafile = dynamic_cast<const TMetafile*>(&source);
    if (!metafile) {
        TGraphic::Assign(source);
        return;
    }
    m_Records = metafile->m_Records;
    m_Width = metafile->m_Width;
    m_Height = metafile->m_Height;
    Changed();
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
    const TMetafilePlayer player = g_Player.load();
    if (!player) throw EInvalidGraphicOperation("No metafile player is installed");
    player(*this, canvas, rect);
}

void TMetafile::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(m_Records.data(), static_cast<int64_t>(m_Records.size()));
}

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Reads the stream's bytes onto the end of out, at most count of them; false when the stream ends
// before them.
bool ReadMore(TStream& stream, std::vector<uint8_t>& out, uint64_t count) {
    const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
    const auto n = static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(left)));
    const size_t at = out.size();
    out.resize(at + n);
    stream.ReadBuffer(out.data() + at, static_cast<int64_t>(n));
    return n == count;
}

// The header and the records up to the end record, each read by the size it gives itself and never
// past the end of the stream: padding after the end record is never read, and a record that claims
// more than the stream holds is kept cut short for the player to report.
std::vector<uint8_t> ReadRecords(TStream& stream) {
    const int64_t start = stream.Position();
    std::vector<uint8_t> bytes;
    if (!ReadMore(stream, bytes, 44)) return bytes;
    // EMF: the header record's own size; WMF: the placeable header (22 bytes) when there is one,
    // then the 18 bytes of the metafile header.
    const bool emf = Le32(bytes.data()) == 1 && Le32(bytes.data() + 40) == 0x464D4520;
    const uint64_t header = emf ? std::max<uint32_t>(Le32(bytes.data() + 4), 44)
                                : Le32(bytes.data()) == 0x9AC6CDD7 ? 22 + 18 : 18;
    bytes.clear();
    stream.SetPosition(start);
    if (!ReadMore(stream, bytes, header)) return bytes;
    const size_t headerBytes = emf ? 8 : 6;
    for (;;) {
        const size_t at = bytes.size();
        if (!ReadMore(stream, bytes, headerBytes)) return bytes;
        // EMF: type, size in bytes; WMF: size in 16-bit words, function.
        const uint64_t size = emf ? Le32(bytes.data() + at + 4) : uint64_t{Le32(bytes.data() + at)} * 2;
        const uint32_t type = emf ? Le32(bytes.data() + at) : static_cast<uint32_t>(bytes[at + 4] | (bytes[at + 5] << 8));
        if (size < headerBytes || !ReadMore(stream, bytes, size - headerBytes)) return bytes;
        if (type == (emf ? 14u : 0u)) return bytes;
    }
}

}  // namespace

void TMetafile::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> records = ReadRecords(stream);
    const auto header = ReadMetafileHeader(records);
    // Whoever draws it allocates a picture of its size: the limit of every picture holds first.
    if (header && int64_t{header->Width} * header->Height > kMaxPicturePixels)
        throw EOutOfMemory("Not enough memory for a picture of " + std::to_string(header->Width) + " x " +
                           std::to_string(header->Height) + " pixels");
    m_Records = std::move(records);
    m_Width = header ? header->Width : 0;
    m_Height = header ? header->Height : 0;
    Changed();
}
