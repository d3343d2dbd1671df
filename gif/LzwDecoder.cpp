// The LZW decoder. Each code's whole string is written straight into the frame: a table entry
// whose chain is sound knows its length and first pixel, and holds the last bytes of its string
// (up to 8) with a link to the entry that holds the bytes before them, so a string is written
// 8 bytes at a time from the table, without reading the frame back. Damaged data can make an
// entry refer to one defined later or to itself; such strings are walked link by link through the
// table as it stands at that moment, so every output byte is the one a plain pixel stack would
// give.

#include "gif/LzwDecoder.h"

#include <algorithm>
#include <cstring>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

constexpr uint32_t kCarryBytes = 2;
constexpr size_t kFirstChunk = 512;
constexpr size_t kLargestChunk = 64 * 1024;
// The longest sound string, and the overrun of its last block.
constexpr uint32_t kFastSlack = TLzwDecoder::kTableSize + 8;

// A string walked link by link is at most the stack, and its last block overruns it by up to 8.
constexpr uint32_t kGrowSlack = TLzwDecoder::kStackSize + 8;

[[noreturn]] void Circular() { throw GIFException("Circular decoder table entry"); }

}  // namespace

TDataSource::TDataSource(TStream& stream)
    : m_Stream(&stream), m_Start(stream.Position()), m_ChunkStart(m_Start) {}

TDataSource::TDataSource(const uint8_t* bytes, size_t size)
    : m_Bytes(bytes), m_Size(size), m_End(size), m_Exhausted(true), m_Released(true) {}

TDataSource::~TDataSource() {
    if (m_Released) return;
    try {
        m_Stream->SetPosition(Position());
    } catch (const std::exception&) {
    }
}

int TDataSource::Read(uint8_t* target, int count) {
    int done = 0;
    while (done < count) {
        if (m_Next == m_End && !Fill()) break;
        const auto n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count - done), m_End - m_Next));
        std::memcpy(target + done, m_Bytes + m_Next, static_cast<size_t>(n));
        m_Next += static_cast<size_t>(n);
        done += n;
    }
    return done;
}

void TDataSource::Skip(int count) {
    while (count > 0) {
        if (m_Next == m_End && !Fill()) return;
        const size_t n = std::min<size_t>(static_cast<size_t>(count), m_End - m_Next);
        m_Next += n;
        count -= static_cast<int>(n);
    }
}

void TDataSource::SkipSubBlocks() {
    for (int size = ReadByte(); size > 0; size = ReadByte()) Skip(size);
}

void TDataSource::Release() {
    if (m_Released) return;
    m_Released = true;
    m_Stream->SetPosition(Position());
}

std::vector<uint8_t> TDataSource::ReadConsumed() {
    // Read once, at its size: recording the chunks as they went would copy them several times.
    std::vector<uint8_t> consumed(ConsumedCount());
    if (m_Next == consumed.size()) {
        std::memcpy(consumed.data(), m_Bytes, consumed.size());
        return consumed;
    }
    const int64_t end = m_Stream->Position();
    m_Stream->SetPosition(m_Start);
    const int64_t read = m_Stream->Read(consumed.data(), static_cast<int64_t>(consumed.size()));
    m_Stream->SetPosition(end);
    consumed.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
    return consumed;
}

bool TDataSource::Fill() {
    if (m_Exhausted) return false;
    // Small frames are common in animations: start with a small chunk and double it.
    m_Size = m_Size == 0 ? kFirstChunk : std::min(2 * m_Size, kLargestChunk);
    if (m_Capacity < m_Size) {
        m_Chunk = std::make_unique<uint8_t[]>(m_Size);
        m_Capacity = m_Size;
        m_Bytes = m_Chunk.get();
    }
    m_ChunkStart += static_cast<int64_t>(m_End);
    const int64_t n = m_Stream->Read(m_Chunk.get(), static_cast<int64_t>(m_Size));
    m_Next = 0;
    m_End = n > 0 ? static_cast<size_t>(n) : 0;
    m_Exhausted = m_End < m_Size;
    return m_End > 0;
}

