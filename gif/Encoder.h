#pragma once
// The image data encoders' common part: pixel indices in, a GIF code stream out (minimum code size
// byte, data sub-blocks, terminator). The codes themselves come from TLZWEncoder (gif/LzwEncoder.h)
// or TRLEEncoder (gif/RleEncoder.h).

#include <cstdint>
#include <string>

#include "gif/GIFImage.h"
#include "gif/Writer.h"
#include "platform/Object.h"

class TStream;

class TGIFEncoder : public TObject {
public:
    // The handler goes to the sub-block writer; the encoders issue no warnings themselves.
    explicit TGIFEncoder(TGIFWarningHandler warningHandler = {});
    ~TGIFEncoder() override;
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;

    std::string ClassName() const override { return "TGIFEncoder"; }

    // Codes width x height pixels (one index per byte, rows top first), in the four interlace
    // passes when interlaced. Writes the minimum code size byte (bitDepth, at least 2), the code
    // stream in sub-blocks and the terminator 0x00. A pixel >= colorLimit fails with GIFException
    // "Color not in color table"; what was coded so far stays in target, without a terminator.
    void Encode(TStream& target, int bitDepth, int colorLimit, const uint8_t* pixels, bool interlaced, int height,
                int width);

protected:
    // Packs code at CodeWidth bits, least significant bit first; the end code also flushes the
    // last partial byte.
    virtual void Emit(int code);
    // Emits the clear code and marks it pending.
    virtual void Restart();
    // Codes every pixel of the walk; Encode adds the end code.
    virtual void Run() = 0;

    void PackCode(int code);
    // The next stretch of pixels in coding order: the whole frame at once, or one row at a time
    // when interlaced. False once every pixel was handed out.
    bool NextSpan(const uint8_t*& begin, const uint8_t*& end);
    [[noreturn]] static void ColorNotInTable();

    // Codes are at most 12 bits wide: the string table ends at code 4095.
    static constexpr int kMaxCodeWidth = 12;
    // The last code assigned is 4094; at 4095 the table counts as full and is cleared.
    static constexpr int kTableFull = 4095;

    TGIFWarningHandler WarningHandler;
    int PixelLimit = 0;
    int MinCodeSize = 0;
    TStream* Target = nullptr;
    int AreaWidth = 0;
    int AreaHeight = 0;
    bool InterlaceOn = false;
    const uint8_t* Source = nullptr;
    TGIFWriter* Packer = nullptr;  // lives on Encode's stack while it runs
    uint32_t BitBucket = 0;
    int BitsHeld = 0;
    bool ClearPending = false;
    int CodeWidth = 0;
    int StartWidth = 0;
    int TopCode = 0;
    int CodeClear = 0;
    int CodeEnd = 0;
    int CodeFirstFree = 0;
    // Pixel walk.
    const uint8_t* Cursor = nullptr;
    int64_t LeftInRow = 0;
    int Row = 0;
    int PassIndex = 0;
};

// Inline: the encoders' loops pack every code through it.
inline void TGIFEncoder::PackCode(int code) {
    // Bits above BitsHeld are always zero, so the new code can simply be or-ed in.
    BitBucket |= static_cast<uint32_t>(code) << BitsHeld;
    BitsHeld += CodeWidth;
    while (BitsHeld >= 8) {
        Packer->PutByte(static_cast<uint8_t>(BitBucket));
        BitBucket >>= 8;
        BitsHeld -= 8;
    }
}
