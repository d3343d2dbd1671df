// Lazy LZ77 over two hash chains, coded by DeflateBlocks.

#include "toolkit/Deflate.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <stdexcept>

#include "platform/ByteOrder.h"
#include "toolkit/DeflateBlocks.h"

namespace {

using deflater::kMaxMatch;
using deflater::kMinMatch;
using deflater::kWindowBytes;
using deflater::TSymbol;

// Chosen by measurement on frames split from halftone GIFs (bench/split_vs_peers.sh): speed as
// zlib's level 4, size below its level 6. The short chain keys on eight bytes: shorter keys fill
// it with the same few colours. Matches shorter than that come from the likely distances.
constexpr int kHashBits = 16;
constexpr int kShortChain = 2;
constexpr int kLongChain = 16;
// A pending match this long is taken without looking one byte further.
constexpr size_t kLazyLength = 16;
// Stop searching once a match is this long.
constexpr size_t kNiceLength = kMaxMatch;
// Symbols per block: each block has its own codes, following the picture's regions.
constexpr size_t kBlockSymbols = 16384;

// Bytes the long chain's key covers; a position needs this many bytes after it to be entered.
constexpr size_t kLongKeyBytes = 16;

size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        // Little-endian loads: the lowest set bit lies in the first differing byte.
        const uint64_t difference = LoadLittle64(a + n) ^ LoadLittle64(b + n);
        if (difference != 0) return n + static_cast<size_t>(std::countr_zero(difference)) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

struct TMatch {
    size_t Length = 0;
    size_t Distance = 0;
};

// Heads and links of one hash chain; positions are stored plus one, 0 ending a chain.
struct TChain {
    TChain() : Head(size_t{1} << kHashBits, 0), Previous(kWindowBytes, 0) {}
    void Enter(size_t p, uint32_t hash) {
        Previous[p % kWindowBytes] = Head[hash];
        Head[hash] = static_cast<uint32_t>(p + 1);
    }
    std::vector<uint32_t> Head;
    std::vector<uint32_t> Previous;
};

class TMatcher {
public:
    TMatcher(std::span<const uint8_t> data, std::span<const size_t> likelyDistances)
        : m_Data(data.data()), m_Size(data.size()), m_Likely(likelyDistances) {}

    // Whether position p can be searched and entered.
    bool Hashable(size_t p) const { return p + kLongKeyBytes <= m_Size; }

    // The longest match for p beating atLeast bytes: the last match's distance, the likely ones,
    // then the chains.
    TMatch Find(size_t p, size_t atLeast, size_t lastDistance) const {
        TMatch best;
        size_t bestLength = atLeast;
        const size_t limit = std::min(kMaxMatch, m_Size - p);
        const uint8_t* here = m_Data + p;
        // Tries the candidate at distance; true once the match is long enough to stop.
        auto consider = [&](size_t distance) {
            const uint8_t* there = here - distance;
            if (bestLength >= limit || there[bestLength] != here[bestLength]) return false;
            const size_t length = MatchLength(here, there, limit);
            if (length <= bestLength) return false;
            bestLength = length;
            best = {length, distance};
            return length >= kNiceLength;
        };
        bool done = false;
        auto tryDistance = [&](size_t distance) {
            if (!done && distance != 0 && distance <= p && distance <= kWindowBytes) done = consider(distance);
        };
        tryDistance(lastDistance);
        for (size_t distance : m_Likely) tryDistance(distance);
        auto walk = [&](const TChain& chain, uint32_t hash, int depth) {
            for (uint32_t entry = chain.Head[hash]; !done && entry != 0 && depth-- > 0;) {
                const size_t candidate = entry - 1;
                const size_t distance = p - candidate;
                if (distance > kWindowBytes) break;
                done = consider(distance);
                entry = chain.Previous[candidate % kWindowBytes];
            }
        };
        walk(m_Long, LongHash(p), kLongChain);
        walk(m_Short, ShortHash(p), kShortChain);
        return best.Length >= kMinMatch ? best : TMatch{};
    }