TLzwDecoder::TLzwDecoder(TDataSource& source, TGIFSubImage* frame, int minCodeSize)
    : m_Source(source),
      m_Frame(frame),
      m_ResetCode(1 << minCodeSize),
      m_EndCode(m_ResetCode + 1),
      m_InitialWidth(minCodeSize + 1),
      m_CodeWidth(m_InitialWidth),
      m_WidthLimit(2 * m_ResetCode),
      m_NextCode(m_ResetCode + 2) {
    // Codes below the clear code are their own one-pixel strings (pixels are the low 8 bits) and
    // never change.
    for (int i = 0; i < m_ResetCode; ++i) {
        const auto pixel = static_cast<uint8_t>(i);
        m_Table[static_cast<size_t>(i)] = {pixel, 1, 0, pixel, pixel, 0};
    }
    // The clear and end codes stand for no string.
    m_Table[static_cast<size_t>(m_ResetCode)] = {};
    m_Table[static_cast<size_t>(m_EndCode)] = {};
}

uint32_t TLzwDecoder::Run(TPixelBuffer& pixels, uint32_t& capacity, uint32_t count, uint64_t limit) {
    uint32_t pos = 0;
    bool pending = false;  // the last string reaches beyond the frame; its rest is never used
    while (pos < count) {
        // Room for the longest string a code can give, unless the buffer spans the frame.
        if (capacity < count && capacity - pos < kGrowSlack) Grow(pixels, capacity, count, pos, limit);
        const uint32_t fastEnd = capacity > kFastSlack ? capacity - kFastSlack : 0;
        if (pos < fastEnd) {
            const uint32_t before = pos;
            pos = RunFast(pixels.get(), pos, fastEnd);
            if (pos != before) continue;
        }
        const uint32_t room = capacity - pos;
        const int length = Step(pixels.get(), pos, room);
        if (length < 0) break;
        if (static_cast<uint32_t>(length) > room) {
            // Only at the end of the frame: elsewhere the room exceeds any string.
            pending = true;
            pos = count;
            break;
        }
        pos += static_cast<uint32_t>(length);
    }
    // In well-formed data the end code follows the last pixel and skips what is left of the data,
    // through its terminator. While part of a string is pending, no code is taken.
    m_PixelsDone = true;
    if (!pending) Step(pixels.get(), pos, 0);
    return pos;
}

void TLzwDecoder::Grow(TPixelBuffer& pixels, uint32_t& capacity, uint32_t count, uint32_t pos, uint64_t limit) {
    // Doubling keeps the copies linear in the frame; realloc usually moves no bytes for large
    // buffers.
    const uint64_t wanted = std::max<uint64_t>({uint64_t{capacity} * 2, uint64_t{pos} + kGrowSlack, uint64_t{kFirstRoom}});
    const auto grown = static_cast<uint32_t>(std::min<uint64_t>(wanted, count));
    if (grown > limit) throw EOutOfMemory();
    if (!ResizePixels(pixels, grown)) throw EOutOfMemory();
    capacity = grown;
}

