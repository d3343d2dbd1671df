#pragma once
// Shared by the WMF and EMF targets. Input that does not start with the kind's header gets a fixed
// one in front, so the search spends its time on the records; input with a header of its own is
// played as it stands, header included.

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/MetafileRecords.h"
#include "toolkit/MetafilePlayer.h"

namespace fuzz_metafile {

enum class Kind { Wmf, Emf };

inline int Initialize(int* argc, char*** argv) {
    // Text needs the font database of an application; no window is ever shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*argc, *argv);
    return 0;
}

inline void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A placeable 100 x 100 WMF header at 96 units per inch with 64 objects.
inline std::vector<uint8_t> WmfHeader() {
    std::vector<uint8_t> out;
    Put(out, 0x9AC6CDD7, 4);
    for (int v : {0, 0, 0, 100, 100, 96}) Put(out, static_cast<uint32_t>(v), 2);
    Put(out, 0, 4);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
    Put(out, sum, 2);
    for (int v : {2, 9, 0x300}) Put(out, static_cast<uint32_t>(v), 2);
    Put(out, 0, 4);
    Put(out, 64, 2);
    Put(out, 0, 4);
    Put(out, 0, 2);
    return out;
}

// An EMF header of a 100 x 100 frame on a 96-per-inch device with 64 objects.
inline std::vector<uint8_t> EmfHeader() {
    std::vector<uint8_t> out;
    for (uint32_t v : {1u, 88u, 0u, 0u, 99u, 99u, 0u, 0u, 2646u, 2646u, 0x464D4520u, 0x10000u, 0u, 0u}) Put(out, v, 4);
    Put(out, 64, 2);
    Put(out, 0, 2);
    for (uint32_t v : {0u, 0u, 0u, 960u, 960u, 254u, 254u}) Put(out, v, 4);
    return out;
}

inline int Play(const uint8_t* data, size_t size, Kind kind) {
    std::vector<uint8_t> bytes;
    const std::span<const uint8_t> input(data, size);
    const auto own = ReadMetafileHeader(input);
    if (own && (own->Kind == TMetafileKind::Wmf) == (kind == Kind::Wmf)) {
        bytes.assign(data, data + size);
    } else {
        bytes = kind == Kind::Wmf ? WmfHeader() : EmfHeader();
        bytes.insert(bytes.end(), data, data + size);
    }
    const auto header = ReadMetafileHeader(bytes);
    if (!header) return 0;
    // Drawn at a small size: the drawing's cost must follow the records, not the picture.
    TBitmap picture(std::clamp(header->Width, 1, 128), std::clamp(header->Height, 1, 128), TPixelFormat::Bit24);
    try {
        PlayMetafile(bytes, picture, {0, 0, picture.Width(), picture.Height()});
    } catch (const EMetafileDamaged&) {
    } catch (const EOutOfMemory&) {
    }
    return 0;
}

}  // namespace fuzz_metafile
