#pragma once
// The codec's write-side streams: TGIFStream, a stream that only ever passes bytes on to another
// stream, and TGIFWriter, which packs what it is given into GIF data sub-blocks.

#include <array>
#include <cstdint>

#include "gif/GIFImage.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"

// A write-only stream in front of Target. Reading, seeking and resizing fail with the platform's
// Exception "Invalid stream operation"; the base refuses writing as well.
class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& target) : m_Target(target) {}
    TGIFStream(const TGIFStream&) = delete;
    TGIFStream& operator=(const TGIFStream&) = delete;

    std::string ClassName() const override { return "TGIFStream"; }
    TStream& Target() const { return m_Target; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    // Optional; passed down from the document for the stream's users.
    TGIFWarningHandler OnWarning;
    TProgressEvent OnProgress;

protected:
    static constexpr int kBufferSize = 256;
    TStream& m_Target;
    // Position 0 is kept for the length byte of the sub-block being filled.
    std::array<uint8_t, kBufferSize> m_Buffer{};
    int m_Filled = 1;
};

// Packs bytes into sub-blocks: a length byte (1..255) followed by that many bytes, one write to
// Target per sub-block. Call Finish once all data is in; it writes the last partial sub-block.
// The block terminator is the caller's.
class TGIFWriter : public TGIFStream {
public:
    using TGIFStream::TGIFStream;
    // Flushes a pending sub-block when Finish was not reached (a failure is unwinding); a failure of
    // that flush is swallowed so that the first one propagates.
    ~TGIFWriter() override;

    std::string ClassName() const override { return "TGIFWriter"; }
    // Bytes used in the buffer, the length byte included: 1 when it holds no data.
    int Filled() const { return m_Filled; }
    // Data was written since the last flush.
    bool Dirty() const { return m_Dirty; }

    // Returns count.
    int64_t Write(const void* buffer, int64_t count) override;
    void PutByte(uint8_t value);
    // Writes the buffered data as one sub-block; nothing when no data is buffered.
    void FlushBlock();
    void Finish();

private:
    bool m_Dirty = false;
};

// The encoders put every byte of the code stream through here.
inline void TGIFWriter::PutByte(uint8_t value) {
    m_Dirty = true;
    m_Buffer[m_Filled++] = value;
    if (m_Filled == kBufferSize) FlushBlock();
}
