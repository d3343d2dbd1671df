#pragma once
// Test-only writers of WMF and EMF files from their records, so that the tests and benchmarks carry
// no sample files. Header only: the benchmarks use it too.

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace test_files {

inline void Put16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

inline void Put32(std::vector<uint8_t>& out, int64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
}

inline void PutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(out, bits);
}

// A bottom-up 24-bit bitmap header and its bits from rows of 0x00RRGGBB colours, top row first.
struct Dib {
    std::vector<uint8_t> Info;
    std::vector<uint8_t> Bits;
    std::vector<uint8_t> Packed() const {
        std::vector<uint8_t> all = Info;
        all.insert(all.end(), Bits.begin(), Bits.end());
        return all;
    }
};

inline Dib MakeDib(const std::vector<std::vector<uint32_t>>& rows) {
    Dib dib;
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    // Size, width, height, planes, bits, compression, image size, resolutions, colours used, important.
    Put32(dib.Info, 40);
    Put32(dib.Info, width);
    Put32(dib.Info, height);
    Put16(dib.Info, 1);
    Put16(dib.Info, 24);
    for (int i = 0; i < 6; ++i) Put32(dib.Info, 0);
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int y = height - 1; y >= 0; --y) {
        for (uint32_t colour : rows[static_cast<size_t>(y)]) {
            dib.Bits.push_back(static_cast<uint8_t>(colour & 0xFF));
            dib.Bits.push_back(static_cast<uint8_t>((colour >> 8) & 0xFF));
            dib.Bits.push_back(static_cast<uint8_t>((colour >> 16) & 0xFF));
        }
        for (int pad = width * 3; pad < stride; ++pad) dib.Bits.push_back(0);
    }
    return dib;
}

// One scan of a WMF region: its top and bottom and the left and right ends of its spans.
struct RegionScan {
    int Top;
    int Bottom;
    std::vector<std::pair<int, int>> Spans;
};

// The parameters of a WMF region record from its scans.
inline std::vector<uint8_t> WmfRegion(const std::vector<RegionScan>& scans) {
    std::vector<uint8_t> params;
    // Next in chain, object type, object count, region size, scan count, largest scan, bounds.
    for (int v : {0, 6, 0, 0, 0, static_cast<int>(scans.size()), 0, 0, 0, 0, 0}) Put16(params, v);
    for (const RegionScan& scan : scans) {
        // Count of x coordinates, top, bottom, the pairs, the count again.
        const int count = 2 * static_cast<int>(scan.Spans.size());
        Put16(params, count);
        Put16(params, scan.Top);
        Put16(params, scan.Bottom);
        for (const auto& [left, right] : scan.Spans) {
            Put16(params, left);
            Put16(params, right);
        }
        Put16(params, count);
    }
    return params;
}

// An EMF region (its header and rectangles) from left, top, right, bottom quadruples.
inline std::vector<uint8_t> EmfRegion(const std::vector<std::array<int, 4>>& rects) {
    std::vector<uint8_t> data;
    // Header size, type, count, size of the rectangles, bounds.
    for (int64_t v : {int64_t{32}, int64_t{1}, int64_t(rects.size()), int64_t(16 * rects.size()), int64_t{0},
                      int64_t{0}, int64_t{0}, int64_t{0}})
        Put32(data, v);
    for (const auto& rect : rects)
        for (int v : rect) Put32(data, v);
    return data;
}

// WMF records are a function number and 16-bit parameter words, in the file's (reversed) order.
class WmfBuilder {
public:
    WmfBuilder& Record(int function, std::initializer_list<int> words) {
        std::vector<uint8_t> params;
        for (int w : words) Put16(params, w);
        return Raw(function, params);
    }
    WmfBuilder& Raw(int function, const std::vector<uint8_t>& params) {
        Put32(m_Records, 3 + static_cast<int64_t>((params.size() + 1) / 2));
        Put16(m_Records, function);
        m_Records.insert(m_Records.end(), params.begin(), params.end());
        if (params.size() % 2) m_Records.push_back(0);
        return *this;
    }
    // Common records: brush of a 0x00BBGGRR colour, pen, selecting slot n.
    WmfBuilder& SolidBrush(uint32_t colorRef) {
        return Record(0x02FC, {0, static_cast<int>(colorRef & 0xFFFF), static_cast<int>(colorRef >> 16), 0});
    }
    WmfBuilder& Pen(int style, int width, uint32_t colorRef) {
        return Record(0x02FA, {style, width, 0, static_cast<int>(colorRef & 0xFFFF), static_cast<int>(colorRef >> 16)});
    }
    WmfBuilder& Select(int slot) { return Record(0x012D, {slot}); }

