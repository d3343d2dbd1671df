// Writing a document as a GIF stream: one function per record, in file order.

#include "gif/Writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/LzwEncoder.h"
#include "gif/RleEncoder.h"
#include "gif/Percent.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

namespace {

constexpr const char* kSaving = "Saving...";

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageIntroducer = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kBlockTerminator = 0x00;
constexpr int kMaxSubBlock = 255;

void WriteByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

// "GIF" and the version.
void WriteSignature(TStream& stream, GifVersion version) {
    const char* signature = version == GifVersion::V89a ? "GIF89a" : "GIF87a";
    stream.WriteBuffer(signature, 6);
}

void WriteScreenDescriptor(TStream& stream, const ScreenDescriptor& screen) {
    uint8_t bytes[7];
    PutLittle16(bytes, screen.ScreenWidth);       // logical screen width
    PutLittle16(bytes + 2, screen.ScreenHeight);  // logical screen height
    bytes[4] = screen.ScreenFlags;      // 7 global table, 6-4 colour resolution, 3 sorted, 2-0 size code
    bytes[5] = screen.BackgroundIndex;  // background colour index
    bytes[6] = screen.AspectByte;       // pixel aspect ratio
    stream.WriteBuffer(bytes, sizeof bytes);
}

void WriteImageDescriptor(TStream& stream, const FrameDescriptor& frame) {
    uint8_t bytes[10];
    bytes[0] = kImageIntroducer;                // 0x2C, whatever the record held
    PutLittle16(bytes + 1, frame.FrameLeft);    // left on the logical screen
    PutLittle16(bytes + 3, frame.FrameTop);     // top on the logical screen
    PutLittle16(bytes + 5, frame.FrameWidth);   // width
    PutLittle16(bytes + 7, frame.FrameHeight);  // height
    bytes[9] = frame.FrameFlags;  // 7 local table, 6 interlaced, 5 sorted, 4-3 reserved, 2-0 size code
    stream.WriteBuffer(bytes, sizeof bytes);
}

void WriteControlBlock(TStream& stream, const ControlBlock& control) {
    uint8_t bytes[6];
    bytes[0] = 4;                                   // block length
    bytes[1] = control.ControlFlags;                // 0 transparency, 1 user input, 4-2 disposal, 7-5 reserved
    PutLittle16(bytes + 2, control.DelayHundredths);  // delay in 1/100 s
    bytes[4] = control.TransparentIndex;            // transparent colour index
    bytes[5] = kBlockTerminator;
    stream.WriteBuffer(bytes, sizeof bytes);
}

void WritePlainTextBlock(TStream& stream, const PlainTextBlock& text) {
    uint8_t bytes[13];
    bytes[0] = 12;                            // block length
    PutLittle16(bytes + 1, text.GridLeft);    // text grid left
    PutLittle16(bytes + 3, text.GridTop);     // text grid top
    PutLittle16(bytes + 5, text.GridWidth);   // text grid width
    PutLittle16(bytes + 7, text.GridHeight);  // text grid height
    bytes[9] = text.CharCellWidth;            // character cell width
    bytes[10] = text.CharCellHeight;          // character cell height
    bytes[11] = text.TextForeIndex;           // foreground colour index
    bytes[12] = text.TextBackIndex;           // background colour index
    stream.WriteBuffer(bytes, sizeof bytes);
}

// Every line as sub-blocks of up to 255 characters, then the terminator. An empty line writes
// nothing: a zero length byte would end the sequence early.
void WriteTextSubBlocks(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        for (size_t at = 0; at < line.size(); at += kMaxSubBlock) {
            const size_t size = std::min<size_t>(kMaxSubBlock, line.size() - at);
            WriteByte(stream, static_cast<uint8_t>(size));
            stream.WriteBuffer(line.data() + at, static_cast<int64_t>(size));
        }
    }
    WriteByte(stream, kBlockTerminator);
}

