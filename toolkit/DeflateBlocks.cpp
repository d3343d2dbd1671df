// Huffman-coded and stored deflate blocks (RFC 1951 wire format).

#include "toolkit/DeflateBlocks.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace deflater {

namespace {

// The literal/length alphabet has 256 literal bytes, the end-of-block symbol 256, and 29 length
// codes 257..285.
constexpr int kLiteralLengthCodes = 286;
constexpr int kDistanceCodes = 30;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;
constexpr int kMaxBits = 15;
constexpr int kMaxCodeLengthBits = 7;
// A stored block's LEN field has 16 bits, so longer raw data is split into several stored blocks.
constexpr size_t kMaxStoredBytes = 65535;

// Length code 257 + i covers kLengthBase[i] up to kLengthBase[i] + 2^kLengthExtra[i] - 1. For
// example, index 12 covers lengths 19..22 with 2 extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are sent.
constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length 0..258 to its code's index in kLengthBase.
constexpr std::array<uint8_t, 259> kLengthIndex = [] {
    // Lengths 0..2 are never coded as matches, so they keep index 0.
    std::array<uint8_t, 259> table{};
    for (int code = 0; code < 29; ++code) {
        // Code 27 stops at 257. Length 258 has its own code 285 (index 28) with no extra bits,
        // although 227 + 31 would also reach it.
        const int end = code + 1 < 29 ? kLengthBase[code + 1] : 259;
        for (int length = kLengthBase[code]; length < end; ++length) table[length] = static_cast<uint8_t>(code);
    }
    table[258] = 28;
    return table;
}();

// Distance - 1 below 256 indexes the first half; above, (distance - 1) >> 7 the second.
constexpr std::array<uint8_t, 512> kDistanceIndex = [] {
    // Every distance code above 256 starts at a multiple of 128 in distance - 1 and spans whole
    // multiples of 128. So (distance - 1) >> 7 picks one entry. For example, distance 1000 gives
    // 999 >> 7 = 7, entry 263, which is code 19 (769..1024).
    std::array<uint8_t, 512> table{};
    for (int code = 0; code < 30; ++code) {
        const int first = kDistanceBase[code];
        const int last = first + (1 << kDistanceExtra[code]) - 1;
        for (int distance = first; distance <= last; ++distance) {
            const int d = distance - 1;
            if (d < 256) table[d] = static_cast<uint8_t>(code);
            else table[256 + (d >> 7)] = static_cast<uint8_t>(code);
        }
    }
    return table;
}();

// The distance must be 1..32768. A distance of 0 would wrap d around and index far outside the
// table.
int DistanceIndex(unsigned distance) {
    const unsigned d = distance - 1;
    return d < 256 ? kDistanceIndex[d] : kDistanceIndex[256 + (d >> 7)];
}

// Moves the low bit to the top. For example, code 0b110 with length 3 becomes 0b011. Deflate sends
// Huffman codes most significant bit first, but the sink packs from the least significant bit.
uint32_t ReverseBits(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// Canonical codes for the lengths, bit-reversed for the least-significant-first sink.
template <size_t N>
void CanonicalCodes(const std::array<uint8_t, N>& lengths, std::array<uint16_t, N>& codes) {
    // Counts how many symbols have each length. count[0] is cleared so unused symbols do not shift
    // the first codes.
    std::array<uint32_t, kMaxBits + 2> count{};
    for (uint8_t length : lengths) ++count[length];
    count[0] = 0;
    std::array<uint32_t, kMaxBits + 2> next{};
    uint32_t code = 0;
    // next[bits] is the first code of that length. For lengths {2,1,3,3}: next[1]=0,
    // next[2]=(0+1)<<1=2, next[3]=(2+1)<<1=6. The symbols get 10, 0, 110 and 111.
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (size_t symbol = 0; symbol < N; ++symbol) {
        const int length = lengths[symbol];
        codes[symbol] = length != 0 ? static_cast<uint16_t>(ReverseBits(next[length]++, length)) : 0;
    }
}

// Moffat and Katajainen's in-place minimum-redundancy lengths: a holds frequencies in ascending
// order and leaves with each one's code length (longest first).
void MinimumRedundancyLengths(uint32_t* a, int n) {
    // Requires n >= 2. The first pass turns a[0..n-2] into internal nodes: each holds its weight
    // until it is merged, then the index of its parent. The root ends at n-2.
    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    // The root has depth 0, and each internal node lies one level below its parent. Parents always
    // have higher indices, so walking downward sees the parent's depth first.
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    int available = 1;
    int used = 0;
    uint32_t depth = 0;
    root = n - 2;
    int next = n - 1;
    // At each depth, the available nodes that are not internal become leaves. They are written
    // from a[n-1] downward, so the least frequent entries at the start receive the deepest lengths
    // last.
    while (available > 0) {
        while (root >= 0 && a[root] == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// One block's codes and what they cost.
struct TBlockCodes {
    std::array<uint8_t, kLiteralLengthCodes> LiteralLengths{};
    std::array<uint8_t, kDistanceCodes> DistanceLengths{};
    std::array<uint16_t, kLiteralLengthCodes> LiteralCodes{};
    std::array<uint16_t, kDistanceCodes> DistanceCodes{};
    // This and the other counts hold the totals actually sent. Their header fields are stored
    // minus 257, minus 1 and minus 4.
    int LiteralCount = 257;  // HLIT + 257
    int DistanceCount = 1;   // HDIST + 1
    // The code lengths run-length coded: symbol 0..18 and its extra bits' value.
    std::vector<std::pair<uint8_t, uint8_t>> Runs;
    // These are the lengths of the code that codes the lengths themselves. They are limited to 7
    // bits because each is sent in a 3-bit field.
    std::array<uint8_t, kCodeLengthCodes> RunLengths{};
    std::array<uint16_t, kCodeLengthCodes> RunCodes{};
    int RunLengthCount = 4;  // HCLEN + 4
};

// The literal and distance lengths form one sequence, so a repeat may run across from one table
// into the other. For example, 20 zeros become one 18 with extra 9. Nine 8s become 8, then 16 with
// extra 3, then two plain 8s.
void AddRuns(TBlockCodes& codes) {
    std::vector<uint8_t> all(codes.LiteralLengths.begin(), codes.LiteralLengths.begin() + codes.LiteralCount);
    all.insert(all.end(), codes.DistanceLengths.begin(), codes.DistanceLengths.begin() + codes.DistanceCount);
    auto& runs = codes.Runs;
    for (size_t i = 0; i < all.size();) {
        const uint8_t value = all[i];
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            // Symbol 18 repeats zero 11..138 times and symbol 17 repeats it 3..10 times. For
            // example, 145 zeros become 18 (extra 127), then 17 (extra 4) for the remaining 7.
            while (run >= 11) {
                const size_t taken = std::min<size_t>(run, 138);
                runs.emplace_back(18, static_cast<uint8_t>(taken - 11));
                run -= taken;
            }
            if (run >= 3) {
                runs.emplace_back(17, static_cast<uint8_t>(run - 3));
                run = 0;
            }
        } else {
            // Symbol 16 can only repeat the previous length, so the value itself goes out once
            // first.
            runs.emplace_back(value, 0);
            --run;
            while (run >= 3) {
                const size_t taken = std::min<size_t>(run, 6);
                runs.emplace_back(16, static_cast<uint8_t>(taken - 3));
                run -= taken;
            }
        }
        // Anything left over is a run too short for a repeat symbol and goes out as plain lengths.
        for (; run > 0; --run) runs.emplace_back(value, 0);
    }
}

constexpr int RunExtraBits(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

// Bits of a dynamic block with these codes, header included.
uint64_t DynamicBits(const TBlockCodes& codes, std::span<const uint32_t> literalFrequencies,
                     std::span<const uint32_t> distanceFrequencies) {
    // The fixed header is BFINAL plus BTYPE (3 bits), HLIT (5), HDIST (5) and HCLEN (4), then 3
    // bits for each code-length code that is sent.
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(codes.RunLengthCount);
    for (const auto& [symbol, extra] : codes.Runs) bits += codes.RunLengths[symbol] + RunExtraBits(symbol);
    for (int symbol = 0; symbol < kLiteralLengthCodes; ++symbol) {
        // Symbols above 256 are length codes and carry their extra bits.
        const int extra = symbol > kEndOfBlock ? kLengthExtra[symbol - 257] : 0;
        bits += uint64_t{literalFrequencies[symbol]} * (codes.LiteralLengths[symbol] + extra);
    }
    for (int symbol = 0; symbol < kDistanceCodes; ++symbol)
        bits += uint64_t{distanceFrequencies[symbol]} * (codes.DistanceLengths[symbol] + kDistanceExtra[symbol]);
    return bits;
}

// The do-while emits an empty stored block when raw is empty, so a final block is still written.
// Only the last piece carries BFINAL.
void WriteStored(TBitSink& sink, std::span<const uint8_t> raw, bool final) {
    size_t offset = 0;
    do {
        const size_t count = std::min(raw.size() - offset, kMaxStoredBytes);
        const bool last = offset + count == raw.size();
        // Room for the header bits, the byte alignment and LEN/NLEN, on top of the bytes.
        sink.Reserve(count + 8);
        sink.Put(final && last ? 1 : 0, 1);  // BFINAL
        sink.Put(0, 2);                     // BTYPE: stored
        sink.AlignToByte();
        sink.Put(static_cast<uint32_t>(count), 16);
        // NLEN is the one's complement of LEN.
        sink.Put(static_cast<uint32_t>(~count & 0xFFFF), 16);
        sink.PutBytes(raw.data() + offset, count);
        offset += count;
    } while (offset < raw.size());
}

}  // namespace

void BuildCodeLengths(std::span<const uint32_t> frequencies, int limit, std::span<uint8_t> lengths) {
    // A limit above 15 would overflow count in the length-limiting step.
    assert(lengths.size() == frequencies.size() && lengths.size() <= 288 && limit <= kMaxBits);
    std::fill(lengths.begin(), lengths.end(), uint8_t{0});
    std::array<uint16_t, 288> order{};
    int used = 0;
    for (size_t symbol = 0; symbol < frequencies.size(); ++symbol)
        if (frequencies[symbol] != 0) order[used++] = static_cast<uint16_t>(symbol);
    if (used == 0) return;
    // A lone code of length 1 would leave the code incomplete. The symbol is paired with symbol 0,
    // or with symbol 1 when it is 0 itself.
    if (used == 1) {
        lengths[order[0]] = 1;
        lengths[order[0] == 0 ? 1 : 0] = 1;
        return;
    }
    // The sort is by ascending frequency. Being stable, equal frequencies keep their symbol order,
    // which makes the lengths deterministic.
    std::stable_sort(order.begin(), order.begin() + used,
                     [&](uint16_t a, uint16_t b) { return frequencies[a] < frequencies[b]; });
    std::array<uint32_t, 288> depth{};
    for (int i = 0; i < used; ++i) depth[i] = frequencies[order[i]];
    MinimumRedundancyLengths(depth.data(), used);

    // Lengths over the limit are cut to it; the Kraft sum is then brought back to one by moving
    // codes one level deeper, from the deepest level that still has room.
    std::array<uint32_t, kMaxBits + 1> count{};
    for (int i = 0; i < used; ++i) ++count[std::min<uint32_t>(depth[i], static_cast<uint32_t>(limit))];
    uint64_t kraft = 0;
    // The Kraft sum is scaled by 2^limit: a code of length b weighs 2^(limit - b), and a complete
    // code sums to exactly 2^limit.
    for (int bits = limit; bits > 0; --bits) kraft += uint64_t{count[bits]} << (limit - bits);
    // Each pass drops one code at the limit and splits one shallower code into two one level
    // deeper. The dropped code returns as the new sibling, so the code count is unchanged and the
    // sum falls by exactly 1.
    while (kraft > (uint64_t{1} << limit)) {
        --count[limit];
        for (int bits = limit - 1; bits > 0; --bits) {
            if (count[bits] != 0) {
                --count[bits];
                count[bits + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The most frequent symbols take the shortest codes.
    int next = used - 1;
    // The number of codes still equals used, so every symbol that occurs gets a length.
    for (int bits = 1; bits <= limit; ++bits)
        for (uint32_t i = 0; i < count[bits]; ++i) lengths[order[next--]] = static_cast<uint8_t>(bits);
}

// Writing starts after whatever the vector already holds.
TBitSink::TBitSink(std::vector<uint8_t>& out) : m_Out(out), m_Used(out.size()) {}

void TBitSink::Reserve(size_t bytes) {
    // The 16 bytes of slack cover Spill's 4-byte stores and the final alignment. Growing by at
    // least half keeps repeated reserves cheap.
    const size_t needed = m_Used + bytes + 16;
    if (m_Out.size() < needed) m_Out.resize(std::max(needed, m_Out.size() + m_Out.size() / 2));
}

// Put always leaves m_Count below 32 before adding at most 32 bits, so at most 63 bits are pending
// and the low 32 can go out whole.
void TBitSink::Spill() {
    PutLittle32(m_Out.data() + m_Used, static_cast<uint32_t>(m_Bits));
    m_Used += 4;
    m_Bits >>= 32;
    m_Count -= 32;
}

void TBitSink::AlignToByte() {
    // Bits above m_Count are zero, so rounding up pads with zeros. For example, 13 pending bits
    // become 16, and two bytes are written.
    m_Count = (m_Count + 7) & ~7;
    while (m_Count > 0) {
        m_Out[m_Used++] = static_cast<uint8_t>(m_Bits);
        m_Bits >>= 8;
        m_Count -= 8;
    }
    m_Bits = 0;
    m_Count = 0;
}

void TBitSink::PutBytes(const uint8_t* bytes, size_t count) {
    assert(m_Count == 0);
    std::copy_n(bytes, count, m_Out.data() + m_Used);
    m_Used += count;
}

void TBitSink::Finish() {
    // Up to four pending bytes may be written, and then the unused slack of earlier reserves is
    // cut off.
    Reserve(8);
    AlignToByte();
    m_Out.resize(m_Used);
}

void WriteBlock(TBitSink& sink, std::span<const TSymbol> symbols, std::span<const uint8_t> raw, bool final) {
    std::array<uint32_t, kLiteralLengthCodes> literalFrequencies{};
    std::array<uint32_t, kDistanceCodes> distanceFrequencies{};
    for (const TSymbol& symbol : symbols) {
        if (symbol.Distance == 0) {
            // Length holds the literal byte here, so it indexes the literal symbols directly.
            ++literalFrequencies[symbol.Length];
        } else {
            ++literalFrequencies[257 + kLengthIndex[symbol.Length]];
            ++distanceFrequencies[DistanceIndex(symbol.Distance)];
        }
    }
    // Every block ends with exactly one end-of-block symbol.
    literalFrequencies[kEndOfBlock] = 1;

    TBlockCodes codes;
    BuildCodeLengths(literalFrequencies, kMaxBits, codes.LiteralLengths);
    BuildCodeLengths(distanceFrequencies, kMaxBits, codes.DistanceLengths);
    // No match at all: two codes of one bit keep the distance code complete.
    if (std::all_of(codes.DistanceLengths.begin(), codes.DistanceLengths.end(), [](uint8_t l) { return l == 0; }))
        codes.DistanceLengths[0] = codes.DistanceLengths[1] = 1;
    codes.LiteralCount = kLiteralLengthCodes;
    while (codes.LiteralCount > 257 && codes.LiteralLengths[codes.LiteralCount - 1] == 0) --codes.LiteralCount;
    codes.DistanceCount = kDistanceCodes;
    while (codes.DistanceCount > 1 && codes.DistanceLengths[codes.DistanceCount - 1] == 0) --codes.DistanceCount;
    AddRuns(codes);
    std::array<uint32_t, kCodeLengthCodes> runFrequencies{};
    for (const auto& run : codes.Runs) ++runFrequencies[run.first];
    BuildCodeLengths(runFrequencies, kMaxCodeLengthBits, codes.RunLengths);
    codes.RunLengthCount = kCodeLengthCodes;
    // Trimming follows the transmission order, so the lengths most likely to be unused are dropped
    // first, down to a minimum of 4.
    while (codes.RunLengthCount > 4 && codes.RunLengths[kCodeLengthOrder[codes.RunLengthCount - 1]] == 0)
        --codes.RunLengthCount;

    const uint64_t dynamicBits = DynamicBits(codes, literalFrequencies, distanceFrequencies);
    // This estimates the stored size: 5 bytes for each started piece of up to 65535 bytes (the
    // header bits padded, plus LEN/NLEN), and one more byte. For example, 100000 bytes gives 8 *
    // (100000 + 10) + 8 = 800088 bits.
    const uint64_t storedBits = 8 * (uint64_t{raw.size()} + 5 * (raw.size() / kMaxStoredBytes + 1)) + 8;
    // On a tie, the Huffman-coded block wins.
    if (storedBits < dynamicBits) {
        WriteStored(sink, raw, final);
        return;
    }
    CanonicalCodes(codes.LiteralLengths, codes.LiteralCodes);
    CanonicalCodes(codes.DistanceLengths, codes.DistanceCodes);
    CanonicalCodes(codes.RunLengths, codes.RunCodes);

    sink.Reserve(dynamicBits / 8 + 16);
    sink.Put(final ? 1 : 0, 1);  // BFINAL
    sink.Put(2, 2);              // BTYPE: dynamic Huffman codes
    sink.Put(static_cast<uint32_t>(codes.LiteralCount - 257), 5);
    sink.Put(static_cast<uint32_t>(codes.DistanceCount - 1), 5);
    sink.Put(static_cast<uint32_t>(codes.RunLengthCount - 4), 4);
    // The code-length code's lengths go out in 3-bit fields, in kCodeLengthOrder.
    for (int i = 0; i < codes.RunLengthCount; ++i) sink.Put(codes.RunLengths[kCodeLengthOrder[i]], 3);
    for (const auto& [symbol, extra] : codes.Runs) {
        sink.Put(codes.RunCodes[symbol], codes.RunLengths[symbol]);
        if (RunExtraBits(symbol) != 0) sink.Put(extra, RunExtraBits(symbol));
    }
    for (const TSymbol& symbol : symbols) {
        if (symbol.Distance == 0) {
            sink.Put(codes.LiteralCodes[symbol.Length], codes.LiteralLengths[symbol.Length]);
            continue;
        }
        const int lengthIndex = kLengthIndex[symbol.Length];
        sink.Put(codes.LiteralCodes[257 + lengthIndex], codes.LiteralLengths[257 + lengthIndex]);
        // For example, length 20 has index 12 and base 19. It goes out as symbol 269 with the
        // value 1 in 2 extra bits.
        sink.Put(symbol.Length - kLengthBase[lengthIndex], kLengthExtra[lengthIndex]);
        const int distanceIndex = DistanceIndex(symbol.Distance);
        sink.Put(codes.DistanceCodes[distanceIndex], codes.DistanceLengths[distanceIndex]);
        // For example, distance 1000 has index 19 and base 769. It goes out as distance code 19
        // with 231 in 8 extra bits.
        sink.Put(symbol.Distance - kDistanceBase[distanceIndex], kDistanceExtra[distanceIndex]);
    }
    sink.Put(codes.LiteralCodes[kEndOfBlock], codes.LiteralLengths[kEndOfBlock]);
}

uint32_t Adler32(std::span<const uint8_t> bytes) {
    constexpr uint32_t kModulus = 65521;
    // The largest run whose sums cannot overflow 32 bits before the modulo.
    constexpr size_t kRun = 5552;
    // For empty input, a stays 1 and b stays 0, so the checksum is 1.
    uint32_t a = 1;
    uint32_t b = 0;
    for (size_t offset = 0; offset < bytes.size(); offset += kRun) {
        const size_t end = std::min(bytes.size(), offset + kRun);
        for (size_t i = offset; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
    }
    // b fills the high 16 bits and a the low 16 bits.
    return (b << 16) | a;
}

}  // namespace deflater
