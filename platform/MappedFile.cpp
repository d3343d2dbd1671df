#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

[[noreturn]] void ThrowOpenFailure(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(error));
}

int NotRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// Closes the descriptor on every path; the mapping outlives it.
struct Descriptor {
    int Handle;
    ~Descriptor() {
        if (Handle >= 0) ::close(Handle);
    }
};

}  // namespace

void RequireRegularFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) ThrowOpenFailure(path, errno);
    if (!S_ISREG(status.st_mode)) ThrowOpenFailure(path, NotRegularError(status.st_mode));
}

TMappedFileStream::TMappedFileStream(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait for one forever.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.Handle < 0) ThrowOpenFailure(path, errno);
    struct stat status {};
    if (::fstat(file.Handle, &status) != 0) ThrowOpenFailure(path, errno);
    if (!S_ISREG(status.st_mode)) ThrowOpenFailure(path, NotRegularError(status.st_mode));
    m_Size = static_cast<int64_t>(status.st_size);
    if (m_Size == 0) return;
    void* view = ::mmap(nullptr, static_cast<size_t>(m_Size), PROT_READ, MAP_PRIVATE, file.Handle, 0);
    if (view == MAP_FAILED) ThrowOpenFailure(path, errno);
    m_Data = static_cast<const uint8_t*>(view);
}

TMappedFileStream::~TMappedFileStream() {
    if (m_Data) ::munmap(const_cast<uint8_t*>(m_Data), static_cast<size_t>(m_Size));
}

int64_t TMappedFileStream::Read(void* buffer, int64_t count) {
    const int64_t n = std::clamp<int64_t>(m_Size - m_Position, 0, std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, m_Data + m_Position, static_cast<size_t>(n));
    m_Position += n;
    return n;
}

int64_t TMappedFileStream::Write(const void*, int64_t) { throw EStreamError("Stream write error"); }

int64_t TMappedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::Beginning: m_Position = offset; break;
    case TSeekOrigin::Current: m_Position += offset; break;
    case TSeekOrigin::End: m_Position = m_Size + offset; break;
    }
    m_Position = std::max<int64_t>(m_Position, 0);
    return m_Position;
}

void TMappedFileStream::SetSize(int64_t) { throw EStreamError("Stream write error"); }
