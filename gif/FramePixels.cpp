/*
 * Reads frame indices that are held only in part and possibly in interlaced order, and keeps a
 * document's small cache of decoded frames. Row and pixel lookups map a row to its data position
 * through InterlacedDataRow and read anything past the held count as the fill. The cache keeps its
 * entries in last-use order, with m_Bytes the sum of their Held counts; the public methods take
 * m_Lock, and the Locked helpers expect it to be held.
 */
#include "gif/FramePixels.h"

#include <cstring>

#include "gif/Interlace.h"

// With width 10 and 25 held, row 2 starts at 20, so 5 bytes are copied and 5 filled; row 3 starts
// past 25 and is all fill.
const uint8_t* ReadHeldRow(const uint8_t* pixels, uint32_t held, uint8_t fill, bool dataOrder, int width, int height,
                           int row, uint8_t* scratch) {
    const auto columns = static_cast<size_t>(width);
    const size_t at = static_cast<size_t>(dataOrder ? InterlacedDataRow(row, height) : row) * columns;
    if (at + columns <= held) return pixels + at;
    const size_t some = at < held ? held - at : 0;
    if (some != 0) std::memcpy(scratch, pixels + at, some);
    std::memset(scratch + some, fill, columns - some);
    return scratch;
}

uint8_t TFrameIndices::At(int x, int y) const {
    const size_t at = static_cast<size_t>(m_DataOrder ? InterlacedDataRow(y, m_Height) : y) * static_cast<size_t>(m_Width) +
                      static_cast<size_t>(x);
    return at < m_Held ? m_Pixels[at] : m_Fill;
}

// Rotating keeps the order of the others, so the front is the least recent and is dropped first.
std::shared_ptr<const TDecodedPixels> TDecodedFrames::FindLocked(const void* key) {
    const auto found = std::find_if(m_Entries.begin(), m_Entries.end(), [key](const Entry& e) { return e.Key == key; });
    if (found == m_Entries.end()) return nullptr;
    // The most recently used go last.
    std::rotate(found, found + 1, m_Entries.end());
    return m_Entries.back().Pixels;
}

// Bytes count Held, not buffer size. With three 8 MiB entries cached, a fourth makes 32 MiB, so
// the oldest drops, leaving 24.
void TDecodedFrames::PutLocked(const void* key, std::shared_ptr<TDecodedPixels> pixels) {
    const auto bytesOf = [](const Entry& e) { return uint64_t{e.Pixels->Held}; };
    std::erase_if(m_Entries, [&](const Entry& e) {
        if (e.Key != key) return false;
        m_Bytes -= bytesOf(e);
        return true;
    });
    m_Entries.push_back({key, std::move(pixels)});
    m_Bytes += bytesOf(m_Entries.back());
    // The newest stays whatever it takes; older ones go first.
    size_t drop = 0;
    uint64_t bytes = m_Bytes;
    while (m_Entries.size() - drop > 1 && (m_Entries.size() - drop > kMostFrames || bytes > kMostBytes))
        bytes -= bytesOf(m_Entries[drop++]);
    m_Entries.erase(m_Entries.begin(), m_Entries.begin() + static_cast<std::ptrdiff_t>(drop));
    m_Bytes = bytes;
}

void TDecodedFrames::Put(const void* key, std::shared_ptr<TDecodedPixels> pixels) {
    std::lock_guard lock(m_Lock);
    PutLocked(key, std::move(pixels));
}

void TDecodedFrames::Forget(const void* key) {
    std::lock_guard lock(m_Lock);
    std::erase_if(m_Entries, [&](const Entry& e) {
        if (e.Key != key) return false;
        m_Bytes -= e.Pixels->Held;
        return true;
    });
}

// A use count of 1 means only the cache holds the pixels, so the caller may change them.
std::shared_ptr<TDecodedPixels> TDecodedFrames::TakeOver(const void* key) {
    std::lock_guard lock(m_Lock);
    const auto found = std::find_if(m_Entries.begin(), m_Entries.end(), [key](const Entry& e) { return e.Key == key; });
    if (found == m_Entries.end() || found->Pixels.use_count() != 1) return nullptr;
    std::shared_ptr<TDecodedPixels> pixels = std::move(found->Pixels);
    m_Bytes -= pixels->Held;
    m_Entries.erase(found);
    return pixels;
}

uint64_t TDecodedFrames::Bytes() const {
    std::lock_guard lock(m_Lock);
    return m_Bytes;
}