uint32_t TLzwDecoder::RunFast(uint8_t* __restrict out, uint32_t pos, uint32_t end) {
    // The forced clear, a code made ready by a refill and the end of the data are the general
    // step's.
    if (m_ForceClear || m_CodeReady || m_DataEnded) return pos;
    TEntry* table = m_Table.data();
    int prev = m_PrevCode;
    // The previous entry stays in registers. Every code taken below is sound, and so defines a
    // sound entry: checking the first previous string covers them all.
    TEntry last = Entry(prev);
    if (last.Length == 0) return pos;
    const uint8_t* buffer = m_Buffer.data();
    uint32_t bitPos = m_BitPos;
    auto width = static_cast<uint32_t>(m_CodeWidth);
    // A refill is due once bitPos reaches bitLimit; signed, since the buffer may start empty.
    int64_t bitLimit = static_cast<int64_t>(m_BitEnd) - width;
    auto mask = static_cast<uint32_t>((1 << width) - 1);
    auto next = static_cast<uint32_t>(m_NextCode);
    uint8_t* __restrict cursor = out + pos;
    uint8_t* const start = cursor;
    uint8_t* const stop = out + end;
    while (cursor < stop) {
        if (static_cast<int64_t>(bitPos) >= bitLimit) [[unlikely]] {
            // The next sub-block. Where the data ends the general step takes over; after the
            // terminator it takes the code this refill made ready.
            if (m_SawTerminator) break;
            m_BitPos = bitPos;
            m_CodeWidth = static_cast<int>(width);
            const bool refilled = Refill();
            bitPos = m_BitPos;
            bitLimit = static_cast<int64_t>(m_BitEnd) - width;
            if (!refilled) break;
            if (m_SawTerminator) {
                m_CodeReady = true;
                break;
            }
        }
        const auto code = static_cast<uint32_t>(LoadLittle64(buffer + (bitPos >> 3)) >> (bitPos & 7)) & mask;
        // A clear or end code, a code beyond the next entry or a string to walk is the general
        // step's. Entries from the next one on are stale.
        TEntry entry = table[code];
        if (code >= next ? code != next : entry.Length == 0) [[unlikely]] break;
        bitPos += width;

        if (next < kTableSize) [[likely]] {
            // The previous string followed by this one's first pixel (the previous one's own
            // when this very code defines it): it fills the previous string's last block, or
            // starts a block of its own behind it. It is sound, so the prefix and suffix the
            // walk reads are never needed.
            const uint8_t first = code != next ? entry.First : last.First;
            // A block's bytes past its string are zero, so only a full one needs dropping.
            const uint32_t used = last.Length % 8u;
            TEntry added;
            added.Block = (used != 0 ? last.Block : 0) | (uint64_t{first} << (8 * used));
            added.Length = static_cast<uint16_t>(last.Length + 1);
            added.Ancestor = static_cast<uint16_t>(used == 0 ? prev : last.Ancestor);
            added.First = last.First;
            // Only these fields: storing the whole entry costs far more.
            TEntry& slot = table[next];
            slot.Block = added.Block;
            slot.Length = added.Length;
            slot.Ancestor = added.Ancestor;
            slot.First = added.First;
            if (code == next) entry = added;
            if (++next > mask && mask < kTableSize - 1) [[unlikely]] {
                mask = 2 * mask + 1;
                ++width;
                --bitLimit;
            }
        }

        // Most strings fit one block; longer ones are written last block first.
        const uint32_t length = entry.Length;
        if (length <= 8) [[likely]] {
            StoreLittle64(cursor, entry.Block);
        } else {
            uint32_t at = (length - 1u) & ~7u;
            StoreLittle64(cursor + at, entry.Block);
            for (int ancestor = entry.Ancestor; at != 0; ancestor = table[ancestor].Ancestor) {
                at -= 8;
                StoreLittle64(cursor + at, table[ancestor].Block);
            }
        }
        cursor += length;
        prev = static_cast<int>(code);
        last = entry;
    }
    m_BitPos = bitPos;
    m_CodeWidth = static_cast<int>(width);
    m_WidthLimit = static_cast<int>(mask + 1);
    m_NextCode = static_cast<int>(next);
    m_PrevCode = prev;
    // Every string decoded here is sound, so its first pixel is its entry's.
    if (cursor != start) m_FirstPixel = last.First;
    return static_cast<uint32_t>(cursor - out);
}

