#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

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

// The mappings alive, for the SIGBUS handler: a signal handler can reach nothing but process-wide
// state, and it may only read atomics.
struct MappingSlot {
    std::atomic<bool> Used{false};
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Changed{false};
};
constexpr int kMappingSlots = 256;
MappingSlot g_Mappings[kMappingSlots];
uintptr_t g_PageSize = 4096;
struct sigaction g_PreviousBusHandler {};

void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_PreviousBusHandler;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
    } else {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

// A read past the end of a file cut short under its mapping: the pages from the fault to the end
// of the mapping become zeros, the read goes on, and the stream learns that its file changed.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (MappingSlot& slot : g_Mappings) {
        if (!slot.Used.load(std::memory_order_acquire)) continue;
        const uintptr_t begin = slot.Begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.End.load(std::memory_order_acquire);
        if (address < begin || address >= end) continue;
        const uintptr_t page = address & ~(g_PageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        slot.Changed.store(true, std::memory_order_release);
        return;
    }
    PassOn(signal, info, context);
}

void InstallBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_PageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_PreviousBusHandler);
    });
}

int TakeSlot(const uint8_t* data, int64_t size) {
    for (int i = 0; i < kMappingSlots; ++i) {
        bool expected = false;
        MappingSlot& slot = g_Mappings[i];
        if (!slot.Used.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        const auto begin = reinterpret_cast<uintptr_t>(data);
        slot.Changed.store(false, std::memory_order_relaxed);
        slot.Begin.store(begin, std::memory_order_release);
        slot.End.store(begin + ((static_cast<uintptr_t>(size) + g_PageSize - 1) & ~(g_PageSize - 1)),
                       std::memory_order_release);
        return i;
    }
    return -1;
}

void ReleaseSlot(int index) {
    MappingSlot& slot = g_Mappings[index];
    slot.Begin.store(0, std::memory_order_release);
    slot.End.store(0, std::memory_order_release);
    slot.Used.store(false, std::memory_order_release);
}

}  // namespace

std::string FileChangedText(const std::string& path) { return "File \"" + path + "\" changed while it was read"; }

void RequireRegularFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) ThrowOpenFailure(path, errno);
    if (!S_ISREG(status.st_mode)) ThrowOpenFailure(path, NotRegularError(status.st_mode));
}

TMappedFileStream::TMappedFileStream(const std::string& path) : m_Path(path) {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait for one forever.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.Handle < 0) ThrowOpenFailure(path, errno);
    struct stat status {};
    if (::fstat(file.Handle, &status) != 0) ThrowOpenFailure(path, errno);
    if (!S_ISREG(status.st_mode)) ThrowOpenFailure(path, NotRegularError(status.st_mode));
    m_Size = static_cast<int64_t>(status.st_size);
    if (m_Size == 0) return;
    InstallBusHandler();
    void* view = ::mmap(nullptr, static_cast<size_t>(m_Size), PROT_READ, MAP_PRIVATE, file.Handle, 0);
    if (view == MAP_FAILED) ThrowOpenFailure(path, errno);
    m_Data = static_cast<const uint8_t*>(view);
    m_Slot = TakeSlot(m_Data, m_Size);
    if (m_Slot >= 0) {
        // Kept to learn the file's size again: a file cut inside its last page reads as zeros
        // there without any fault.
        m_Handle = ::dup(file.Handle);
        return;
    }
    // Every place is taken: the bytes are read instead, so that no mapping goes unguarded.
    ::munmap(view, static_cast<size_t>(m_Size));
    m_Data = nullptr;
    m_Copy.reset(new uint8_t[static_cast<size_t>(m_Size)]);
    int64_t done = 0;
    while (done < m_Size) {
        const ssize_t n = ::pread(file.Handle, m_Copy.get() + done, static_cast<size_t>(m_Size - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    m_Size = done;
    m_Data = m_Copy.get();
}

TMappedFileStream::~TMappedFileStream() {
    if (m_Handle >= 0) ::close(m_Handle);
    if (m_Slot < 0) return;
    // Out of the table before the pages go, so that a later fault there is not taken for ours.
    ReleaseSlot(m_Slot);
    ::munmap(const_cast<uint8_t*>(m_Data), static_cast<size_t>(m_Size));
}

bool TMappedFileStream::Changed() const {
    return m_Slot >= 0 && g_Mappings[m_Slot].Changed.load(std::memory_order_acquire);
}

void TMappedFileStream::CheckUnchanged() const {
    struct stat status {};
    const bool shorter = m_Handle >= 0 && ::fstat(m_Handle, &status) == 0 && status.st_size < m_Size;
    if (Changed() || shorter) throw EReadError(FileChangedText(m_Path));
}

int64_t TMappedFileStream::Read(void* buffer, int64_t count) {
    const int64_t n = std::clamp<int64_t>(m_Size - m_Position, 0, std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, m_Data + m_Position, static_cast<size_t>(n));
    CheckUnchanged();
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
