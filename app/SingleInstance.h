#pragma once
// The single-instance rule: an exclusive lock on a file in a folder only the user can write, held
// while the object lives. The kernel drops it when the process dies, so a crash leaves no stale
// lock.

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QTimer;

class SingleInstanceLock {
public:
    // Tries the lock on folder/name without waiting. An empty folder means there is no private
    // folder to hold a lock in: the program runs on its own.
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

// Whether a folder's status makes it the user's own: a real folder (not a link), owned by user,
// that no one else may enter or write.
bool IsPrivateFolder(const struct stat& status, uid_t user);

// The folder that holds the lock and the socket: runtimeDir (the session's runtime folder) when it
// is the user's own, else "pictamber-" + the user id in temp, made 0700 when missing and used only
// when it is the user's own. None when neither is: a folder others can write must not carry the
// user's files, and anyone could have made it first.
std::optional<std::filesystem::path> SingleInstanceFolder(const char* runtimeDir, const std::filesystem::path& temp,
                                                          uid_t user);
// The same for this process: XDG_RUNTIME_DIR, the system's temporary folder, the real user.
std::optional<std::filesystem::path> SingleInstanceFolder();

// The hand-over from a second start to the running window: the second start sends its file
// arguments over a local socket beside the lock file and waits for the window to take them. Only
// the holder of the lock listens, so the lock stays the one authority on which process runs.

// The socket's path in folder.
std::string HandOverSocketPath(const std::filesystem::path& folder, const std::string& name);

// What a hand-over message may hold: absolute paths of at most kMaxHandOverPathBytes each, at most
// kMaxHandOverBytes in all. Larger or malformed messages are refused whole.
inline constexpr qsizetype kMaxHandOverBytes = 2 << 20;
inline constexpr qsizetype kMaxHandOverPathBytes = 4096;

// The message of one hand-over: each path followed by a NUL, the one byte no path holds, then one
// more NUL to end it.
QByteArray HandOverMessage(const std::vector<std::string>& paths);
// The paths of a complete message; none when it breaks the rules above (not absolute, not UTF-8,
// control characters, too long). complete tells whether the message has its end yet.
std::optional<std::vector<std::string>> HandOverPaths(const QByteArray& message, bool* complete = nullptr);

// Sends the paths (absolute, in order) to the running instance and waits until it has taken them;
// false when none answered in time or it refused them.
bool HandOverFiles(const std::string& socketPath, const std::vector<std::string>& paths, int connectTimeoutMs = 3000,
                   int answerTimeoutMs = 30000);

// The listening end, for the lock's holder. received runs on the interface thread once per
// second start, with its paths (possibly none: the start asks only to be brought forward).
class HandOverServer {
public:
    HandOverServer(const std::string& socketPath, std::function<void(const std::vector<std::string>&)> received);
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    bool Listening() const;

    // At most this many second starts are heard at once; more are turned away at once, and one
    // that sends nothing for kIdleMs is dropped, so that idle connections cannot take every
    // descriptor.
    static constexpr int kMaxConnections = 16;
    static constexpr int kIdleMs = 5000;

private:
    void Listen();
    void Accept();

    std::string m_SocketPath;
    std::unique_ptr<QLocalServer> m_Server;
    // Listens again when the server was closed under it (accepting fails once descriptors run out).
    std::unique_ptr<QTimer> m_Watch;
    std::function<void(const std::vector<std::string>&)> m_Received;
    int m_Connections = 0;
};