    void Insert(size_t p) {
        m_Short.Enter(p, ShortHash(p));
        m_Long.Enter(p, LongHash(p));
    }

private:
    // The eight bytes at p.
    uint32_t ShortHash(size_t p) const {
        return static_cast<uint32_t>((LoadLittle64(m_Data + p) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
    }

    uint32_t LongHash(size_t p) const {
        const uint64_t key =
            LoadLittle64(m_Data + p) * 0x9E3779B97F4A7C15ull ^ LoadLittle64(m_Data + p + 8) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<uint32_t>(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
    }

    const uint8_t* m_Data;
    size_t m_Size;
    std::span<const size_t> m_Likely;
    TChain m_Short;
    TChain m_Long;
};

// Gathers symbols and writes a block whenever enough have come.
class TSymbolSink {
public:
    TSymbolSink(std::span<const uint8_t> data, deflater::TBitSink& bits) : m_Data(data), m_Bits(bits) {
        m_Symbols.reserve(kBlockSymbols);
    }

    void Literal(size_t p) {
        m_Symbols.push_back({m_Data[p], 0});
        m_Covered = p + 1;
        if (m_Symbols.size() >= kBlockSymbols) Flush(false);
    }

    void Match(size_t p, const TMatch& match) {
        m_Symbols.push_back({static_cast<uint16_t>(match.Length), static_cast<uint16_t>(match.Distance)});
        m_Covered = p + match.Length;
        if (m_Symbols.size() >= kBlockSymbols) Flush(false);
    }

    void Flush(bool final) {
        deflater::WriteBlock(m_Bits, m_Symbols, m_Data.subspan(m_BlockStart, m_Covered - m_BlockStart), final);
        m_Symbols.clear();
        m_BlockStart = m_Covered;
    }

private:
    std::span<const uint8_t> m_Data;
    deflater::TBitSink& m_Bits;
    std::vector<TSymbol> m_Symbols;
    size_t m_BlockStart = 0;
    size_t m_Covered = 0;
};

// zlib's lazy evaluation: a match found at one byte waits while the next byte is searched, and
// goes out only when that byte offers nothing longer.
void Parse(std::span<const uint8_t> data, std::span<const size_t> likelyDistances, deflater::TBitSink& bits) {
    TMatcher matcher(data, likelyDistances);
    TSymbolSink sink(data, bits);
    const size_t size = data.size();
    bool pending = false;
    TMatch pendingMatch;
    size_t lastDistance = 0;
    size_t p = 0;
    while (p < size) {
        TMatch match;
        if (matcher.Hashable(p)) {
            if (!pending) match = matcher.Find(p, kMinMatch - 1, lastDistance);
            else if (pendingMatch.Length < kLazyLength) match = matcher.Find(p, pendingMatch.Length, lastDistance);
            matcher.Insert(p);
        }
        if (pending && pendingMatch.Length >= match.Length) {
            const size_t start = p - 1;
            sink.Match(start, pendingMatch);
            lastDistance = pendingMatch.Distance;
            const size_t end = start + pendingMatch.Length;
            for (size_t q = p + 1; q < end && matcher.Hashable(q); ++q) matcher.Insert(q);
            pending = false;
            p = end;
            continue;
        }
        if (pending) sink.Literal(p - 1);
        pending = match.Length != 0;
        if (pending) pendingMatch = match;
        else sink.Literal(p);
        ++p;
    }
    // A match waits only at a position with a hashable byte after it, which settles it.
    assert(!pending);
    sink.Flush(true);
}

}  // namespace

std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data, std::span<const size_t> likelyDistances) {
    if (data.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("data too large to deflate");
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2 + 64);
    out.push_back(0x78);  // CMF: deflate, 32 KiB window
    out.push_back(0x9C);  // FLG: default level, no dictionary, check bits
    deflater::TBitSink bits(out);
    Parse(data, likelyDistances, bits);
    bits.Finish();
    const uint32_t adler = deflater::Adler32(data);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
    return out;
}
