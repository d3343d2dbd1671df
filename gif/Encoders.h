#pragma once
// The image data encoders: pixel indices in, a GIF code stream out (minimum code size byte,
// data sub-blocks, terminator). TLZWEncoder builds a real string table; TRLEEncoder writes runs of
// one value as codes that any LZW decoder's own table growth makes valid, keeping no table at all.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Object.h"

class TStream;
class TGIFWriter;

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

// Open addressing string table: 8009 slots of (key << 12 | code), key = prefix code * 256 + pixel.
class THashTable : public TObject {
public:
    static constexpr int kSlotCount = 8009;

    THashTable() { Reset(); }
    std::string ClassName() const override { return "THashTable"; }

    // Frees every slot.
    void Reset();
    void Put(uint32_t key, int code);
    // The code stored for key, or -1.
    int Get(uint32_t key) const;
    static int SlotOf(uint32_t key) { return static_cast<int>(((key >> 4) ^ key) % kSlotCount); }
    static int NextSlot(int slot);

private:
    // The encoder's loop inlines these: Get that also tells where Put would store an absent key,
    // and the store itself.
    friend class TLZWEncoder;
    int Probe(uint32_t key, int& freeSlot) const;
    void Store(int slot, uint32_t key, int code) { Slots[slot] = (key << 12) | (static_cast<uint32_t>(code) & 0xFFF); }

    // A slot whose top 20 bits are all set is free.
    static constexpr uint32_t kFreeFrom = 0xFFFFF000u;
    int ProbeEverySlot(uint32_t key, int& freeSlot) const;

    std::array<uint32_t, kSlotCount> Slots;
};

class TLZWEncoder : public TGIFEncoder {
public:
    using TGIFEncoder::TGIFEncoder;
    std::string ClassName() const override { return "TLZWEncoder"; }

protected:
    // Packs the code, then widens the codes as the decoder will, or narrows them after a clear.
    void Emit(int code) override;
    // Clear code, empty table.
    void Restart() override;
    void Run() override;

private:
    void AdvanceWidth();

    std::unique_ptr<THashTable> Table;  // exists during Run only
    // Per code, the child found or added last, as child << 8 | pixel (0: none): a shortcut past
    // Table that knows only what Table holds, so it never changes the codes. Lives with Table.
    std::vector<uint32_t> RecentChild;
    uint16_t NextCode = 0;
    uint16_t Current = 0;
};

class TRLEEncoder : public TGIFEncoder {
public:
    using TGIFEncoder::TGIFEncoder;
    std::string ClassName() const override { return "TRLEEncoder"; }

    // Codes needed for count pixels of one value from a fresh table, each code one pixel longer
    // than the one before, starting over after runs codes.
    static int64_t TriangleCount(int64_t count, int64_t runs);
    // Integer square root, rounded down.
    static int64_t IntSqrt(int64_t n);

protected:
    // Clear code; the decoder's table and code width start over.
    void Restart() override;
    void Run() override;

private:
    void EmitPlain(int code);
    void OpenBudget();
    void CloseBudget();
    void FlushFresh(int64_t count);
    void FlushRepeat(int64_t count);
    void FlushTable(int64_t count);
    void FlushRun(int64_t count);

    int RunPixel = -1;
    int BumpStart = 0;
    int BumpAt = 0;
    int ClearStart = 0;
    int ClearAt = 0;
    int Emitted = 0;
    int LongestRun = 0;
    int TablePixel = 0;
    int CodeBudget = 0;
};
