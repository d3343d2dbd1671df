#pragma once
// The LZW encoder: a real string table in an open addressing hash, cleared when it fills.

#include <array>
#include <span>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour/Octree.h"
#include "gif/Encoder.h"
#include "platform/Object.h"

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

    // Lossy coding for the next Encode calls: a string may be extended by a pixel of another entry
    // of table whose colour lies close enough to the pixel's (the distance allowed grows with
    // level, 1..200; 0 turns it off). The transparent entry is never taken for another nor another
    // for it, and the error a row takes on this way is carried along it, so that it cannot build up.
    void SetLossy(int level, std::span<const TRgb> table, int transparentIndex);
    // Pixels that may take one other value: alternatives holds, for every pixel, the value it may
    // take instead (its own where it has no other); a string is extended by either, and lossy
    // coding leaves such pixels as they are. The value each
    // pixel took is written to chosen, so that lossless coding of chosen gives the same codes. Both
    // are laid out as the pixels given to Encode and must outlive it; null: no choices, no record.
    void SetChoices(const uint8_t* alternatives, uint8_t* chosen);

protected:
    // Packs the code, then widens the codes as the decoder will, or narrows them after a clear.
    void Emit(int code) override;
    // Clear code, empty table.
    void Restart() override;
    void Run() override;

private:
    void AdvanceWidth();
    // The run with lossy coding or choices.
    void RunChoosing();
    template <bool Lossy>
    void RunChoosingAs();
    // Adds the entry for key, or clears the table when it is full.
    void AddString(uint32_t key, int freeSlot, uint32_t current, uint8_t pixel);

    // Lossy coding: the table's colours, the transparent entry (-1: none) and, per code, its
    // children as a list (first child, next sibling, last pixel), so that the continuations of a
    // string can be walked where the hash table only answers for one pixel at a time.
    std::array<std::array<int16_t, 3>, 256> LossyColours{};
    int LossyTransparent = -1;
    std::vector<int16_t> FirstChild;
    std::vector<int16_t> NextSibling;
    std::vector<uint8_t> ChildPixel;
    const uint8_t* Alternatives = nullptr;
    uint8_t* Chosen = nullptr;
    int LossyLimit = 0;  // the squared distance allowed, error carried included

    std::unique_ptr<THashTable> Table;  // exists during Run only
    // Per code, the child found or added last, as child << 8 | pixel (0: none): a shortcut past
    // Table that knows only what Table holds, so it never changes the codes. Lives with Table.
    std::vector<uint32_t> RecentChild;
    uint16_t NextCode = 0;
    uint16_t Current = 0;
};
