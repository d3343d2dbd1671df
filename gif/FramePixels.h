#pragma once
// A frame's pixels as they are held: the indices its data delivered, read row by row; a view of
// them that keeps decoded pixels alive while it is read; and the small cache of a document's
// recently decoded frames.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// Frame pixels live in malloc'd memory, so that a buffer being decoded into can grow in place.
struct TFreePixels {
    void operator()(uint8_t* bytes) const noexcept { std::free(bytes); }
};
using TPixelBuffer = std::unique_ptr<uint8_t[], TFreePixels>;

// Resizes the buffer, keeping its first bytes; false, the buffer as it was, when the memory cannot
// be had.
inline bool ResizePixels(TPixelBuffer& pixels, size_t bytes) {
    auto* resized = static_cast<uint8_t*>(std::realloc(pixels.get(), bytes));
    if (!resized) return false;
    (void)pixels.release();
    pixels.reset(resized);
    return true;
}

// Pixels decoded from a frame's data: the first Held of the frame's indices in the order the data
// delivered them (interlaced order while DataOrder); the others are Fill.
struct TDecodedPixels {
    TPixelBuffer Bytes;
    uint32_t Held = 0;
    uint8_t Fill = 0;
    bool DataOrder = false;
};

// Row row of a width x height frame whose first held pixels are at pixels: a pointer into them,
// or scratch (width bytes) filled with what is held and the fill.
const uint8_t* ReadHeldRow(const uint8_t* pixels, uint32_t held, uint8_t fill, bool dataOrder, int width, int height,
                           int row, uint8_t* scratch);

// A frame's indices for reading, as the frame held them when the view was made. Pixels decoded on
// demand stay alive while the view does, whatever the cache drops meanwhile; pixels the frame
// holds itself stay valid while nothing changes the frame. Reading changes nothing, so threads may
// read views of a frame at once.
class TFrameIndices {
public:
    TFrameIndices() = default;
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Row row's Width() indices: a pointer into the held pixels, or scratch (Width() bytes).
    const uint8_t* ReadRow(int row, uint8_t* scratch) const {
        return ReadHeldRow(m_Pixels, m_Held, m_Fill, m_DataOrder, m_Width, m_Height, row, scratch);
    }
    uint8_t At(int x, int y) const;
    // The held pixels in the order they are held, and what the others read as.
    const uint8_t* HeldPixels() const { return m_Pixels; }
    uint32_t HeldCount() const { return m_Held; }
    uint8_t Fill() const { return m_Fill; }
    uint32_t PixelCount() const { return static_cast<uint32_t>(m_Width) * static_cast<uint32_t>(m_Height); }

private:
    friend class TGIFSubImage;
    std::shared_ptr<const TDecodedPixels> m_Decoded;
    const uint8_t* m_Pixels = nullptr;
    uint32_t m_Held = 0;
    uint8_t m_Fill = 0;
    bool m_DataOrder = false;
    int m_Width = 0;
    int m_Height = 0;
};

// A document's most recently decoded frames, so that a frame read again soon is not decoded again.
// Safe to use from several threads; a frame is decoded by one thread at a time.
class TDecodedFrames {
public:
    // At most this many frames, and beyond the newest one no more than kMostBytes in all.
    static constexpr size_t kMostFrames = 4;
    static constexpr uint64_t kMostBytes = uint64_t{24} << 20;

    // The pixels cached for key, or those decode makes (then cached). Threads asking for the same
    // key meanwhile wait for the one decoding it.
    template <class Decode>
    std::shared_ptr<const TDecodedPixels> Get(const void* key, Decode&& decode);
    // Keeps pixels decoded elsewhere for key.
    void Put(const void* key, std::shared_ptr<TDecodedPixels> pixels);
    // Drops what is cached for key; the pixels live on in the views that still read them.
    void Forget(const void* key);
    // The pixels cached for key when nothing else reads them, handed over; none otherwise.
    std::shared_ptr<TDecodedPixels> TakeOver(const void* key);
    // What the cached pixels take.
    uint64_t Bytes() const;

private:
    struct Entry {
        const void* Key;
        std::shared_ptr<TDecodedPixels> Pixels;
    };
    std::shared_ptr<const TDecodedPixels> FindLocked(const void* key);
    void PutLocked(const void* key, std::shared_ptr<TDecodedPixels> pixels);

    mutable std::mutex m_Lock;
    std::condition_variable m_Decoded;
    std::vector<Entry> m_Entries;  // the most recently used last
    std::vector<const void*> m_Decoding;
    uint64_t m_Bytes = 0;
};

template <class Decode>
std::shared_ptr<const TDecodedPixels> TDecodedFrames::Get(const void* key, Decode&& decode) {
    std::unique_lock lock(m_Lock);
    for (;;) {
        if (auto found = FindLocked(key)) return found;
        if (std::find(m_Decoding.begin(), m_Decoding.end(), key) == m_Decoding.end()) break;
        m_Decoded.wait(lock);
    }
    m_Decoding.push_back(key);
    lock.unlock();
    std::shared_ptr<TDecodedPixels> pixels;
    try {
        pixels = decode();
    } catch (...) {
        lock.lock();
        std::erase(m_Decoding, key);
        m_Decoded.notify_all();
        throw;
    }
    lock.lock();
    std::erase(m_Decoding, key);
    PutLocked(key, pixels);
    m_Decoded.notify_all();
    return pixels;
}
