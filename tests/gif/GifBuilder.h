#pragma once
// A test-only builder of GIF byte streams, independent of the codec under test: blocks are appended
// in the order they are called, and image data is coded by a plain LZW coder of its own or given
// as explicit codes.
//
//   GifBuilder().Screen(4, 1).GlobalTable(Colors(4)).Frame(FramePlan(4, 1, {0, 1, 2, 3})).Build()

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// One code and the width it is written with.
struct Code {
    int Value;
    int Width;
};

// Codes of one width.
inline std::vector<Code> Codes(std::initializer_list<int> values, int width) {
    std::vector<Code> codes;
    for (int value : values) codes.push_back({value, width});
    return codes;
}

// Packs codes least significant bit first, the last byte padded with zeros.
inline Bytes PackCodes(const std::vector<Code>& codes) {
    Bytes bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (const Code& code : codes) {
        buffer |= static_cast<uint32_t>(code.Value) << bits;
        bits += code.Width;
        while (bits >= 8) {
            bytes.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) bytes.push_back(static_cast<uint8_t>(buffer));
    return bytes;
}

// data cut into sub-blocks of at most blockSize bytes, then the zero-length terminator.
inline Bytes SubBlocks(const Bytes& data, int blockSize = 255, bool terminator = true) {
    Bytes bytes;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(blockSize)) {
        const size_t n = std::min(static_cast<size_t>(blockSize), data.size() - at);
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.insert(bytes.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (terminator) bytes.push_back(0);
    return bytes;
}

// Image data: minimum code size, the codes in sub-blocks, terminator.
inline Bytes ImageData(int minCodeSize, const std::vector<Code>& codes, int blockSize = 255, bool terminator = true) {
    Bytes bytes{static_cast<uint8_t>(minCodeSize)};
    const Bytes blocks = SubBlocks(PackCodes(codes), blockSize, terminator);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    return bytes;
}

// A plain LZW coder: a clear code first, the end code last, a clear whenever the table is full.
// Code widths follow the reader's rule: the width grows once the next free entry of the reader's
// table reaches 2^width, and stops at 12 bits.
inline std::vector<Code> LzwCodes(const Bytes& pixels, int minCodeSize) {
    const int resetCode = 1 << minCodeSize;
    const int endCode = resetCode + 1;
    std::vector<Code> codes;
    // The reader's table, whose width every code is written with.
    int width = 0, limit = 0, readerNext = 0;
    bool firstAfterClear = true;
    auto emit = [&](int code) {
        codes.push_back({code, width});
        if (code == resetCode) {
            width = minCodeSize + 1;
            limit = 2 * resetCode;
            readerNext = resetCode + 2;
            firstAfterClear = true;
        } else if (firstAfterClear) {
            firstAfterClear = false;
        } else if (readerNext < 4096) {
            ++readerNext;
            if (readerNext >= limit && limit < 4096) {
                limit *= 2;
                ++width;
            }
        }
    };
    width = minCodeSize + 1;
    std::map<std::pair<int, int>, int> table;
    int next = resetCode + 2;
    emit(resetCode);
    if (!pixels.empty()) {
        int prefix = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            const int pixel = pixels[i];
            const auto found = table.find({prefix, pixel});
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            emit(prefix);
            table[{prefix, pixel}] = next++;
            if (next == 4096) {
                emit(resetCode);
                table.clear();
                next = resetCode + 2;
            }
            prefix = pixel;
        }
        emit(prefix);
    }
    emit(endCode);
    return codes;
}

// count distinct colours as red, green, blue triples.
inline Bytes Colors(int count) {
    Bytes rgb;
    for (int i = 0; i < count; ++i) {
        rgb.push_back(static_cast<uint8_t>(i * 3));
        rgb.push_back(static_cast<uint8_t>(255 - i));
        rgb.push_back(static_cast<uint8_t>(i * 7 + 1));
    }
    return rgb;
}

// The size code of a table of count entries (2 << code >= count).
inline int SizeCode(size_t entries) {
    int code = 0;
    while ((2u << code) < entries) ++code;
    return code;
}

// A frame to code: FramePlan(4, 1, {0, 1, 2, 3}).At(2, 0).Interlaced().BlockSize(1)
struct FramePlan {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    Bytes Pixels;  // Width x Height indices, rows top first
    bool IsInterlaced = false;
    Bytes LocalTable;  // red, green, blue triples; none when empty
    int MinCodeSize = 0;  // 0: from the largest index, at least 2
    int SubBlockSize = 255;

    FramePlan(int width, int height, Bytes pixels) : Width(width), Height(height), Pixels(std::move(pixels)) {}
    FramePlan& At(int left, int top) { Left = left; Top = top; return *this; }
    FramePlan& Interlaced() { IsInterlaced = true; return *this; }
    FramePlan& Local(Bytes rgb) { LocalTable = std::move(rgb); return *this; }
    FramePlan& CodeSize(int bits) { MinCodeSize = bits; return *this; }
    FramePlan& BlockSize(int bytes) { SubBlockSize = bytes; return *this; }
};

class GifBuilder {
public:
    // The signature and the logical screen descriptor.
    GifBuilder& Screen(int width, int height, const std::string& signature = "GIF89a", uint8_t flags = 0,
                       uint8_t background = 0, uint8_t aspect = 0) {
        Chars(signature);
        m_ScreenFlags = m_Bytes.size() + 4;
        Word(width).Word(height).Raw({flags, background, aspect});
        return *this;
    }
    // Sets the global table flag and size code of the screen and appends the table, padded to a
    // power of two.
    GifBuilder& GlobalTable(const Bytes& rgb) {
        const int code = SizeCode(rgb.size() / 3);
        m_Bytes[m_ScreenFlags] = static_cast<uint8_t>((m_Bytes[m_ScreenFlags] & 0x70) | 0x80 | code);
        return Table(rgb, code);
    }
    GifBuilder& Control(uint8_t flags, int delay, uint8_t transparentIndex) {
        Raw({0x21, 0xF9, 4, flags}).Word(delay).Raw({transparentIndex, 0});
        return *this;
    }
    GifBuilder& Comment(const std::vector<std::string>& lines) {
        Raw({0x21, 0xFE});
        for (const std::string& line : lines) Block(Bytes(line.begin(), line.end()));
        return Raw({0});
    }
    GifBuilder& Application(const std::string& identity, const std::vector<Bytes>& blocks) {
        Raw({0x21, 0xFF, static_cast<uint8_t>(identity.size())}).Chars(identity);
        for (const Bytes& block : blocks) Block(block);
        return Raw({0});
    }
    GifBuilder& Loop(int count) { return Application("NETSCAPE2.0", {{1, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}}); }
    GifBuilder& Text(int left, int top, const std::vector<std::string>& lines) {
        Raw({0x21, 0x01, 12}).Word(left).Word(top).Word(64).Word(16).Raw({8, 16, 1, 0});
        for (const std::string& line : lines) Block(Bytes(line.begin(), line.end()));
        return Raw({0});
    }
    GifBuilder& Descriptor(int left, int top, int width, int height, uint8_t flags = 0) {
        return Raw({0x2C}).Word(left).Word(top).Word(width).Word(height).Raw({flags});
    }
    GifBuilder& Frame(const FramePlan& frame) {
        const int tableCode = frame.LocalTable.empty() ? 0 : SizeCode(frame.LocalTable.size() / 3);
        const auto flags = static_cast<uint8_t>((frame.IsInterlaced ? 0x40 : 0) |
                                                (frame.LocalTable.empty() ? 0 : 0x80 | tableCode));
        Descriptor(frame.Left, frame.Top, frame.Width, frame.Height, flags);
        if (!frame.LocalTable.empty()) Table(frame.LocalTable, tableCode);
        int minCodeSize = frame.MinCodeSize;
        if (minCodeSize == 0) {
            minCodeSize = 2;
            for (uint8_t pixel : frame.Pixels)
                while ((1 << minCodeSize) <= pixel) ++minCodeSize;
        }
        Bytes stored = frame.Pixels;
        if (frame.IsInterlaced) stored = InterlacedRows(frame.Pixels, frame.Width, frame.Height);
        return Raw(ImageData(minCodeSize, LzwCodes(stored, minCodeSize), frame.SubBlockSize));
    }
    GifBuilder& Raw(const Bytes& bytes) {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& Chars(const std::string& text) { return Raw(Bytes(text.begin(), text.end())); }
    GifBuilder& Word(int value) { return Raw({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
    GifBuilder& Trailer() { return Raw({0x3B}); }

    // The stream, closed with the trailer.
    Bytes Build() const {
        Bytes bytes = m_Bytes;
        bytes.push_back(0x3B);
        return bytes;
    }
    // The stream as it stands, without a trailer.
    const Bytes& Unfinished() const { return m_Bytes; }

    // Rows in the order an interlaced frame stores them: every 8th from 0, every 8th from 4, every
    // 4th from 2, then the odd rows.
    static Bytes InterlacedRows(const Bytes& pixels, int width, int height) {
        Bytes stored;
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int row = start; row < height; row += step)
                stored.insert(stored.end(), pixels.begin() + row * width, pixels.begin() + (row + 1) * width);
        return stored;
    }

private:
    GifBuilder& Table(const Bytes& rgb, int code) {
        Raw(rgb);
        m_Bytes.resize(m_Bytes.size() + 3 * (2u << code) - rgb.size(), 0);
        return *this;
    }
    GifBuilder& Block(const Bytes& data) {
        m_Bytes.push_back(static_cast<uint8_t>(data.size()));
        return Raw(data);
    }

    Bytes m_Bytes;
    size_t m_ScreenFlags = 0;
};

}  // namespace test_support