int TLzwDecoder::Step(uint8_t* out, uint32_t pos, uint32_t room) {
    int code = FetchCode();
    if (code < 0) return code;

    if (code == m_ResetCode) {
        ClearTable();
        do {
            code = FetchCode();
        } while (code == m_ResetCode);
        if (code < 0) return code;
        // The first code after a clear is delivered as a pixel as it stands, unchecked.
        m_FirstPixel = static_cast<uint8_t>(code);
        m_PrevCode = code;
        if (room > 0) out[pos] = static_cast<uint8_t>(code);
        return 1;
    }

    if (code == m_EndCode) {
        if (!m_SawTerminator) m_Source.SkipSubBlocks();
        // Nothing is read after the end code, so the stream stays on the block after the data.
        m_DataEnded = true;
        return -2;
    }

    const TEntry prevEntry = Entry(m_PrevCode);
    uint32_t length;
    uint8_t first;
    if (code < m_NextCode && m_Table[static_cast<size_t>(code)].Length != 0) {
        first = m_Table[static_cast<size_t>(code)].First;
        length = m_Table[static_cast<size_t>(code)].Length;
        AddEntry(first);
        EmitSome(out + pos, code, room);
    } else if (code >= m_NextCode && prevEntry.Length != 0) {
        // A code at or beyond the next entry: the previous string and its first pixel, which is
        // the string of the entry defined now.
        first = prevEntry.First;
        length = prevEntry.Length + 1u;
        const int defined = m_NextCode;
        AddEntry(first);
        EmitSome(out + pos, defined, room);
    } else {
        length = Walk(code, out, pos, room, first);
        AddEntry(first);
    }
    m_FirstPixel = first;
    m_PrevCode = code;
    return static_cast<int>(length);
}

const TLzwDecoder::TEntry& TLzwDecoder::Entry(int code) const {
    static constexpr TEntry kCleared{};
    return code < m_NextCode ? m_Table[static_cast<size_t>(code)] : kCleared;
}

void TLzwDecoder::Emit(uint8_t* target, int code) const {
    const TEntry& entry = m_Table[static_cast<size_t>(code)];
    uint32_t at = (entry.Length - 1u) & ~7u;
    StoreLittle64(target + at, entry.Block);
    for (int ancestor = entry.Ancestor; at != 0; ancestor = m_Table[static_cast<size_t>(ancestor)].Ancestor) {
        at -= 8;
        StoreLittle64(target + at, m_Table[static_cast<size_t>(ancestor)].Block);
    }
}

void TLzwDecoder::EmitSome(uint8_t* target, int code, uint32_t room) {
    const uint32_t length = m_Table[static_cast<size_t>(code)].Length;
    if (room >= length + 8) {
        Emit(target, code);
    } else if (room > 0) {
        Emit(m_Scratch.data(), code);
        std::memcpy(target, m_Scratch.data(), std::min(length, room));
    }
}

void TLzwDecoder::AddEntry(uint8_t first) {
    if (m_NextCode >= kTableSize) return;  // a full table stays as it is until a clear code
    const int prev = m_PrevCode;
    const TEntry& prevEntry = Entry(prev);
    TEntry entry{0, 0, 0, prevEntry.First, first, static_cast<uint16_t>(prev)};
    // Sound when the previous string's chain is.
    if (prevEntry.Length != 0) {
        const uint32_t used = prevEntry.Length % 8u;
        entry.Block = (prevEntry.Block & ((uint64_t{1} << (8 * used)) - 1)) | (uint64_t{first} << (8 * used));
        entry.Ancestor = static_cast<uint16_t>(used == 0 ? prev : prevEntry.Ancestor);
        entry.Length = static_cast<uint16_t>(prevEntry.Length + 1);
    }
    m_Table[static_cast<size_t>(m_NextCode)] = entry;
    ++m_NextCode;
    if (m_NextCode >= m_WidthLimit && m_WidthLimit < kTableSize) {
        m_WidthLimit *= 2;
        ++m_CodeWidth;
    }
}

uint32_t TLzwDecoder::Walk(int code, uint8_t* out, uint32_t pos, uint32_t room, uint8_t& first) {
    uint32_t top = 0;
    // A chain that loops through other entries would push without end; no sound string is longer
    // than the table, so reaching the end of the stack means a loop.
    auto push = [&](uint8_t pixel) {
        if (top == kStackSize) Circular();
        m_Stack[top++] = pixel;
    };
    if (code >= m_NextCode) {
        push(m_FirstPixel);
        code = m_PrevCode;
    }
    while (code >= m_ResetCode) {
        const TEntry& entry = Entry(code);
        if (entry.Length != 0) {
            // A sound entry's links lead to its own string, so that string is taken whole; its
            // prefix and suffix may never have been stored.
            if (top + entry.Length > kStackSize) Circular();
            Emit(m_Scratch.data(), code);
            std::reverse_copy(m_Scratch.data(), m_Scratch.data() + entry.Length, m_Stack.data() + top);
            top += entry.Length;
            first = entry.First;
            return WriteStack(out, pos, room, top);
        }
        push(entry.Suffix);
        if (entry.Prefix == code) Circular();
        code = entry.Prefix;
    }
    first = m_Table[static_cast<size_t>(code)].Suffix;
    push(first);
    return WriteStack(out, pos, room, top);
}