void WriteAppIdentifier(TStream& stream, const AppIdentifier& ident) {
    uint8_t bytes[12];
    bytes[0] = 11;                                                // identifier block length
    std::copy(ident.AppName.begin(), ident.AppName.end(), bytes + 1);  // application name
    std::copy(ident.AppCode.begin(), ident.AppCode.end(), bytes + 9);  // authentication code
    stream.WriteBuffer(bytes, sizeof bytes);
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Streams

int64_t TGIFStream::Read(void*, int64_t) { throw Exception("Invalid stream operation"); }
int64_t TGIFStream::Write(const void*, int64_t) { throw Exception("Invalid stream operation"); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception("Invalid stream operation"); }
void TGIFStream::SetSize(int64_t) { throw Exception("Invalid stream operation"); }

TGIFWriter::~TGIFWriter() {
    if (!m_Dirty) return;
    try {
        FlushBlock();
    } catch (...) {
        // The failure that brought us here is already on its way to the caller.
    }
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min<int64_t>(left, kBufferSize - m_Filled);
        std::memcpy(m_Buffer.data() + m_Filled, bytes, static_cast<size_t>(n));
        m_Filled += static_cast<int>(n);
        // Marked after every copy: a flush inside this write clears the mark, and the bytes
        // that follow it must still reach the target.
        m_Dirty = true;
        bytes += n;
        left -= n;
        if (m_Filled == kBufferSize) FlushBlock();
    }
    return count;
}

void TGIFWriter::FlushBlock() {
    // The state is reset first, so that a failing target does not get the same block twice.
    const int filled = m_Filled;
    m_Filled = 1;
    m_Dirty = false;
    // Without data the length byte would be 0, which ends the sub-block sequence.
    if (filled <= 1) return;
    m_Buffer[0] = static_cast<uint8_t>(filled - 1);
    m_Target.WriteBuffer(m_Buffer.data(), filled);
}

void TGIFWriter::Finish() {
    if (m_Dirty) FlushBlock();
}

// ---------------------------------------------------------------------------------------------
// Document, header, frames, trailer

void TGIFImage::SaveToStream(TStream& stream) const {
    // Writing recomputes the flag bytes of the header and of every frame, which the platform's
    // const save does not foresee; nothing else of the document changes.
    auto& self = const_cast<TGIFImage&>(*this);
    Progress(self, TProgressStage::Starting, 0, false, {}, kSaving);
    try {
        self.HeaderPart().SaveToStream(stream);
        const int count = self.Frames().ItemCount();
        for (int i = 0; i < count; ++i) {
            self.Frames().ItemAt(i)->SaveToStream(stream);
            Progress(self, TProgressStage::Running, RoundedPercent(i + 1, count), false, {}, kSaving);
        }
        TGIFTrailer(&self).SaveToStream(stream);
    } catch (...) {
        Progress(self, TProgressStage::Ending, 0, true, {}, kSaving);
        throw;
    }
    Progress(self, TProgressStage::Ending, 100, true, {}, kSaving);
}

void TGIFHeader::BeforeWrite() {
    const TGIFImage* document = Document();
    const TGIFGlobalColorMap& global = GlobalMap();
    const int resolutionBits = document != nullptr ? document->ResolutionBits() : global.BitDepth() - 1;
    const int documentDepth = document != nullptr ? document->BitDepth() : global.BitDepth();
    uint8_t flags = 0;
    if (global.EntryCount() > 0) {
        flags |= 0x80;                            // global table present
        if (global.SortedByUse()) flags |= 0x08;  // global table sorted
    }
    flags |= (static_cast<unsigned>(resolutionBits) << 4) & 0x70;  // colour resolution
    // The size code must match the entries written; without a global table it tells the depth of
    // the deepest local one.
    const int sizeDepth = global.EntryCount() > 0 ? global.BitDepth() : documentDepth;
    flags |= static_cast<unsigned>(sizeDepth - 1) & 0x07;  // table size code
    m_Screen.ScreenFlags = flags;
}

void TGIFHeader::SaveToStream(TStream& stream) {
    const GifVersion version = Document() != nullptr ? Document()->RequiredVersion() : GifVersion::Unknown;
    if (version == GifVersion::Unknown) throw GIFException("Unsupported GIF version");
    WriteSignature(stream, version);
    BeforeWrite();
    WriteScreenDescriptor(stream, m_Screen);
    if ((m_Screen.ScreenFlags & 0x80) != 0) m_GlobalMap.SaveToStream(stream);
}

