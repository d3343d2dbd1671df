#include "gif/LzwEncoder.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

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
    std::fill(FirstChild.begin(), FirstChild.end(), -1);
    NextCode = static_cast<uint16_t>(CodeClear + 2);
}

void TLZWEncoder::Run() {
    Table = std::make_unique<THashTable>();
    RecentChild.assign(kTableFull + 1, 0);
    if (LossyLimit > 0) {
        FirstChild.assign(kTableFull + 1, -1);
        NextSibling.assign(kTableFull + 1, -1);
        ChildPixel.assign(kTableFull + 1, 0);
    }
    struct Release {
        TLZWEncoder& encoder;
        ~Release() {
            encoder.Table.reset();
            encoder.RecentChild = {};
            encoder.FirstChild = {};
            encoder.NextSibling = {};
            encoder.ChildPixel = {};
        }
    } release{*this};

    Restart();
    if (LossyLimit > 0 || Alternatives || Chosen) {
        RunChoosing();
        return;
    }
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
// Lossy coding

namespace {

// The distance allowed grows linearly with the level: level 20 lets a pixel take an entry about
// 10 levels of one channel away, 200 one about 100 away.
constexpr int LossyDistance(int level) { return (level + 1) / 2; }

}  // namespace

void TLZWEncoder::SetChoices(const uint8_t* alternatives, uint8_t* chosen) {
    Alternatives = alternatives;
    Chosen = chosen;
}

void TLZWEncoder::SetLossy(int level, std::span<const TRgb> table, int transparentIndex) {
    LossyLimit = 0;
    if (level <= 0 || table.size() < 2) return;
    const int distance = LossyDistance(std::min(level, 200));
    LossyLimit = distance * distance;
    LossyColours = {};
    for (size_t i = 0; i < std::min<size_t>(table.size(), 256); ++i)
        LossyColours[i] = {table[i].Red, table[i].Green, table[i].Blue};
    LossyTransparent = transparentIndex;
}

inline void TLZWEncoder::AddString(uint32_t key, int freeSlot, uint32_t current, uint8_t pixel) {
    PackCode(static_cast<int>(current));
    AdvanceWidth();
    if (NextCode < kTableFull) {
        Table->Store(freeSlot, key, NextCode);
        RecentChild[current] = static_cast<uint32_t>(NextCode) << 8 | pixel;
        if (!FirstChild.empty()) {
            ChildPixel[NextCode] = pixel;
            NextSibling[NextCode] = FirstChild[current];
            FirstChild[current] = static_cast<int16_t>(NextCode);
        }
        ++NextCode;
    } else {
        Restart();
    }
}

// As Run, except that where the string matched so far has no continuation by the next pixel,
// the continuation by its alternative is taken, and failing that, with lossy coding, the one by
// the pixel of another colour that comes closest when the row's carried error allows it. The error
// carried is the sum of the differences taken, halved at every pixel coded exactly and dropped at
// the start of a row.
void TLZWEncoder::RunChoosing() {
    if (LossyLimit > 0) RunChoosingAs<true>();
    else RunChoosingAs<false>();
}

// Without lossy coding there is no error to carry: the loop keeps what it needs in registers.
template <bool Lossy>
void TLZWEncoder::RunChoosingAs() {
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    NextSpan(at, end);
    const int limit = PixelLimit;
    if (*at >= limit) ColorNotInTable();
    THashTable& table = *Table;
    uint32_t* recent = RecentChild.data();
    const int16_t* firstChild = FirstChild.data();
    const int16_t* nextSibling = NextSibling.data();
    const uint8_t* childPixel = ChildPixel.data();
    const uint8_t* alternatives = Alternatives;
    uint8_t* chosen = Chosen;
    const uint8_t* source = Source;
    const auto child = [&](uint32_t current, uint8_t pixel) -> int {
        const uint32_t memo = recent[current];
        if ((memo & 0xFF) == pixel && memo > 0xFF) return static_cast<int>(memo >> 8);
        int unused;
        return table.Probe((current << 8) | pixel, unused);
    };
    if (chosen) chosen[0] = *at;
    uint32_t current = *at++;
    int64_t leftInRow = AreaWidth - 1;
    int errorRed = 0, errorGreen = 0, errorBlue = 0;
    do {
        for (; at != end; ++at) {
            const uint8_t pixel = *at;
            const size_t position = static_cast<size_t>(at - source);
            if (pixel >= limit) ColorNotInTable();
            if constexpr (Lossy) {
                if (leftInRow-- == 0) {
                    leftInRow = AreaWidth - 1;
                    errorRed = errorGreen = errorBlue = 0;
                }
            }
            const uint32_t memo = recent[current];
            if ((memo & 0xFF) == pixel && memo > 0xFF) {
                current = memo >> 8;
                if (chosen) chosen[position] = pixel;
                if constexpr (Lossy) errorRed /= 2, errorGreen /= 2, errorBlue /= 2;
                continue;
            }
            const uint32_t key = (current << 8) | pixel;
            int freeSlot = -1;
            int code = table.Probe(key, freeSlot);
            uint8_t taken = pixel;
            if (code < 0 && alternatives && alternatives[position] != pixel) {
                taken = alternatives[position];
                if (taken >= limit) ColorNotInTable();
                code = child(current, taken);
            }
            if (code >= 0) {
                recent[current] = static_cast<uint32_t>(code) << 8 | taken;
                current = static_cast<uint32_t>(code);
                if (chosen) chosen[position] = taken;
                if constexpr (Lossy) errorRed /= 2, errorGreen /= 2, errorBlue /= 2;
                continue;
            }
            // A pixel with a choice is one that did not change: it keeps its colour exactly.
            if (Lossy && pixel != LossyTransparent && (!alternatives || alternatives[position] == pixel)) {
                const std::array<int16_t, 3>& colour = LossyColours[pixel];
                int best = -1, bestDistance = LossyLimit + 1, bestRed = 0, bestGreen = 0, bestBlue = 0;
                for (int next = firstChild[current]; next >= 0; next = nextSibling[next]) {
                    const uint8_t other = childPixel[next];
                    if (other == LossyTransparent) continue;
                    const std::array<int16_t, 3>& stand = LossyColours[other];
                    const int red = errorRed + colour[0] - stand[0], green = errorGreen + colour[1] - stand[1],
                              blue = errorBlue + colour[2] - stand[2];
                    const int distance = red * red + green * green + blue * blue;
                    if (distance < bestDistance) {
                        best = next, bestDistance = distance;
                        bestRed = red, bestGreen = green, bestBlue = blue;
                    }
                }
                if (best >= 0) {
                    current = static_cast<uint32_t>(best);
                    if (chosen) chosen[position] = childPixel[best];
                    errorRed = bestRed, errorGreen = bestGreen, errorBlue = bestBlue;
                    continue;
                }
            }
            if (freeSlot < 0) table.Probe(key, freeSlot);
            AddString(key, freeSlot, current, pixel);
            current = pixel;
            if (chosen) chosen[position] = pixel;
            if constexpr (Lossy) errorRed /= 2, errorGreen /= 2, errorBlue /= 2;
        }
        // Interlaced frames come a row a span.
        leftInRow = 0;
    } while (NextSpan(at, end));
    Current = static_cast<uint16_t>(current);
    Emit(Current);
}
