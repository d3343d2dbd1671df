#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/Exceptions.h"

namespace {

// Small writes (GIF sub-blocks of 255 bytes) are gathered into this many bytes per system call.
constexpr size_t kBufferBytes = size_t{64} << 10;
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

// A name nobody else is likely to pick; O_EXCL settles the rare clash.
std::string TemporaryName() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char name[48];
    std::snprintf(name, sizeof name, ".pictamber-%d-%016llx.tmp", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random() ^ counter.fetch_add(1)));
    return name;
}

// The standard output or error stream of this process that path reaches, or -1.
int OwnStreamAt(const std::string& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return -1;
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (::fstat(stream, &open) == 0 && open.st_dev == target.st_dev && open.st_ino == target.st_ino) return stream;
    }
    return -1;
}

bool IsNullDevice(const struct stat& status) { return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3); }

[[noreturn]] void ThrowCreateFailure(const std::string& path, int error) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

}  // namespace

TSafeFileStream::TSafeFileStream(std::string path) : m_Path(std::move(path)) {
    // The process's own output (-o /dev/stdout, a redirection, a pipe) is written where it stands,
    // through the stream itself, so that its place and mode stay the shell's.
    if (const int stream = OwnStreamAt(m_Path); stream >= 0) {
        m_Handle = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
        if (m_Handle < 0) ThrowCreateFailure(m_Path, errno);
        m_Buffer.reserve(kBufferBytes);
        return;
    }
    struct stat status {};
    // lstat: a symlink is itself replaced, so what it points at does not matter, unless it leads
    // to a device or a pipe: replacing such a link (/dev/stdout) would break it for everyone.
    const bool exists = ::lstat(m_Path.c_str(), &status) == 0;
    if (exists && S_ISLNK(status.st_mode)) {
        struct stat target {};
        if (::stat(m_Path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
            status = target;
    }
    if (exists) {
        if (S_ISDIR(status.st_mode)) ThrowCreateFailure(m_Path, EISDIR);
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode) ||
            S_ISSOCK(status.st_mode)) {
            // Opening a pipe nobody reads waits for ever, and a device may be anything: only the
            // null device is written in place.
            if (!IsNullDevice(status))
                throw EFCreateError("Cannot create file \"" + m_Path + "\". It is a pipe or a device, not a file");
            m_Handle = ::open(m_Path.c_str(), O_WRONLY | O_CLOEXEC);
            if (m_Handle < 0) ThrowCreateFailure(m_Path, errno);
            m_Buffer.reserve(kBufferBytes);
            return;
        }
    }
    const std::string folder = FolderOf(m_Path);
    // A name ending in "/" has no file part: it names a folder that cannot be replaced by a file.
    if (folder.size() == m_Path.size()) ThrowCreateFailure(m_Path, EISDIR);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        m_TemporaryPath = folder + TemporaryName();
        m_Handle = ::open(m_TemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_Handle >= 0 || errno != EEXIST) break;
    }
    if (m_Handle < 0) {
        const int error = errno;
        m_TemporaryPath.clear();
        ThrowCreateFailure(m_Path, error);
    }
    // A file replaced keeps its permissions, as it would when overwritten in place.
    if (exists && S_ISREG(status.st_mode)) (void)::fchmod(m_Handle, status.st_mode & 07777);
    m_Buffer.reserve(kBufferBytes);
}

TSafeFileStream::~TSafeFileStream() { Discard(); }

void TSafeFileStream::Discard() noexcept {
    if (m_Handle >= 0) ::close(m_Handle);
    m_Handle = -1;
    if (!m_TemporaryPath.empty()) ::unlink(m_TemporaryPath.c_str());
    m_TemporaryPath.clear();
}

int64_t TSafeFileStream::Read(void*, int64_t) { throw EStreamError("Invalid stream operation"); }

bool TSafeFileStream::FlushBuffer() {
    size_t done = 0;
    while (done < m_Buffer.size()) {
        const ssize_t n = ::write(m_Handle, m_Buffer.data() + done, m_Buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that stores nothing without an error is a full disk by another name.
            m_Error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    m_Buffer.clear();
    return true;
}

int64_t TSafeFileStream::Write(const void* buffer, int64_t count) {
    if (m_Handle < 0 || m_Error != 0 || count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t room = kBufferBytes - m_Buffer.size();
        const size_t part = static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(room)));
        m_Buffer.insert(m_Buffer.end(), bytes + done, bytes + done + part);
        done += static_cast<int64_t>(part);
        if (m_Buffer.size() == kBufferBytes && !FlushBuffer()) return 0;
    }
    m_Position += count;
    return count;
}

int64_t TSafeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (origin == TSeekOrigin::Current && offset == 0) return m_Position;
    if (!FlushBuffer()) ThrowWriteFailure();
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(m_Handle, static_cast<off_t>(offset), whence);
    if (position < 0) throw EStreamError("Stream seek error: " + std::string(std::strerror(errno)));
    m_Position = position;
    return position;
}

void TSafeFileStream::SetSize(int64_t size) {
    if (!FlushBuffer()) ThrowWriteFailure();
    if (::ftruncate(m_Handle, static_cast<off_t>(size)) != 0)
        throw EStreamError("Cannot set the size of \"" + m_Path + "\". " + std::strerror(errno));
    if (m_Position > size) Seek(size, TSeekOrigin::Beginning);
}

void TSafeFileStream::WriteAll(const void* data, size_t count) {
    if (count > 0 && Write(data, static_cast<int64_t>(count)) != static_cast<int64_t>(count)) ThrowWriteFailure();
}

void TSafeFileStream::ThrowWriteFailure() const {
    throw EStreamError("Cannot write file \"" + m_Path + "\". " + std::strerror(m_Error != 0 ? m_Error : EIO));
}

void TSafeFileStream::Commit() {
    if (m_Handle < 0) throw EStreamError("Invalid stream operation");
    if (m_Error != 0 || !FlushBuffer()) ThrowWriteFailure();
    // Some file systems report a lost write only when the file is closed.
    const int handle = m_Handle;
    m_Handle = -1;
    if (::close(handle) != 0 && errno != EINTR) {
        m_Error = errno;
        ThrowWriteFailure();
    }
    if (m_TemporaryPath.empty()) return;
    if (::rename(m_TemporaryPath.c_str(), m_Path.c_str()) != 0) {
        const int error = errno;
        ThrowCreateFailure(m_Path, error);
    }
    m_TemporaryPath.clear();
}

void WriteFileSafely(const std::string& path, const void* data, size_t count) {
    TSafeFileStream file(path);
    file.WriteAll(data, count);
    file.Commit();
}
