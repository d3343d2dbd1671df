/*
 * Parses WMF and EMF headers and walks their records. ReadMetafileHeader picks EMF by its type and
 * signature words and otherwise tries WMF, placeable first. Each header reader fills a
 * TMetafileHeader with the record offset and a pixel size at 96 per inch, leaving 0 x 0 when no
 * positive size is found. TMetafileRecordReader then steps from RecordsOffset, bounding each
 * record by the bytes left, and TParamReader bounds every parameter read inside one record. Both
 * throw EMetafileDamaged through MetafileDamaged instead of returning partial data, and a plain
 * WMF's size is found by running the record reader during header reading.
 */
#include "platform/MetafileRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Interruption.h"

namespace {

// Compared against the first 32-bit word to recognise a placeable WMF prefix ahead of the standard
// header.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// Sizes of the placeable prefix, the standard WMF header (9 words) and the fixed EMF header; an
// EMF header's own size field may be larger.
constexpr size_t kPlaceableBytes = 22;
constexpr size_t kWmfHeaderBytes = 18;
constexpr size_t kEmfHeaderBytes = 88;
// WMF function number whose first two parameters give the window extent, height first.
constexpr uint16_t kWmfSetWindowExt = 0x020C;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// p[3] is widened before the shift by 24 so the top bit lands in an unsigned value.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
int32_t LeI32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }

// Pixels at 96 per inch of a length given in units per inch, rounded.
int64_t ToPixels(int64_t length, int64_t unitsPerInch) {
    // Adding half the divisor rounds to nearest, and the sign is dropped so a reversed box still
    // gives a positive size. Example: 2880 units at 1440 per inch gives (276480 + 720) / 1440 =
    // 192. unitsPerInch must not be 0.
    return (std::abs(length) * 96 + unitsPerInch / 2) / unitsPerInch;
}

// Both sides must be positive and fit in int32 so the later cast to int keeps the value; otherwise
// the header keeps 0 x 0.
bool Positive(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
}

bool ReadWmfHeader(std::span<const uint8_t> bytes, size_t at, TMetafileHeader& header) {
    // Type (memory or disk), header size in words, version, file size, objects, largest record, unused.
    if (bytes.size() < at + kWmfHeaderBytes) return false;
    const uint8_t* p = bytes.data() + at;
    const uint16_t type = Le16(p);
    const uint16_t words = Le16(p + 2);
    // Only a type of 1 or 2 with a header length of 9 words, the 18 bytes read here, is taken as
    // WMF.
    if ((type != 1 && type != 2) || words != 9) return false;
    header.ObjectCount = Le16(p + 10);
    // Records follow the 18-byte header directly: at 18 in a plain file, at 40 after a placeable
    // prefix.
    header.RecordsOffset = at + kWmfHeaderBytes;
    return true;
}

// A plain WMF names its size only in its records: the first window extent, in logical units.
void FindWindowExtent(std::span<const uint8_t> bytes, TMetafileHeader& header) {
    // Starts from the header's RecordsOffset, so ReadWmfHeader must have set it first.
    TMetafileRecordReader records(bytes, header);
    TMetafileRecord record;
    try {
        while (records.Next(record)) {
            if (record.Type != kWmfSetWindowExt) continue;
            const TParamReader params(record.Params);
            // The extent is signed; its magnitude is taken so a flipped axis still yields a size.
            const int64_t height = std::abs(int64_t{params.I16(0)});
            const int64_t width = std::abs(int64_t{params.I16(2)});
            if (Positive(width, height)) {
                header.Width = static_cast<int>(width);
                header.Height = static_cast<int>(height);
            }
            // Only the first window extent counts: a non-positive one ends the search and leaves 0
            // x 0.
            return;
        }
    } catch (const EMetafileDamaged&) {
        // A size found before the damage stands; the drawing reports the damage.
    }
}

