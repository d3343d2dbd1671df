/*
 * Decides which process runs, and lets later starts pass their files to it. A non-blocking flock
 * on a file in a private folder chooses the holder. The holder listens on a local socket in the
 * same folder. A second start sends NUL-separated paths and waits for a one-byte answer. Folders
 * are checked with lstat for owner and mode. The server removes a stale socket name before it
 * listens, limits how many connections it holds and how long they may idle, and passes paths to
 * the callback on a later turn of the event loop.
 */
#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <cstdlib>

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& folder, const std::string& name) {
    if (folder.empty()) {
        m_Acquired = true;
        return;
    }
    // O_NOFOLLOW refuses a link placed at the lock's path. O_CLOEXEC keeps the descriptor out of
    // programs this process starts. The file is readable and writable by the user only.
    m_Fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_Fd < 0) {
        m_Acquired = true;
        return;
    }
    // Only EWOULDBLOCK, meaning another holder, counts as refusal; any other flock failure still
    // lets the program run. The descriptor stays open so the lock lasts until the destructor
    // closes it.
    m_Acquired = ::flock(m_Fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_Fd >= 0) ::close(m_Fd);
}

bool IsPrivateFolder(const struct stat& status, uid_t user) {
    // Group and other permission bits must all be clear: mode 0700 passes, 0750 fails.
    return S_ISDIR(status.st_mode) && status.st_uid == user && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

namespace {

bool IsPrivateFolder(const std::filesystem::path& folder, uid_t user) {
    struct stat status {};
    // lstat describes a link itself rather than its target, so a link to a folder fails the
    // directory test.
    return ::lstat(folder.c_str(), &status) == 0 && IsPrivateFolder(status, user);
}

}  // namespace

std::optional<std::filesystem::path> SingleInstanceFolder(const char* runtimeDir, const std::filesystem::path& temp,
                                                          uid_t user) {
    // A relative runtime folder is ignored.
    if (runtimeDir != nullptr && *runtimeDir == '/' && IsPrivateFolder(runtimeDir, user)) return runtimeDir;
    if (temp.empty()) return std::nullopt;
    // For example, user 1000 with temp /tmp gets /tmp/pictamber-1000.
    const std::filesystem::path own = temp / ("pictamber-" + std::to_string(user));
    // mkdir makes it ours with the mode asked; one that exists already is checked like any other.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!IsPrivateFolder(own, user)) return std::nullopt;
    return own;
}

std::optional<std::filesystem::path> SingleInstanceFolder() {
    return SingleInstanceFolder(std::getenv("XDG_RUNTIME_DIR"), QDir::tempPath().toStdString(), ::getuid());
}

std::string HandOverSocketPath(const std::filesystem::path& folder, const std::string& name) {
    return (folder / (name + ".socket")).string();
}

namespace {

// The running window's answers.
constexpr char kTaken = '\x06';
constexpr char kRefused = '\x15';

bool IsAcceptablePath(const QByteArray& path) {
    // Paths longer than 4096 bytes, relative paths, and paths holding control bytes or DEL are
    // refused.
    if (path.size() > kMaxHandOverPathBytes || !path.startsWith('/')) return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // Invalid UTF-8 does not survive the round trip through QString unchanged, so comparing the
    // result refuses it.
    return QString::fromUtf8(path).toUtf8() == path;
}

}  // namespace

// For example, {"/a", "/b"} becomes "/a\0/b\0\0", and an empty list becomes a single NUL.
QByteArray HandOverMessage(const std::vector<std::string>& paths) {
    QByteArray message;
    for (const std::string& path : paths) {
        message.append(path.data(), static_cast<qsizetype>(path.size()));
        message.append('\0');
    }
    message.append('\0');
    return message;
}

std::optional<std::vector<std::string>> HandOverPaths(const QByteArray& message, bool* complete) {
    // The end is an empty record: a NUL at the start or right after another.
    const bool ended = message == QByteArray(1, '\0') || message.endsWith(QByteArray(2, '\0'));
    if (complete) *complete = ended;
    // complete is reported before the size test, so an oversized message is refused even when it
    // has not ended yet.
    if (message.size() > kMaxHandOverBytes) return std::nullopt;
    if (!ended) return std::vector<std::string>{};
    std::vector<std::string> paths;
    qsizetype start = 0;
    // The loop stops before the final NUL, so a lone NUL gives no paths. A message such as
    // "/a\0\0/b\0\0" reaches an empty record after /a, which fails IsAcceptablePath and refuses
    // the whole message.
    while (start < message.size() - 1) {
        const qsizetype end = message.indexOf('\0', start);
        const QByteArray path = message.mid(start, end - start);
        if (!IsAcceptablePath(path)) return std::nullopt;
        paths.emplace_back(path.constData(), static_cast<size_t>(path.size()));
        start = end + 1;
    }
    return paths;
}

bool HandOverFiles(const std::string& socketPath, const std::vector<std::string>& paths, int connectTimeoutMs,
                   int answerTimeoutMs) {
    const QByteArray message = HandOverMessage(paths);
    // An oversized list is refused without connecting at all.
    if (message.size() > kMaxHandOverBytes) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    socket.write(message);
    // All bytes are written out before the wait for an answer begins.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(answerTimeoutMs)) return false;
    // The window answers once it holds the paths; it may be busy with a frame for a while.
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(answerTimeoutMs)) return false;
    char answer = 0;
    // Only kTaken counts; a refusal, any other byte or a closed connection gives false.
    const bool taken = socket.read(&answer, 1) == 1 && answer == kTaken;
    socket.disconnectFromServer();
    return taken;
}

