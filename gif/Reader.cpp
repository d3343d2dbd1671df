// Reading a GIF stream: the document, its header, the frame list, each frame and the trailer.
// The reader is lenient about the order of blocks and strict about the records it reads: a stray
// block between frames ends the load quietly and keeps what was read, a record cut short fails it.

#include "gif/Reader.h"

#include <cstring>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/Percent.h"
#include "platform/ByteOrder.h"
#include "platform/Stream.h"

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;  // '!'
constexpr uint8_t kImageIntroducer = 0x2C;      // ','
constexpr uint8_t kTrailer = 0x3B;              // ';'
constexpr const char* kLoading = "Loading...";

bool IsGifSignature(const uint8_t* bytes) {
    auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    return upper(bytes[0]) == 'G' && upper(bytes[1]) == 'I' && upper(bytes[2]) == 'F';
}

// 2 << sizeCode entries of red, green and blue.
void ReadColorTable(TStream& stream, TGIFColorMap& map, int sizeCode) {
    map.Reset();
    const int count = 2 << (sizeCode & 7);
    uint8_t triples[3 * TGIFColorMap::kMaxEntries];
    ReadExact(stream, triples, 3 * count);
    uint8_t quads[4 * TGIFColorMap::kMaxEntries];
    for (int i = 0; i < count; ++i) {
        quads[4 * i] = triples[3 * i + 2];
        quads[4 * i + 1] = triples[3 * i + 1];
        quads[4 * i + 2] = triples[3 * i];
        quads[4 * i + 3] = 0;
    }
    map.LoadFromQuads(quads, count);
}


// The next byte that is not 0, or -1 at the end of the stream: zero bytes between blocks are
// padding some writers leave.
int NextBlockByte(TStream& stream) {
    int byte = ReadByte(stream);
    while (byte == 0) byte = ReadByte(stream);
    return byte;
}

}  // namespace

void ReadExact(TStream& stream, void* buffer, int64_t count) {
    if (count > 0 && stream.Read(buffer, count) != count) throw GIFException("Premature end of data");
}

int ReadByte(TStream& stream) {
    uint8_t byte = 0;
    return stream.Read(&byte, 1) == 1 ? byte : -1;
}

void StepBack(TStream& stream) { stream.Seek(-1, TSeekOrigin::Current); }

bool ReadLines(TStream& stream, std::vector<std::string>& lines, TGIFImage* document) {
    lines.clear();
    char data[255];
    bool whole = true;
    for (int size = ReadByte(stream); size > 0; size = ReadByte(stream)) {
        ReadExact(stream, data, size);
        const size_t length = strnlen(data, static_cast<size_t>(size));
        // Each line costs its text and the string that holds it.
        if (!whole || (document && !document->HoldExtensionBytes(length + sizeof(std::string)))) {
            whole = false;
            continue;
        }
        lines.emplace_back(data, length);
    }
    return whole;
}

bool TGIFImage::HoldExtensionBytes(uint64_t bytes) {
    if (m_ExtensionBytes + bytes > kMostExtensionBytes) return false;
    m_ExtensionBytes += bytes;
    return true;
}

void TGIFImage::LoadFromStream(TStream& stream) {
    Progress(*this, TProgressStage::Starting, 0, false, {}, kLoading);
    int64_t start = 0;
    try {
        Reset();
        m_ExtensionBytes = 0;
        start = stream.Position();
        m_Header.LoadFromStream(stream);
        m_Frames.LoadFromStream(stream, *this);
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(stream);
    } catch (...) {
        // The frames completed before the failure stay; the stream goes back to where it was.
        stream.SetPosition(start);
        Progress(*this, TProgressStage::Ending, 0, true, {}, kLoading);
        throw;
    }
    Progress(*this, TProgressStage::Ending, 100, true, {}, kLoading);
}

