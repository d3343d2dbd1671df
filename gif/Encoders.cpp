#include "gif/Encoders.h"

#include <algorithm>
#include <cassert>

#include "colour/GIFException.h"
#include "gif/Writer.h"

namespace {

// Interlace passes: the rows of pass i are kPassStart[i], + kPassStep[i], ...
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// Codes are at most 12 bits wide: the string table ends at code 4095.
constexpr int kMaxCodeWidth = 12;
// The last code assigned is 4094; at 4095 the table counts as full and is cleared.
constexpr int kTableFull = 4095;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGIFEncoder

TGIFEncoder::TGIFEncoder(TGIFWarningHandler warningHandler) : WarningHandler(std::move(warningHandler)) {}

TGIFEncoder::~TGIFEncoder() = default;

void TGIFEncoder::Encode(TStream& target, int bitDepth, int colorLimit, const uint8_t* pixels, bool interlaced,
                         int height, int width) {
    assert(bitDepth <= 8);
    Target = &target;
    PixelLimit = colorLimit;
    Source = pixels;
    InterlaceOn = interlaced;
    AreaHeight = std::max(height, 0);
    AreaWidth = std::max(width, 0);
    MinCodeSize = std::max(bitDepth, 2);
    StartWidth = MinCodeSize + 1;

    const uint8_t codeSize = static_cast<uint8_t>(MinCodeSize);
    target.WriteBuffer(&codeSize, 1);

    CodeWidth = StartWidth;
    TopCode = (1 << CodeWidth) - 1;
    CodeClear = 1 << MinCodeSize;
    CodeEnd = CodeClear + 1;
    CodeFirstFree = CodeClear + 2;
    BitBucket = 0;
    BitsHeld = 0;
    ClearPending = false;

    Cursor = Source;
    LeftInRow = interlaced ? AreaWidth : static_cast<int64_t>(AreaWidth) * AreaHeight;
    Row = 0;
    PassIndex = 0;

    {
        TGIFWriter packer(target);
        packer.OnWarning = WarningHandler;
        // The packer is this scope's; the field only lends it to Emit.
        struct Lend {
            TGIFWriter*& field;
            ~Lend() { field = nullptr; }
        } lend{Packer};
        Packer = &packer;

        if (Source != nullptr && AreaWidth > 0 && AreaHeight > 0) Run();
        Emit(CodeEnd);
        packer.Finish();
    }
    const uint8_t terminator = 0;
    target.WriteBuffer(&terminator, 1);
}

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

void TGIFEncoder::Emit(int code) {
    PackCode(code);
    if (code == CodeEnd && BitsHeld > 0) {
        // The unused high bits of the last byte stay 0.
        Packer->PutByte(static_cast<uint8_t>(BitBucket));
        BitBucket = 0;
        BitsHeld = 0;
    }
}

void TGIFEncoder::Restart() {
    ClearPending = true;
    Emit(CodeClear);
}

bool TGIFEncoder::NextSpan(const uint8_t*& begin, const uint8_t*& end) {
    if (LeftInRow <= 0) return false;
    begin = Cursor;
    end = Cursor + LeftInRow;
    if (!InterlaceOn) {
        LeftInRow = 0;
        return true;
    }
    Row += kPassStep[PassIndex];
    // A pass whose rows are used up, or that has none in so short a frame, hands over to the next.
    while (Row >= AreaHeight) {
        if (++PassIndex == 4) {
            LeftInRow = 0;
            return true;
        }
        Row = kPassStart[PassIndex];
    }
    Cursor = Source + static_cast<int64_t>(Row) * AreaWidth;
    return true;
}

void TGIFEncoder::ColorNotInTable() { throw GIFException("Color not in color table"); }

// ---------------------------------------------------------------------------------------------
// THashTable

void THashTable::Reset() { Slots.fill(0xFFFFFFFFu); }

int THashTable::NextSlot(int slot) {
    const int step = slot == 0 ? 1 : kSlotCount - slot;
    const int next = slot - step;
    return next < 0 ? next + kSlotCount : next;
}

inline int THashTable::Probe(uint32_t key, int& freeSlot) const {
    int slot = SlotOf(key);
    // The probe sequence (slot -> 2 * slot mod 8009) walks a cycle of 4004 slots, not the whole
    // table; a table that fills one cycle completely would send the walk round forever.
    for (int probes = 0; probes < kSlotCount; ++probes) {
        const uint32_t value = Slots[slot];
        if ((value >> 12) == key) return static_cast<int>(value & 0xFFF);
        if (value >= kFreeFrom) {
            freeSlot = slot;
            return -1;
        }
        slot = NextSlot(slot);
    }
    return ProbeEverySlot(key, freeSlot);
}

// Entries that found their cycle full were stored in the first free slot of the whole table.
inline int THashTable::ProbeEverySlot(uint32_t key, int& freeSlot) const {
    freeSlot = -1;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const uint32_t value = Slots[slot];
        if ((value >> 12) == key) return static_cast<int>(value & 0xFFF);
        if (value >= kFreeFrom && freeSlot < 0) freeSlot = slot;
    }
    return -1;
}

