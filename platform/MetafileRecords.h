#pragma once
// Reading WMF and EMF files: the header with the picture's size, and the records one by one. Every
// size and count is checked against the bytes present before it is used; a record that does not
// fit fails with EMetafileDamaged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Exceptions.h"

class EMetafileDamaged : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };

enum class TMetafileKind { Wmf, Emf };

struct TMetafileHeader {
    TMetafileKind Kind = TMetafileKind::Wmf;
    // The picture's size in pixels at 96 per inch; 0 when the header does not give one.
    int Width = 0;
    int Height = 0;
    // Where the first record starts.
    size_t RecordsOffset = 0;

    // WMF: the placeable header's box in logical units and its units per inch.
    bool Placeable = false;
    int BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
    int UnitsPerInch = 0;
    int ObjectCount = 0;  // the size of the object table

    // EMF: bounds in device pixels (inclusive), frame in 0.01 mm, the reference device in pixels
    // and millimetres, the size of the object table.
    int32_t Bounds[4] = {};
    int32_t Frame[4] = {};
    int32_t DevicePixels[2] = {};
    int32_t DeviceMillimetres[2] = {};
    uint32_t HandleCount = 0;
};

// The header of a WMF (placeable or plain) or EMF file; nullopt when the bytes are neither or the
// header is damaged (a placeable header with a wrong checksum or no units, a cut header). A plain
// WMF's size is that of its first window extent record.
std::optional<TMetafileHeader> ReadMetafileHeader(std::span<const uint8_t> bytes);

// The XOR of the placeable header's first ten 16-bit words.
uint16_t PlaceableChecksum(std::span<const uint8_t, 20> header);

// One record: its kind (WMF function number or EMF record type) and its parameter bytes.
struct TMetafileRecord {
    uint32_t Type = 0;
    std::span<const uint8_t> Params;
    // The whole record, header included: EMF records give their offsets from its start.
    std::span<const uint8_t> Whole;
};

// Walks the records from the header's RecordsOffset. Next returns false after the end record or
// at the end of the bytes; a record whose size is too small or points past the end throws; before
// every record it asks whether the run was interrupted (EAbort).
class TMetafileRecordReader {
public:
    TMetafileRecordReader(std::span<const uint8_t> bytes, const TMetafileHeader& header);
    bool Next(TMetafileRecord& record);

private:
    std::span<const uint8_t> m_Bytes;
    TMetafileKind m_Kind;
    size_t m_Position;
    bool m_Ended = false;
};

// Checked little-endian reads of a record's parameters; reading past the end throws
// EMetafileDamaged.
class TParamReader {
public:
    explicit TParamReader(std::span<const uint8_t> bytes) : m_Bytes(bytes) {}
    size_t Size() const { return m_Bytes.size(); }
    std::span<const uint8_t> Bytes() const { return m_Bytes; }

    uint8_t U8(size_t offset) const;
    uint16_t U16(size_t offset) const;
    int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(size_t offset) const;
    int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(size_t offset) const;
    // count bytes at offset, checked.
    std::span<const uint8_t> Slice(size_t offset, size_t count) const;
    // count items of itemSize bytes at offset, checked without overflow.
    std::span<const uint8_t> Items(size_t offset, uint64_t count, size_t itemSize) const;

private:
    std::span<const uint8_t> m_Bytes;
};

[[noreturn]] void MetafileDamaged(const char* what);
