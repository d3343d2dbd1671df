#pragma once
// The single-instance rule: an exclusive lock on a file in the runtime folder, held while the
// object lives. The kernel drops it when the process dies, so a crash leaves no stale lock.

#include <QByteArray>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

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

// The hand-over from a second start to the running window: the second start sends its file
// arguments over a local socket beside the lock file and ends. Only the holder of the lock listens,
// so the lock stays the one authority on which process runs.

// The socket's path in folder.
std::string HandOverSocketPath(const std::filesystem::path& folder, const std::string& name);

// Sends the paths (absolute, in order) to the running instance; false when none answered in time.
bool HandOverFiles(const std::string& socketPath, const std::vector<std::string>& paths, int timeoutMs = 3000);

// The listening end, for the lock's holder. received runs on the interface thread once per
// second start, with its paths (possibly none: the start asks only to be brought forward).
class HandOverServer {
public:
    HandOverServer(const std::string& socketPath, std::function<void(const std::vector<std::string>&)> received);
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    bool Listening() const;

private:
    std::unique_ptr<QLocalServer> m_Server;
    std::function<void(const std::vector<std::string>&)> m_Received;
};

// The paths in the message of one hand-over: NUL-separated UTF-8, the one byte no path holds.
std::vector<std::string> HandOverPaths(const QByteArray& message);