void THashTable::Put(uint32_t key, int code) {
    int slot = SlotOf(key);
    for (int probes = 0; probes < kSlotCount; ++probes) {
        if (Slots[slot] >= kFreeFrom) {
            Store(slot, key, code);
            return;
        }
        slot = NextSlot(slot);
    }
    const auto free = std::find_if(Slots.begin(), Slots.end(), [](uint32_t value) { return value >= kFreeFrom; });
    assert(free != Slots.end() && "string table holds at most 4095 codes");
    if (free != Slots.end()) Store(static_cast<int>(free - Slots.begin()), key, code);
}

int THashTable::Get(uint32_t key) const {
    int freeSlot = 0;
    return Probe(key, freeSlot);
}

// ---------------------------------------------------------------------------------------------
// TLZWEncoder

inline void TLZWEncoder::AdvanceWidth() {
    // The code packed while NextCode equals 2^w is still w bits wide, as the decoder, which adds
    // its entries one code later, expects; the next one is w + 1 bits.
    if (NextCode > TopCode || ClearPending) {
        if (ClearPending) {
            CodeWidth = StartWidth;
            TopCode = (1 << StartWidth) - 1;
            ClearPending = false;
        } else {
            ++CodeWidth;
            TopCode = CodeWidth == kMaxCodeWidth ? 4096 : (1 << CodeWidth) - 1;
        }
    }
}

void TLZWEncoder::Emit(int code) {
    TGIFEncoder::Emit(code);
    AdvanceWidth();
}

void TLZWEncoder::Restart() {
    ClearPending = true;
    Emit(CodeClear);
    Table->Reset();
    std::fill(RecentChild.begin(), RecentChild.end(), 0);
    NextCode = static_cast<uint16_t>(CodeClear + 2);
}

void TLZWEncoder::Run() {
    Table = std::make_unique<THashTable>();
    RecentChild.assign(kTableFull + 1, 0);
    struct Release {
        TLZWEncoder& encoder;
        ~Release() {
            encoder.Table.reset();
            encoder.RecentChild = {};
        }
    } release{*this};

    Restart();
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    NextSpan(at, end);
    const int limit = PixelLimit;
    if (*at >= limit) ColorNotInTable();
    // The string matched so far lives in a register here; Current is kept for the final Emit.
    uint32_t current = *at++;
    THashTable& table = *Table;
    uint32_t* recent = RecentChild.data();
    do {
        for (; at != end; ++at) {
            const uint8_t pixel = *at;
            if (pixel >= limit) ColorNotInTable();
            // Runs and repeated patterns extend a string by the same pixel as last time: one load
            // instead of a hash probe.
            const uint32_t memo = recent[current];
            if ((memo & 0xFF) == pixel && memo > 0xFF) {
                current = memo >> 8;
                continue;
            }
            const uint32_t key = (current << 8) | pixel;
            int freeSlot;
            const int code = table.Probe(key, freeSlot);
            if (code >= 0) {
                recent[current] = static_cast<uint32_t>(code) << 8 | pixel;
                current = static_cast<uint32_t>(code);
                continue;
            }
            // Not the virtual Emit: this loop runs once per pixel.
            PackCode(static_cast<int>(current));
            AdvanceWidth();
            if (NextCode < kTableFull) {
                table.Store(freeSlot, key, NextCode);
                recent[current] = static_cast<uint32_t>(NextCode) << 8 | pixel;
                ++NextCode;
            } else {
                Restart();
            }
            current = pixel;
        }
    } while (NextSpan(at, end));
    Current = static_cast<uint16_t>(current);
    Emit(Current);
}

// ---------------------------------------------------------------------------------------------
// TRLEEncoder

int64_t TRLEEncoder::IntSqrt(int64_t n) {
    if (n < 2) return n;
    int64_t r = 1;
    for (int64_t t = n; t > 0; t /= 4) r *= 2;
    // Newton's step from above; it settles on the root or swings between it and the next integer.
    for (;;) {
        const int64_t q = (n / r + r) / 2;
        if (q == r || q == r + 1) return r;
        r = q;
    }
}