void TGIFHeader::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t signature[6];
    ReadExact(stream, signature, sizeof signature);
    if (!IsGifSignature(signature)) {
        // A GIF stream may stand behind a 4-byte prefix, such as a length word written in front of it.
        stream.SetPosition(start + 4);
        ReadExact(stream, signature, sizeof signature);
        if (!IsGifSignature(signature)) throw GIFException("Invalid GIF signature");
    }
    // The version is not examined: any is read, and writing recomputes it.

    uint8_t screen[7];
    ReadExact(stream, screen, sizeof screen);
    m_Screen.ScreenWidth = GetLittle16(screen);
    m_Screen.ScreenHeight = GetLittle16(screen + 2);
    m_Screen.ScreenFlags = screen[4];  // 7 global table, 6-4 colour resolution, 3 sorted, 2-0 size code
    m_Screen.BackgroundIndex = screen[5];
    m_Screen.AspectByte = screen[6];
    // A table read from a file counts as unsorted, whatever its sort flag says.
    if (m_Screen.ScreenFlags & 0x80) {
        ReadColorTable(stream, m_GlobalMap, m_Screen.ScreenFlags);
    } else {
        m_GlobalMap.Reset();
    }
}

uint64_t TGIFImageList::HeldPixelBytes() const {
    if (m_LoadedPixelBytes) return *m_LoadedPixelBytes;
    uint64_t held = 0;
    for (int i = 0; i < ItemCount(); ++i) held += ItemAt(i)->HeldBytes();
    return held;
}

void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage& document) {
    const int64_t size = stream.Size();
    m_LoadedPixelBytes = HeldPixelBytes();
    struct Done {
        std::optional<uint64_t>& Held;
        ~Done() { Held.reset(); }
    } done{m_LoadedPixelBytes};
    for (int byte = NextBlockByte(stream); byte >= 0; byte = NextBlockByte(stream)) {
        StepBack(stream);
        if (byte == kTrailer) return;
        if (byte != kExtensionIntroducer && byte != kImageIntroducer) {
            // The frames read so far are kept; the trailer check meets the stray byte.
            ReportWarning(WarningSeverity, "Unknown GIF block type");
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(&document);
        frame->LoadFromStream(stream);
        const uint64_t bytes = frame->HeldBytes();
        Append(std::move(frame));
        *m_LoadedPixelBytes += bytes;
        document.Progress(document, TProgressStage::Running, RoundedPercent(stream.Position(), size), RenderOnLoad, {},
                          kLoading);
    }
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Reset();
    m_ExtList.LoadFromStream(stream, *this);

    // Extensions after the last image make a frame of their own, without an image.
    const int next = ReadByte(stream);
    if (next < 0) return;
    StepBack(stream);
    if (next == kTrailer || next == 0) return;

    // The introducer is ',' except after an "Invalid extension introducer" warning, when it is
    // whatever byte stood there; it is kept as read.
    uint8_t bytes[10];
    ReadExact(stream, bytes, sizeof bytes);
    m_Descriptor.Introducer = bytes[0];
    m_Descriptor.FrameLeft = GetLittle16(bytes + 1);
    m_Descriptor.FrameTop = GetLittle16(bytes + 3);
    m_Descriptor.FrameWidth = GetLittle16(bytes + 5);
    m_Descriptor.FrameHeight = GetLittle16(bytes + 7);
    m_Descriptor.FrameFlags = bytes[9];  // 7 local table, 6 interlaced, 5 sorted, 4-3 reserved, 2-0 size code

    // The descriptor is stored as read, not placed: a frame beyond the logical screen is kept as
    // it is and the screen does not grow. Only an empty area is replaced, by the screen's.
    if (m_Descriptor.FrameWidth == 0 || m_Descriptor.FrameHeight == 0) {
        const ScreenDescriptor screen = Document() ? Document()->HeaderPart().Screen() : ScreenDescriptor{};
        m_Descriptor.FrameHeight = screen.ScreenHeight;
        m_Descriptor.FrameWidth = screen.ScreenWidth;
        ReportWarning(WarningSeverity, "Image exceeds Logical Screen size");
    }
    if (m_Descriptor.FrameFlags & FrameFlagBits::LocalTable) {
        ReadColorTable(stream, m_LocalMap, m_Descriptor.FrameFlags);
    }
    Decode(stream);
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
    // The trailer is optional: the end of the stream is no error.
    const int byte = ReadByte(stream);
    if (byte >= 0 && byte != kTrailer) ReportWarning(WarningSeverity, "Invalid Image trailer");
}