void TGIFSubImage::BeforeWrite() {
    uint8_t& flags = m_Descriptor.FrameFlags;
    if (m_LocalMap.EntryCount() > 0) {
        // Pixels are held in row order, so a frame that brings its own table is written that way.
        flags = FrameFlagBits::LocalTable;
        if (m_LocalMap.SortedByUse()) flags |= FrameFlagBits::Sorted;
        flags |= static_cast<uint8_t>(m_LocalMap.BitDepth() - 1) & FrameFlagBits::SizeCode;
    } else {
        flags &= 0x58;  // interlace and reserved bits only
    }
}

void TGIFSubImage::SaveToStream(TStream& stream) {
    m_ExtList.SaveToStream(stream);
    if (IsEmpty()) return;
    BeforeWrite();
    WriteImageDescriptor(stream, m_Descriptor);
    m_LocalMap.SaveToStream(stream);
    Encode(stream);
}

namespace {

// What a frame's codes depend on besides its pixels.
struct CodingParameters {
    int BitDepth = 0;
    int ColorLimit = 0;
    CodingKind Coding = CodingKind::Lzw;
    bool Interlaced = false;
    friend bool operator==(const CodingParameters&, const CodingParameters&) = default;
};

CodingParameters CodingOf(const TGIFSubImage& frame) {
    // The document's depth is worked out from its tables, which its accessors may tidy first.
    TGIFImage* document = frame.Document();
    CodingParameters parameters;
    parameters.Coding = document != nullptr ? document->Coding : CodingKind::Lzw;
    parameters.Interlaced = frame.InterlaceFlag();
    if (frame.LocalMap().EntryCount() > 0) {
        parameters.BitDepth = frame.LocalMap().BitDepth();
        parameters.ColorLimit = frame.LocalMap().EntryCount();
        return parameters;
    }
    parameters.BitDepth = document != nullptr ? document->BitDepth() : 0;
    parameters.ColorLimit = 1 << parameters.BitDepth;
    // A frame on the global table may only use its entries: the table is written padded to its own
    // depth, which can be smaller than the document's.
    if (document != nullptr && document->GlobalMap().EntryCount() > 0)
        parameters.ColorLimit = document->GlobalMap().EntryCount();
    return parameters;
}

// Lossy coding knows the frame's colours and never trades its transparent entry.
void SetLossyFor(TLZWEncoder& encoder, const TGIFSubImage& frame, int level) {
    std::vector<TRgb> table;
    for (const TGIFColor& entry : frame.ActiveMap().Entries()) table.push_back({entry.Red, entry.Green, entry.Blue});
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    const int transparent = control && control->IsTransparent() ? control->TransparentIndex() : -1;
    encoder.SetLossy(level, table, transparent);
}

}  // namespace

void TGIFSubImage::Encode(TStream& stream) {
    const CodingParameters parameters = CodingOf(*this);
    if (m_Coded && m_Coded->Writable &&
        CodingParameters{m_Coded->BitDepth, m_Coded->ColorLimit, m_Coded->Coding, m_Coded->Interlaced} == parameters) {
        stream.WriteBuffer(m_Coded->Bytes.data(), static_cast<int64_t>(m_Coded->Bytes.size()));
        return;
    }

    TGIFImage* document = Document();
    TGIFWarningHandler warn;
    if (document != nullptr) {
        warn = [document](TObject& sender, int severity, const std::string& text) {
            document->ReportWarning(sender, severity, text);
        };
    }
    std::unique_ptr<TGIFEncoder> encoder;
    if (parameters.Coding == CodingKind::Rle) {
        encoder = std::make_unique<TRLEEncoder>(std::move(warn));
    } else {
        auto lzw = std::make_unique<TLZWEncoder>(std::move(warn));
        if (document != nullptr && document->Lossy > 0) SetLossyFor(*lzw, *this, document->Lossy);
        encoder = std::move(lzw);
    }
    // A frame that keeps its image data is decoded for this alone and keeps it.
    const uint8_t* pixels = nullptr;
    TPixelBuffer whole;
    if (m_Coded && !IsEmpty()) {
        const TFrameIndices view = Indices();
        whole.reset(static_cast<uint8_t*>(std::malloc(m_PixelBytes)));
        if (!whole) throw EOutOfMemory();
        for (int row = 0; row < Height(); ++row) {
            uint8_t* target = whole.get() + static_cast<size_t>(row) * static_cast<size_t>(Width());
            const uint8_t* indices = view.ReadRow(row, target);
            if (indices != target) std::memcpy(target, indices, static_cast<size_t>(Width()));
        }
        pixels = whole.get();
    } else {
        assert(IsEmpty() || m_PixelBytes >= static_cast<uint32_t>(Width()) * static_cast<uint32_t>(Height()));
        pixels = Pixels();
    }
    encoder->Encode(stream, parameters.BitDepth, parameters.ColorLimit, pixels, InterlaceFlag(), Height(), Width());
}

