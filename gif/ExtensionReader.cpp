// Reading extension blocks: the run of extensions before a frame's image, the choice of class by
// label and application identifier, and the body of every kind.

#include <cstring>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/Reader.h"
#include "platform/ByteOrder.h"
#include "platform/Stream.h"

namespace {

// Comments, texts and application data past the document's share for them are read and passed over.
constexpr const char* kExtensionDataSkipped = "Extension data too large; the rest is skipped";

constexpr uint8_t kExtensionIntroducer = 0x21;  // '!'
constexpr uint8_t kImageIntroducer = 0x2C;      // ','
constexpr uint8_t kTrailer = 0x3B;              // ';'

}  // namespace

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage& frame) {
    int byte = ReadByte(stream);
    if (byte < 0) return;
    while (byte != kImageIntroducer && byte != kTrailer) {
        if (byte != kExtensionIntroducer) {
            // The frame reader takes the byte from here: 0 ends the frame without an image, anything
            // else is read as the start of an image descriptor.
            ReportWarning(WarningSeverity, "Invalid extension introducer");
            StepBack(stream);
            return;
        }
        const TGIFExtensionClass* kind = TGIFExtension::LookupClass(stream);
        if (!kind) throw GIFException("Unknown extension type");
        StepBack(stream);
        std::unique_ptr<TGIFExtension> extension = kind->Create(frame);
        extension->LoadFromStream(stream);
        Append(std::move(extension));
        byte = ReadByte(stream);
        if (byte < 0) return;
    }
    StepBack(stream);
}

const TGIFExtensionClass* TGIFExtension::LookupClass(TStream& stream) {
    const int64_t start = stream.Position();
    const int label = ReadByte(stream);
    if (label < 0) return nullptr;
    const TGIFExtensionClass* kind = ExtensionRegistry().ClassFor(static_cast<uint8_t>(label));
    // Each refinement reads on from where the previous one stopped.
    while (kind) {
        const TGIFExtensionClass* refined = kind->ResolveClass(*kind, stream);
        if (!refined || refined == kind) break;
        kind = refined;
    }
    stream.SetPosition(start);
    return kind;
}

const TGIFExtensionClass* TGIFApplicationExtension::ResolveApplicationClass(const TGIFExtensionClass& asked,
                                                                            TStream& stream) {
    const int64_t start = stream.Position();
    const int size = ReadByte(stream);
    if (size < 0) return nullptr;
    uint8_t identifier[11];
    if (size == 10) {
        if (stream.Read(identifier, 10) < 10) return nullptr;
        return &TGIFUnknownAppExtension::StaticClass();
    }
    if (size == 11) {
        if (stream.Read(identifier, 11) < 11) {
            stream.SetPosition(start);
            return &asked;
        }
        AppIdentifier key;
        std::memcpy(key.AppName.data(), identifier, 8);
        std::memcpy(key.AppCode.data(), identifier + 8, 3);
        const TGIFExtensionClass* kind = AppExtensionRegistry().ClassFor(key);
        return kind ? kind : &TGIFUnknownAppExtension::StaticClass();
    }
    // The base kind reads such a block and rejects it.
    stream.SetPosition(start);
    return &asked;
}