    // Header (with a placeable header when unitsPerInch > 0), the records and the end record.
    std::vector<uint8_t> Build(int left, int top, int right, int bottom, int unitsPerInch, int objects = 16,
                               bool goodChecksum = true) const {
        std::vector<uint8_t> bytes;
        if (unitsPerInch > 0) {
            Put32(bytes, 0x9AC6CDD7);
            Put16(bytes, 0);
            Put16(bytes, left);
            Put16(bytes, top);
            Put16(bytes, right);
            Put16(bytes, bottom);
            Put16(bytes, unitsPerInch);
            Put32(bytes, 0);
            uint16_t sum = 0;
            for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
            Put16(bytes, goodChecksum ? sum : sum ^ 1);
        }
        // Disk type, 9 words, version 3.0, size in words, objects, largest record, unused.
        Put16(bytes, 2);
        Put16(bytes, 9);
        Put16(bytes, 0x0300);
        Put32(bytes, static_cast<int64_t>(9 + m_Records.size() / 2 + 3));
        Put16(bytes, objects);
        Put32(bytes, 0);
        Put16(bytes, 0);
        bytes.insert(bytes.end(), m_Records.begin(), m_Records.end());
        Put32(bytes, 3);
        Put16(bytes, 0);
        return bytes;
    }

private:
    std::vector<uint8_t> m_Records;
};

// EMF records are a type and 32-bit values (or raw bytes), padded to 4 bytes.
class EmfBuilder {
public:
    EmfBuilder& Record(int type, std::initializer_list<int64_t> values) {
        std::vector<uint8_t> params;
        for (int64_t v : values) Put32(params, v);
        return Raw(type, params);
    }
    EmfBuilder& Raw(int type, std::vector<uint8_t> params) {
        while (params.size() % 4) params.push_back(0);
        Put32(m_Records, type);
        Put32(m_Records, static_cast<int64_t>(8 + params.size()));
        m_Records.insert(m_Records.end(), params.begin(), params.end());
        ++m_Count;
        return *this;
    }
    EmfBuilder& SolidBrush(int index, uint32_t colorRef) { return Record(39, {index, 0, colorRef, 0}); }
    EmfBuilder& Pen(int index, int style, int width, uint32_t colorRef) {
        return Record(38, {index, style, width, 0, colorRef});
    }
    EmfBuilder& Select(int64_t index) { return Record(37, {index}); }
    size_t Size() const { return m_Records.size(); }

    // Header with frame (0.01 mm) and a 96-per-inch reference device, the records, the end record.
    std::vector<uint8_t> Build(int frameRight, int frameBottom, int handles = 16, int pixelWidth = 0,
                               int pixelHeight = 0) const {
        std::vector<uint8_t> bytes;
        Put32(bytes, 1);
        Put32(bytes, 88);
        // Bounds in pixels (inclusive), frame in 0.01 mm.
        for (int64_t v : {0, 0, pixelWidth - 1, pixelHeight - 1}) Put32(bytes, v);
        for (int64_t v : {0, 0, frameRight, frameBottom}) Put32(bytes, v);
        Put32(bytes, 0x464D4520);
        Put32(bytes, 0x10000);
        Put32(bytes, static_cast<int64_t>(88 + m_Records.size() + 20));
        Put32(bytes, static_cast<int64_t>(m_Count + 2));
        Put16(bytes, handles);
        Put16(bytes, 0);
        Put32(bytes, 0);
        Put32(bytes, 0);
        Put32(bytes, 0);
        // A reference device of 960 x 960 pixels on 254 x 254 mm: 96 per inch.
        for (int64_t v : {960, 960, 254, 254}) Put32(bytes, v);
        bytes.insert(bytes.end(), m_Records.begin(), m_Records.end());
        // End: palette entries, their offset, the record's size.
        Put32(bytes, 14);
        Put32(bytes, 20);
        Put32(bytes, 0);
        Put32(bytes, 16);
        Put32(bytes, 20);
        return bytes;
    }

private:
    std::vector<uint8_t> m_Records;
    int m_Count = 0;
};

// 0.01 mm of n pixels at 96 per inch.
constexpr int Hundredths(int pixels) { return (pixels * 2540 + 48) / 96; }

}  // namespace test_files
