#pragma once
// The single-instance rule: an exclusive lock on a file in the runtime folder, held while the
// object lives. The kernel drops it when the process dies, so a crash leaves no stale lock.

#include <filesystem>
#include <string>

class SingleInstanceLock {
public:
    // Tries the lock on folder/name without waiting.
    SingleInstanceLock(const std::filesystem::path& folder, const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False only when another process holds the lock. A lock file that cannot be made at all
    // does not keep the program from running.
    bool Acquired() const { return m_Acquired; }

private:
    int m_Fd = -1;
    bool m_Acquired = false;
};

// The runtime folder of the session, or the temporary folder when there is none.
std::filesystem::path SingleInstanceFolder();
