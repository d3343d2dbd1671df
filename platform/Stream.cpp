/*
 * Implements the byte streams on top of four virtual calls. TStream builds Size, the exact-count
 * ReadBuffer and WriteBuffer, and the chunked CopyFrom out of the Read, Write, Seek and SetSize
 * that each subclass supplies. TMemoryStream keeps its bytes in a vector with a position of its
 * own and grows on writes past the end. TFileStream maps the same calls onto a POSIX descriptor
 * that is opened in its constructor and closed in its destructor. Failures surface as the
 * exception types of Exceptions.h, naming the path where there is one.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Exceptions.h"

// Size is measured by seeking to the end and back, so it costs three Seek calls and needs a
// seekable stream; the caller's position is restored afterwards.
int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::Current);
    const int64_t size = Seek(0, TSeekOrigin::End);
    Seek(position, TSeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

// With count 0 the source is rewound and copied whole. The buffer is the smaller of count and 64
// KiB, so a 150 KiB copy runs as 64 + 64 + 22 KiB. A short read or write throws part way, and the
// chunks already written stay written.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 64 * 1024;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// After a seek past the end, available is negative and nothing is read.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t available = Size() - m_Position;
    if (count <= 0 || available <= 0) return 0;
    const int64_t n = std::min(count, available);
    std::memcpy(buffer, m_Data.data() + m_Position, static_cast<size_t>(n));
    m_Position += n;
    return n;
}

// SetSize zero-fills through vector::resize: with size 4 and position 10, writing 2 bytes gives
// size 12 with bytes 4 to 9 zero.
int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = m_Position + count;
    if (end > Size()) SetSize(end);
    std::memcpy(m_Data.data() + m_Position, buffer, static_cast<size_t>(count));
    m_Position = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = m_Position;
    if (origin == TSeekOrigin::End) base = Size();
    // Positions past the end are allowed; a later write fills the gap with zeros.
    m_Position = std::max<int64_t>(0, base + offset);
    // Seeking before the start clamps to 0 rather than failing.
    return m_Position;
}

// A negative size empties the stream. Allocation failures of either kind become EOutOfMemory, and
// a shrink pulls the position back to the new end.
void TMemoryStream::SetSize(int64_t size) {
    try {
        m_Data.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    m_Position = std::min(m_Position, Size());
}

// shrink_to_fit also gives back the capacity, not just the contents.
void TMemoryStream::Clear() {
    m_Data.clear();
    m_Data.shrink_to_fit();
    m_Position = 0;
}

// Always loads the source whole from its start. Any earlier contents are replaced and the position
// returns to 0.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    SetSize(size);
    source.ReadBuffer(m_Data.data(), size);
    m_Position = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, TFileMode::OpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) const {
    target.WriteBuffer(m_Data.data(), static_cast<int64_t>(m_Data.size()));
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    TFileStream file(path, TFileMode::Create);
    SaveToStream(file);
}

// Only Create passes O_CREAT, so the 0666 mode matters only there, less the process umask. Create
// opens read-write, so the new file can be read back.
TFileStream::TFileStream(const std::string& path, TFileMode mode) : m_Path(path) {
    int flags = O_RDONLY;
    switch (mode) {
    case TFileMode::Create: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileMode::OpenRead: flags = O_RDONLY; break;
    case TFileMode::OpenWrite: flags = O_WRONLY; break;
    case TFileMode::OpenReadWrite: flags = O_RDWR; break;
    }
    m_Handle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (m_Handle < 0) {
        const std::string reason = std::strerror(errno);
        if (mode == TFileMode::Create) throw EFCreateError("Cannot create file \"" + path + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + path + "\". " + reason);
    }
}

TFileStream::~TFileStream() {
    if (m_Handle >= 0) ::close(m_Handle);
}

// The loop stops early at end of file or on an error, returning the short count. ReadBuffer turns
// that short count into EReadError.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(m_Handle, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(m_Handle, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(m_Handle, static_cast<off_t>(offset), whence);
    if (position < 0) throw EStreamError("Stream seek error: " + std::string(std::strerror(errno)));
    return position;
}

// Growing keeps the position; shrinking below it moves the position to the new end.
void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(m_Handle, static_cast<off_t>(size)) != 0)
        throw EStreamError("Cannot set the size of \"" + m_Path + "\". " + std::strerror(errno));
    if (Position() > size) SetPosition(size);
}