uint32_t TLzwDecoder::WriteStack(uint8_t* out, uint32_t pos, uint32_t room, uint32_t top) const {
    const uint32_t written = std::min(top, room);
    for (uint32_t i = 0; i < written; ++i) out[pos + i] = m_Stack[top - 1 - i];
    return top;
}

void TLzwDecoder::ClearTable() {
    // Entries from the next code on are left as they are: Entry reads them as cleared, and each
    // is overwritten when it is defined again.
    m_CodeWidth = m_InitialWidth;
    m_WidthLimit = 2 * m_ResetCode;
    m_NextCode = m_ResetCode + 2;
}

int TLzwDecoder::FetchCode() {
    if (m_ForceClear) {
        // Every frame starts from a cleared table, whether or not its data begins with a clear code.
        m_ForceClear = false;
        return m_ResetCode;
    }
    if (m_DataEnded) return -1;
    const auto width = static_cast<uint32_t>(m_CodeWidth);
    if (m_CodeReady) {
        m_CodeReady = false;
    } else if (m_BitPos + width >= m_BitEnd && !ExactFitBeforeABlock(width) && !Refill()) {
        return -1;
    }
    const auto code =
        static_cast<int>((LoadLittle64(m_Buffer.data() + (m_BitPos >> 3)) >> (m_BitPos & 7)) & ((1u << width) - 1));
    m_BitPos += width;
    return code;
}

bool TLzwDecoder::ExactFitBeforeABlock(uint32_t width) {
    // A code that ends right at the end of its sub-block is taken before the next size byte is
    // read when that byte could start the next block instead: a frame whose last code comes there,
    // with neither end code nor terminator after it, leaves that block to the reader. Where more
    // codes follow, the next fetch reads the byte as a size after all.
    if (m_SawTerminator || m_BitPos + width != m_BitEnd) return false;
    const int next = m_Source.ReadByte();
    if (next >= 0) m_Source.StepBack();
    return next == 0x21 || next == 0x2C || next == 0x3B;
}

bool TLzwDecoder::Refill() {
    const auto width = static_cast<uint32_t>(m_CodeWidth);
    do {
        if (m_SawTerminator) {
            if (m_BitPos >= m_BitEnd && m_Frame) m_Frame->ReportWarning(WarningSeverity, "Decoder bit buffer under-run");
            return false;
        }
        // The last two bytes stay in front of the next sub-block, so a code can span the boundary.
        m_Buffer[0] = m_Buffer[m_FillEnd - 2];
        m_Buffer[1] = m_Buffer[m_FillEnd - 1];
        const int size = m_Source.ReadByte();
        if (size < 0) return false;
        int count = 0;
        if (size == 0) {
            m_SawTerminator = true;
        } else if (m_PixelsDone && (size == 0x21 || size == 0x2C || size == 0x3B)) {
            // Every pixel is there, and neither the end code nor the terminator came: the byte
            // starts the next block (an extension, an image, the trailer) and is left to it.
            m_Source.StepBack();
            m_SawTerminator = true;
        } else {
            count = m_Source.Read(m_Buffer.data() + kCarryBytes, size);
            if (count < size && m_Frame) m_Frame->ReportWarning(WarningSeverity, "Premature end of data");
        }
        m_FillEnd = kCarryBytes + static_cast<uint32_t>(count);
        m_BitPos = m_BitPos - m_BitEnd + 8 * kCarryBytes;
        m_BitEnd = 8 * m_FillEnd;
        // Sub-blocks of a single byte can leave a code short; it then takes bits from the next one.
        // Once the terminator has come, the code is taken from what the buffer holds.
    } while (!m_SawTerminator && m_BitPos + width > m_BitEnd);
    return true;
}