void TGIFExtension::ReadIntroducer(TStream& stream) {
    uint8_t lead[2];
    ReadExact(stream, lead, sizeof lead);
    if (lead[0] != kExtensionIntroducer) throw GIFException("Invalid extension introducer");
    if (lead[1] != ExtensionLabel()) throw GIFException("Internal error: Extension Instance does not match Extension Label");
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    // The body is taken as it stands: neither its size byte nor its closing byte is checked. A
    // block cut short keeps the bytes that arrived.
    uint8_t body[6] = {m_Control.BlockLength, m_Control.ControlFlags, 0, 0, m_Control.TransparentIndex,
                       m_Control.EndByte};
    PutLittle16(body + 2, m_Control.DelayHundredths);
    const int64_t count = stream.Read(body, sizeof body);
    m_Control.BlockLength = body[0];
    m_Control.ControlFlags = body[1];  // 0 transparency, 1 user input, 4-2 disposal, 7-5 reserved
    m_Control.DelayHundredths = GetLittle16(body + 2);
    m_Control.TransparentIndex = body[4];
    m_Control.EndByte = body[5];
    if (count < static_cast<int64_t>(sizeof body)) {
        ReportWarning(WarningSeverity, "Premature end of data");
    } else if (IsTransparent()) {
        Frame().SetHasTransparency(true);
    }
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    uint8_t block[13];
    ReadExact(stream, block, sizeof block);
    TextBlock.BlockLength = block[0];
    TextBlock.GridLeft = GetLittle16(block + 1);
    TextBlock.GridTop = GetLittle16(block + 3);
    TextBlock.GridWidth = GetLittle16(block + 5);
    TextBlock.GridHeight = GetLittle16(block + 7);
    TextBlock.CharCellWidth = block[9];
    TextBlock.CharCellHeight = block[10];
    TextBlock.TextForeIndex = block[11];
    TextBlock.TextBackIndex = block[12];
    if (!ReadLines(stream, Lines, Document())) ReportWarning(WarningSeverity, kExtensionDataSkipped);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    if (!ReadLines(stream, Lines, Document())) ReportWarning(WarningSeverity, kExtensionDataSkipped);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    uint8_t size = 0;
    ReadExact(stream, &size, 1);
    if (size < 10) throw GIFException("Unsupported Application Extension block size");
    uint8_t identifier[11];
    ReadExact(stream, identifier, sizeof identifier);
    std::memcpy(Ident.AppName.data(), identifier, 8);
    std::memcpy(Ident.AppCode.data(), identifier + 8, 3);
    // A 10-byte identity gives back the byte read beyond it (it stays as the last byte of Ident);
    // a longer one is skipped past.
    if (size != 11) stream.Seek(size - 11, TSeekOrigin::Current);
    ReadPayload(stream);
}

void TGIFApplicationExtension::ReadPayload(TStream&) {
    // Only blocks whose identity is longer than 11 bytes are left to the base kind.
    throw GIFException("Unsupported Application Extension block size");
}

void TGIFAppExtNSLoop::ReadPayload(TStream& stream) {
    // The end of the stream inside this block fails the load like any other record cut short.
    for (;;) {
        uint8_t size = 0;
        ReadExact(stream, &size, 1);
        if (size == 0) return;
        uint8_t id = 0;
        ReadExact(stream, &id, 1);
        int remaining = size - 1;
        uint8_t value[4];
        switch (id & 7) {
        case 1:  // loop count
            if (remaining < 2) throw GIFException("Invalid GIF data");
            ReadExact(stream, value, 2);
            LoopCount = GetLittle16(value);
            remaining -= 2;
            break;
        case 2:  // buffer size
            if (remaining < 4) throw GIFException("Invalid GIF data");
            ReadExact(stream, value, 4);
            BufferBytes = GetLittle32(value);
            remaining -= 4;
            break;
        default:
            break;
        }
        if (remaining > 0) stream.Seek(remaining, TSeekOrigin::Current);
    }
}

void TGIFUnknownAppExtension::ReadPayload(TStream& stream) {
    RawBlocks.clear();
    bool whole = true;
    uint8_t data[255];
    for (int size = ReadByte(stream); size > 0; size = ReadByte(stream)) {
        ReadExact(stream, data, size);
        TGIFImage* document = Document();
        if (!whole || (document && !document->HoldExtensionBytes(static_cast<uint64_t>(size) + sizeof(TGIFBlock)))) {
            whole = false;
            continue;
        }
        TGIFBlock block;
        block.BlockSize = static_cast<uint8_t>(size);
        block.BlockData.assign(data, data + size);
        RawBlocks.push_back(std::move(block));
    }
    if (!whole) ReportWarning(WarningSeverity, kExtensionDataSkipped);
}