void TGIFSubImage::ReleasePixelsForWriting() {
    if ((m_Coded && m_Coded->Writable) || IsEmpty()) return;
    // The flags as they will be written: they decide the row order of the codes.
    BeforeWrite();
    TMemoryStream bytes;
    Encode(bytes);
    const CodingParameters parameters = CodingOf(*this);
    auto codes = std::make_shared<CodedPixels>();
    codes->Bytes = bytes.Bytes();
    codes->BitDepth = parameters.BitDepth;
    codes->ColorLimit = parameters.ColorLimit;
    codes->Coding = parameters.Coding;
    codes->Interlaced = parameters.Interlaced;
    codes->Writable = true;
    KeepCodes(std::move(codes), nullptr);
    DropCachedBitmap();
}

void TGIFSubImage::KeepCodedPixels(std::vector<uint8_t> bytes, int bitDepth, int colorLimit) {
    if ((m_Coded && m_Coded->Writable) || IsEmpty()) return;
    BeforeWrite();
    const CodingParameters parameters = CodingOf(*this);
    if (parameters != CodingParameters{bitDepth, colorLimit, CodingKind::Lzw, false}) return;
    auto codes = std::make_shared<CodedPixels>();
    codes->Bytes = std::move(bytes);
    codes->BitDepth = bitDepth;
    codes->ColorLimit = colorLimit;
    codes->Coding = CodingKind::Lzw;
    codes->Interlaced = false;
    codes->Writable = true;
    KeepCodes(std::move(codes), nullptr);
    DropCachedBitmap();
}

void TGIFTrailer::SaveToStream(TStream& stream) { WriteByte(stream, kTrailer); }

// ---------------------------------------------------------------------------------------------
// Extensions

void TGIFExtension::WriteIntroducer(TStream& stream) const {
    const uint8_t bytes[2] = {
        kExtensionIntroducer,  // 0x21
        ExtensionLabel(),      // kind of extension
    };
    stream.WriteBuffer(bytes, sizeof bytes);
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
    WriteIntroducer(stream);
    WriteControlBlock(stream, m_Control);
}

void TGIFTextExtension::SaveToStream(TStream& stream) {
    WriteIntroducer(stream);
    WritePlainTextBlock(stream, TextBlock);
    WriteTextSubBlocks(stream, Lines);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) {
    WriteIntroducer(stream);
    WriteTextSubBlocks(stream, Lines);
}

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
    WriteIntroducer(stream);
    WriteAppIdentifier(stream, Ident);
    WritePayload(stream);
}

void TGIFApplicationExtension::WritePayload(TStream&) {
    throw GIFException("Application extension without a payload cannot be written");
}

void TGIFAppExtNSLoop::WritePayload(TStream& stream) {
    uint8_t loop[4] = {
        3,  // sub-block length
        1,  // sub-block id: loop
    };
    PutLittle16(loop + 2, LoopCount);  // loop count, 0 = forever
    stream.WriteBuffer(loop, sizeof loop);
    if (BufferBytes != 0) {
        uint8_t buffer[6] = {
            5,  // sub-block length
            2,  // sub-block id: buffer size
        };
        PutLittle32(buffer + 2, BufferBytes);  // bytes to buffer
        stream.WriteBuffer(buffer, sizeof buffer);
    }
    WriteByte(stream, kBlockTerminator);
}

void TGIFUnknownAppExtension::WritePayload(TStream& stream) {
    for (const TGIFBlock& block : RawBlocks) {
        // The data decides the length: an empty block would end the payload early, and a size
        // byte that promised more than the data holds would read past it.
        const size_t size = std::min<size_t>(block.BlockData.size(), kMaxSubBlock);
        if (size == 0) continue;
        WriteByte(stream, static_cast<uint8_t>(size));
        stream.WriteBuffer(block.BlockData.data(), static_cast<int64_t>(size));
    }
    WriteByte(stream, kBlockTerminator);
}
