#pragma once
// The LZW decoder of a frame's image data, and the read-ahead source it reads sub-blocks from.
// Internal to the codec; TGIFSubImage::Decode drives them.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"

class TStream;

// The image data comes in sub-blocks of at most 255 bytes, each behind its size byte, and the
// stream may be an unbuffered file; so the data is read ahead in chunks, and Release puts the
// stream back on the first byte that was not consumed. A frame may keep the bytes it consumed, to
// decode them again later from memory.
class TDataSource {
public:
    explicit TDataSource(TStream& stream);
    // Bytes already in memory, which must outlive the source.
    TDataSource(const uint8_t* bytes, size_t size);
    // Puts the stream back unless Release did; a failure to do so is let go, since only a failure
    // on its way out leaves it to the destructor, and the load that fails moves the stream itself.
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    // The next byte, or -1 at the end of the stream.
    int ReadByte() {
        if (m_Next == m_End && !Fill()) return -1;
        return m_Bytes[m_Next++];
    }
    // Reads up to count bytes and returns how many arrived.
    int Read(uint8_t* target, int count);
    // Moves forward by count bytes, stopping at the end of the stream.
    void Skip(int count);
    // Gives back the byte ReadByte just returned.
    void StepBack() {
        if (m_Next > 0) --m_Next;
    }
    // Skips data sub-blocks through the zero-length one (or to the end of the stream).
    void SkipSubBlocks();
    void Release();
    // How many bytes were consumed, and, once released, those bytes read again from the stream,
    // which is left where it was.
    size_t ConsumedCount() const { return static_cast<size_t>(Position() - m_Start); }
    std::vector<uint8_t> ReadConsumed();

private:
    int64_t Position() const { return m_ChunkStart + static_cast<int64_t>(m_Next); }
    bool Fill();

    TStream* m_Stream = nullptr;  // none: the bytes were in memory from the start
    std::unique_ptr<uint8_t[]> m_Chunk;
    const uint8_t* m_Bytes = nullptr;  // the chunk, or the bytes in memory
    size_t m_Capacity = 0;
    size_t m_Size = 0;
    size_t m_Next = 0;
    size_t m_End = 0;
    int64_t m_Start = 0;       // stream position of the first byte
    int64_t m_ChunkStart = 0;  // stream position of m_Bytes[0]
    bool m_Exhausted = false;
    bool m_Released = false;
};

// Decodes the codes of one frame. Codes are read least significant bit first from a buffer that
// holds one data sub-block behind two bytes carried over from the previous one. Decoding starts
// with a forced clear; the first code after a clear is a pixel as it stands; the code width grows
// when the next free entry reaches 2^width and stops at 12 bits; a full table is kept until the
// data clears it. Damaged data ends the frame early instead of failing; only a string table that
// loops back on itself fails, with GIFException "Circular decoder table entry".
class TLzwDecoder {
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kStackSize = 8192;
    // What a frame's buffer starts with at most, and grows by at least: frames up to this size
    // are held at once when the data can fill them.
    static constexpr uint32_t kFirstRoom = uint32_t{16} << 20;

    // minCodeSize is 0 to 11. Warnings go to frame; none: they were given when the data was read.
    TLzwDecoder(TDataSource& source, TGIFSubImage* frame, int minCodeSize);

    // Decodes up to count pixels into pixels, in the order the data delivers them, then takes one
    // more code as the end of the data; returns how many pixels the data delivered. The buffer
    // holds capacity bytes and grows towards count as the data reaches its end, so a frame whose
    // data stops early holds only what it delivered; it may not grow beyond limit bytes
    // (EOutOfMemory).
    uint32_t Run(TPixelBuffer& pixels, uint32_t& capacity, uint32_t count, uint64_t limit);

private:
    // One entry of the string table. Length, First, Ancestor and Block describe its string when
    // the chain is sound, that is when every link was defined before the entry (Length 0
    // otherwise): the string is the one of Ancestor followed by Block, its last 1 to 8 bytes
    // (byte j in bits 8j to 8j + 7, the bits past them zero). Prefix and Suffix are the entry as
    // the data defined it; the walk of an unsound chain reads them, and only unsound entries need
    // them.
    struct alignas(16) TEntry {
        uint64_t Block = 0;
        uint16_t Length = 0;
        uint16_t Ancestor = 0;
        uint8_t First = 0;
        uint8_t Suffix = 0;
        uint16_t Prefix = 0;
    };

    // Enlarges the buffer so that the strings after pos fit, up to count bytes.
    static void Grow(TPixelBuffer& pixels, uint32_t& capacity, uint32_t count, uint32_t pos, uint64_t limit);
    // Decodes codes while they need no refill, no clear or end code and no walk, and while pos
    // stays below end, from where any string and the overrun of its last block fit in the frame.
    // Returns the new position.
    uint32_t RunFast(uint8_t* __restrict out, uint32_t pos, uint32_t end);
    // Decodes one code of any kind and writes the first room pixels of its string at out + pos.
    // Returns the string's length, -1 when no more data can be had, or -2 at the end code.
    int Step(uint8_t* out, uint32_t pos, uint32_t room);
    // Writes the string of a sound entry at target, and up to 7 bytes of garbage after it.
    void Emit(uint8_t* target, int code) const;
    // Emit for a string that may not fit: its first room bytes land at target.
    void EmitSome(uint8_t* target, int code, uint32_t room);
    // Walks a string link by link onto the stack, as the table stands now.
    uint32_t Walk(int code, uint8_t* out, uint32_t pos, uint32_t room, uint8_t& first);
    // Pops the top entries of the stack into the first room bytes at out + pos; returns top.
    uint32_t WriteStack(uint8_t* out, uint32_t pos, uint32_t room, uint32_t top) const;
    // The entry as the table stands now: from m_NextCode on, a cleared one.
    const TEntry& Entry(int code) const;
    // Defines the next entry: the previous string followed by first.
    void AddEntry(uint8_t first);
    void ClearTable();
    int FetchCode();
    // Whether the code that fills the buffer to its end may be taken without reading on.
    bool ExactFitBeforeABlock(uint32_t width);
    bool Refill();

    TDataSource& m_Source;
    TGIFSubImage* m_Frame;
    const int m_ResetCode;
    const int m_EndCode;
    const int m_InitialWidth;
    int m_CodeWidth;
    int m_WidthLimit;
    int m_NextCode;
    int m_PrevCode = 0;
    uint8_t m_FirstPixel = 0;

    uint32_t m_BitPos = 0;
    uint32_t m_BitEnd = 0;
    uint32_t m_FillEnd = 2;
    bool m_SawTerminator = false;
    // Set once every pixel of the frame is there, while only the end code is looked for.
    bool m_PixelsDone = false;
    bool m_ForceClear = true;
    bool m_DataEnded = false;
    bool m_CodeReady = false;  // a refill was made for the next code, which has not been taken

    // Left unset: a frame defines the entries it reads (Entry reads those from the next code on as
    // cleared), and strings are written before they are read. Zeroing 60 KB for every frame cost
    // files of many tiny frames more than decoding them.
    std::array<TEntry, kTableSize> m_Table;
    std::array<uint8_t, kStackSize> m_Stack;
    std::array<uint8_t, kTableSize + 8> m_Scratch;
    // Two carried bytes and one sub-block; before the first sub-block it holds zeros. 8 spare
    // bytes let a code be taken with one 64-bit read.
    std::array<uint8_t, 2 + 255 + 8> m_Buffer{};
};