int64_t TRLEEncoder::TriangleCount(int64_t count, int64_t runs) {
    const int64_t perRound = runs * (runs + 1) / 2;
    int64_t total = 0;
    if (perRound > 0) {
        total = count / perRound * runs;
        count %= perRound;
    }
    if (count > 0) {
        // The smallest n with 1 + 2 + ... + n >= count.
        int64_t n = IntSqrt(count);
        while (n * (n + 1) >= 2 * count) --n;
        while (n * (n + 1) < 2 * count) ++n;
        total += n;
    }
    return total;
}

void TRLEEncoder::Restart() {
    BumpAt = BumpStart;
    ClearAt = ClearStart;
    Emitted = 0;
    LongestRun = 0;
    ClearPending = true;
    Emit(CodeClear);
    CodeWidth = StartWidth;
}

void TRLEEncoder::EmitPlain(int code) {
    ClearPending = false;
    Emit(code);
    ++Emitted;
    // The decoder widens its codes when its table reaches the next power of two.
    if (Emitted >= BumpAt) {
        ++CodeWidth;
        BumpAt += 1 << (CodeWidth - 1);
    }
    if (Emitted >= ClearAt) Restart();
}

void TRLEEncoder::OpenBudget() { ClearAt = CodeBudget; }

void TRLEEncoder::CloseBudget() {
    ClearAt = ClearStart;
    if (Emitted >= ClearStart) Restart();
}

void TRLEEncoder::FlushFresh(int64_t count) {
    // Right after a clear, code CodeFirstFree + n - 2 names the entry the decoder is about to
    // add: the run before, one pixel longer. So the codes stand for runs of 1, 2, 3, ... pixels.
    OpenBudget();
    TablePixel = RunPixel;
    int n = 1;
    while (count > 0) {
        if (n == 1) {
            LongestRun = 1;
            EmitPlain(RunPixel);
            count -= 1;
        } else if (n <= count) {
            LongestRun = n;
            EmitPlain(CodeFirstFree + n - 2);
            count -= n;
        } else if (count == 1) {
            ++LongestRun;
            EmitPlain(RunPixel);
            break;
        } else {
            ++LongestRun;
            EmitPlain(CodeFirstFree + static_cast<int>(count) - 2);
            break;
        }
        n = Emitted == 0 ? 1 : n + 1;
    }
    CloseBudget();
}

void TRLEEncoder::FlushRepeat(int64_t count) {
    if (TriangleCount(count, CodeBudget) + 1 < count) {
        Restart();
        FlushFresh(count);
        return;
    }
    for (int64_t i = 0; i < count; ++i) EmitPlain(RunPixel);
}

void TRLEEncoder::FlushTable(int64_t count) {
    int64_t repeats = count / LongestRun;
    int64_t rest = count % LongestRun;
    int64_t extra = rest > 0 ? 1 : 0;
    if (Emitted + repeats + extra > CodeBudget) {
        repeats = CodeBudget - Emitted;
        rest = count - repeats * LongestRun;
        extra = TriangleCount(rest, CodeBudget) + 1;
    }
    if (TriangleCount(count, CodeBudget) + 1 < repeats + extra) {
        Restart();
        FlushFresh(count);
        return;
    }
    OpenBudget();
    const int longest = CodeFirstFree + LongestRun - 2;
    for (int64_t i = 0; i < repeats; ++i) EmitPlain(longest);
    if (rest > 0) {
        if (ClearPending) {
            // The budget ran out on the last repeat.
            FlushFresh(rest);
        } else if (rest == 1) {
            EmitPlain(RunPixel);
        } else {
            EmitPlain(CodeFirstFree + static_cast<int>(rest) - 2);
        }
    }
    CloseBudget();
}

void TRLEEncoder::FlushRun(int64_t count) {
    if (count == 1) {
        EmitPlain(RunPixel);
    } else if (ClearPending) {
        FlushFresh(count);
    } else if (LongestRun < 2 || TablePixel != RunPixel) {
        FlushRepeat(count);
    } else {
        FlushTable(count);
    }
}

void TRLEEncoder::Run() {
    BumpStart = CodeClear - 1;
    ClearStart = MinCodeSize > 3 ? CodeClear - 2 : 9;
    CodeBudget = kTableFull - CodeFirstFree;

    Restart();
    RunPixel = -1;
    int64_t count = 0;
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    while (NextSpan(at, end)) {
        for (; at != end; ++at) {
            const int pixel = *at;
            if (pixel >= PixelLimit) ColorNotInTable();
            if (pixel == RunPixel) {
                ++count;
                continue;
            }
            if (count > 0) FlushRun(count);
            RunPixel = pixel;
            count = 1;
        }
    }
    FlushRun(count);
}