HandOverServer::HandOverServer(const std::string& socketPath,
                               std::function<void(const std::vector<std::string>&)> received)
    : m_SocketPath(socketPath),
      m_Server(std::make_unique<QLocalServer>()),
      m_Watch(std::make_unique<QTimer>()),
      m_Received(std::move(received)) {
    // UserAccessOption limits the socket to the user who runs the server.
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_Server.get(), &QLocalServer::newConnection, m_Server.get(), [this] { Accept(); });
    Listen();
    m_Watch->setInterval(1000);
    // Once a second, the server listens again if it has stopped listening.
    QObject::connect(m_Watch.get(), &QTimer::timeout, m_Watch.get(), [this] {
        if (!m_Server->isListening()) Listen();
    });
    m_Watch->start();
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::Listening() const { return m_Server->isListening(); }

void HandOverServer::Listen() {
    const QString name = QString::fromStdString(m_SocketPath);
    // Whoever holds the lock owns the name: a socket left by a process that died goes.
    QLocalServer::removeServer(name);
    m_Server->listen(name);
}

void HandOverServer::Accept() {
    while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
        // Connections beyond the limit are aborted without being read.
        if (m_Connections >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_Connections;
        // The count falls when the socket object is destroyed, which happens through deleteLater
        // after it disconnects or is aborted.
        QObject::connect(socket, &QObject::destroyed, m_Server.get(), [this] { --m_Connections; });
        // The idle timer is a child of the socket, so it dies with it. Each read restarts it.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(kIdleMs);
        QObject::connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start();
        auto message = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, idle, message, answered] {
            if (*answered) return;
            // At most one byte past the limit of 2 << 20, that is 2097152 bytes, is ever buffered.
            // That is enough for HandOverPaths to see an oversized message and refuse it.
            message->append(socket->read(kMaxHandOverBytes + 1 - message->size()));
            idle->start();
            bool complete = false;
            const std::optional<std::vector<std::string>> paths = HandOverPaths(*message, &complete);
            // A valid message that has not ended waits for more bytes. A broken one is answered at
            // once, even before its end arrives.
            if (paths && !complete) return;
            *answered = true;
            idle->stop();
            socket->write(paths ? &kTaken : &kRefused, 1);
            socket->flush();
            socket->disconnectFromServer();
            message->clear();
            // Taken from the event loop, after the answer: the files may open a message that waits
            // for a person, and this connection goes meanwhile.
            if (paths && m_Received)
                QTimer::singleShot(0, m_Server.get(), [this, files = *paths] { m_Received(files); });
        });
        // The socket deletes itself once the peer or the server side disconnects.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}