std::optional<TMetafileHeader> ReadWmf(std::span<const uint8_t> bytes) {
    TMetafileHeader header;
    header.Kind = TMetafileKind::Wmf;
    if (bytes.size() >= 4 && Le32(bytes.data()) == kPlaceableKey) {
        // Key, handle, box (left, top, right, bottom), units per inch, reserved, checksum.
        if (bytes.size() < kPlaceableBytes) return std::nullopt;
        const uint8_t* p = bytes.data();
        // The word at offset 20 must equal the XOR of the ten words before it, or the bytes are
        // rejected.
        if (PlaceableChecksum(std::span<const uint8_t, 20>(p, 20)) != Le16(p + 20)) return std::nullopt;
        header.Placeable = true;
        header.BoxLeft = static_cast<int16_t>(Le16(p + 6));
        header.BoxTop = static_cast<int16_t>(Le16(p + 8));
        header.BoxRight = static_cast<int16_t>(Le16(p + 10));
        header.BoxBottom = static_cast<int16_t>(Le16(p + 12));
        header.UnitsPerInch = Le16(p + 14);
        // Zero units per inch is rejected here because ToPixels divides by it.
        if (header.UnitsPerInch == 0 || !ReadWmfHeader(bytes, kPlaceableBytes, header)) return std::nullopt;
        const int64_t width = ToPixels(int64_t{header.BoxRight} - header.BoxLeft, header.UnitsPerInch);
        const int64_t height = ToPixels(int64_t{header.BoxBottom} - header.BoxTop, header.UnitsPerInch);
        if (Positive(width, height)) {
            header.Width = static_cast<int>(width);
            header.Height = static_cast<int>(height);
        }
        // A placeable file takes its size from the box alone; its version word is not checked and
        // its records are not scanned.
        return header;
    }
    if (!ReadWmfHeader(bytes, 0, header)) return std::nullopt;
    const uint16_t version = Le16(bytes.data() + 4);
    // Only these two version words are accepted for a plain WMF.
    if (version != 0x0100 && version != 0x0300) return std::nullopt;
    FindWindowExtent(bytes, header);
    return header;
}

std::optional<TMetafileHeader> ReadEmf(std::span<const uint8_t> bytes) {
    // Type 1, size, bounds, frame, signature, version, bytes, records, handles, reserved,
    // description length and offset, palette entries, device size in pixels and millimetres.
    if (bytes.size() < kEmfHeaderBytes) return std::nullopt;
    const uint8_t* p = bytes.data();
    // Type 1 at offset 0 and the signature at 40 identify an EMF; ReadMetafileHeader checked the
    // same words with fewer bytes present.
    if (Le32(p) != 1 || Le32(p + 40) != kEmfSignature) return std::nullopt;
    const uint32_t size = Le32(p + 4);
    // The header's own size must cover the fixed part, lie inside the bytes and keep 4-byte
    // alignment, because the first record starts right after it.
    if (size < kEmfHeaderBytes || size > bytes.size() || size % 4 != 0) return std::nullopt;
    TMetafileHeader header;
    header.Kind = TMetafileKind::Emf;
    header.RecordsOffset = size;
    for (int i = 0; i < 4; ++i) {
        header.Bounds[i] = LeI32(p + 8 + 4 * i);
        header.Frame[i] = LeI32(p + 24 + 4 * i);
    }
    header.HandleCount = Le16(p + 56);
    header.DevicePixels[0] = LeI32(p + 72);
    header.DevicePixels[1] = LeI32(p + 76);
    header.DeviceMillimetres[0] = LeI32(p + 80);
    header.DeviceMillimetres[1] = LeI32(p + 84);
    // The frame in 0.01 mm at 96 pixels per inch; the bounds when the frame is empty.
    int64_t width = ToPixels(int64_t{header.Frame[2]} - header.Frame[0], 2540);
    // Example: a frame 2540 wide gives (243840 + 1270) / 2540 = 96 pixels, one inch.
    int64_t height = ToPixels(int64_t{header.Frame[3]} - header.Frame[1], 2540);
    if (!Positive(width, height)) {
        // Bounds are inclusive, hence the + 1: bounds 0 to 99 give 100 pixels.
        width = int64_t{header.Bounds[2]} - header.Bounds[0] + 1;
        height = int64_t{header.Bounds[3]} - header.Bounds[1] + 1;
    }
    if (Positive(width, height)) {
        header.Width = static_cast<int>(width);
        header.Height = static_cast<int>(height);
    }
    return header;
}

}  // namespace

uint16_t PlaceableChecksum(std::span<const uint8_t, 20> header) {
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= Le16(header.data() + i);
    return sum;
}

