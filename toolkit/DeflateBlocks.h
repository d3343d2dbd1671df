#pragma once
// Deflate blocks from symbols a matcher has chosen: each block goes out with its own Huffman codes
// (BTYPE 2), or stored (BTYPE 0) when that is shorter. Internal to the PNG writer's deflater.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace deflater {

// A literal byte (Distance 0) or a match of Length 3..258 bytes at Distance 1..32768.
struct TSymbol {
    uint16_t Length;  // the byte itself for a literal
    uint16_t Distance;
};

constexpr size_t kWindowBytes = 32768;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;

// Code lengths for the frequencies, optimal under the limit; unused symbols get 0. A single used
// symbol is paired with another of length 1 so that every code is complete.
void BuildCodeLengths(std::span<const uint32_t> frequencies, int limit, std::span<uint8_t> lengths);

// Appends bits least significant first, as deflate packs them, to a growing byte vector.
class TBitSink {
public:
    explicit TBitSink(std::vector<uint8_t>& out);
    // Makes room for at least this many more bytes.
    void Reserve(size_t bytes);
    // count <= 32; room must have been reserved.
    void Put(uint32_t bits, int count) {
        m_Bits |= static_cast<uint64_t>(bits) << m_Count;
        m_Count += count;
        if (m_Count >= 32) Spill();
    }
    // Pads to a byte boundary with zeros.
    void AlignToByte();
    // Whole bytes, after AlignToByte.
    void PutBytes(const uint8_t* bytes, size_t count);
    // Pads to a byte and cuts the vector to what was written.
    void Finish();

private:
    void Spill();

    std::vector<uint8_t>& m_Out;
    size_t m_Used;
    uint64_t m_Bits = 0;
    int m_Count = 0;
};

// Writes one block holding the symbols, which code the bytes raw (for the stored form).
void WriteBlock(TBitSink& sink, std::span<const TSymbol> symbols, std::span<const uint8_t> raw, bool final);

// The Adler-32 checksum zlib puts after the deflate data.
uint32_t Adler32(std::span<const uint8_t> bytes);

}  // namespace deflater
