#include "gif/LzwEncoder.h"

#include <algorithm>
#include <cassert>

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