std::optional<TMetafileHeader> ReadMetafileHeader(std::span<const uint8_t> bytes) {
    // 44 bytes are needed to reach the signature at offset 40; shorter input or other first words
    // go to the WMF reader, which rejects what it cannot parse.
    if (bytes.size() >= 44 && Le32(bytes.data()) == 1 && Le32(bytes.data() + 40) == kEmfSignature)
        return ReadEmf(bytes);
    return ReadWmf(bytes);
}

// Prefixes the reason so every damage message reads alike; it never returns.
void MetafileDamaged(const char* what) { throw EMetafileDamaged(std::string("Damaged metafile: ") + what); }

TMetafileRecordReader::TMetafileRecordReader(std::span<const uint8_t> bytes, const TMetafileHeader& header)
    : m_Bytes(bytes), m_Kind(header.Kind), m_Position(std::min(header.RecordsOffset, bytes.size())) {}

bool TMetafileRecordReader::Next(TMetafileRecord& record) {
    // The end record itself is returned; only the call after it returns false.
    if (m_Ended || m_Position >= m_Bytes.size()) return false;
    // One record may fill the whole picture: a run may be interrupted before every one.
    CheckInterruption();
    const size_t left = m_Bytes.size() - m_Position;
    const uint8_t* p = m_Bytes.data() + m_Position;
    size_t size = 0;
    size_t headerBytes = 0;
    if (m_Kind == TMetafileKind::Wmf) {
        // Size in 16-bit words, function number.
        if (left < 6) MetafileDamaged("a record is cut short");
        // Read as 64-bit so the doubling below cannot overflow; the minimum of 3 words is the
        // 6-byte record header, leaving empty parameters.
        const uint64_t words = Le32(p);
        if (words < 3) MetafileDamaged("a record is smaller than its header");
        if (words * 2 > left) MetafileDamaged("a record reaches past the end of the file");
        size = static_cast<size_t>(words * 2);
        headerBytes = 6;
        record.Type = Le16(p + 4);
        m_Ended = record.Type == 0;
    } else {
        // Type, size in bytes (a multiple of 4).
        if (left < 8) MetafileDamaged("a record is cut short");
        const uint32_t bytes = Le32(p + 4);
        // Below 8 bytes a record could not hold its own type and size.
        if (bytes < 8 || bytes % 4 != 0) MetafileDamaged("a record has an impossible size");
        if (bytes > left) MetafileDamaged("a record reaches past the end of the file");
        size = bytes;
        headerBytes = 8;
        record.Type = Le32(p);
        m_Ended = record.Type == 14;  // end of file
    }
    record.Whole = m_Bytes.subspan(m_Position, size);
    record.Params = record.Whole.subspan(headerBytes);
    // Advancing by the checked size keeps m_Position within the bytes for the next call.
    m_Position += size;
    return true;
}

uint8_t TParamReader::U8(size_t offset) const { return Slice(offset, 1)[0]; }
uint16_t TParamReader::U16(size_t offset) const { return Le16(Slice(offset, 2).data()); }
uint32_t TParamReader::U32(size_t offset) const { return Le32(Slice(offset, 4).data()); }

float TParamReader::F32(size_t offset) const {
    const uint32_t bits = U32(offset);
    float value;
    // Copies the bits into the float rather than converting the integer's value.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::span<const uint8_t> TParamReader::Slice(size_t offset, size_t count) const {
    // Written as a subtraction so offset + count cannot overflow; an offset equal to the size with
    // count 0 passes and yields an empty span.
    if (offset > m_Bytes.size() || count > m_Bytes.size() - offset) MetafileDamaged("a record is shorter than its contents");
    return m_Bytes.subspan(offset, count);
}

std::span<const uint8_t> TParamReader::Items(size_t offset, uint64_t count, size_t itemSize) const {
    // Divides the room left by itemSize instead of multiplying count, so a huge count cannot wrap:
    // with 10 bytes left and 4-byte items at most 2 fit.
    if (offset > m_Bytes.size() || count > (m_Bytes.size() - offset) / itemSize)
        MetafileDamaged("a record counts more items than it holds");
    return m_Bytes.subspan(offset, static_cast<size_t>(count) * itemSize);
}
