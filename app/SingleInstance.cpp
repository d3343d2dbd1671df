#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& folder, const std::string& name) {
    m_Fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_Fd < 0) {
        m_Acquired = true;
        return;
    }
    m_Acquired = ::flock(m_Fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_Fd >= 0) ::close(m_Fd);
}

std::filesystem::path SingleInstanceFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder.toStdString();
}

namespace {

// A hand-over holds a few paths; anything far larger is not one and is dropped.
constexpr qint64 kMaxHandOverBytes = 64 << 20;

}  // namespace

std::string HandOverSocketPath(const std::filesystem::path& folder, const std::string& name) {
    return (folder / (name + ".socket")).string();
}

bool HandOverFiles(const std::string& socketPath, const std::vector<std::string>& paths, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    for (const std::string& path : paths) {
        message.append(path.data(), static_cast<qsizetype>(path.size()));
        message.append('\0');
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

std::vector<std::string> HandOverPaths(const QByteArray& message) {
    std::vector<std::string> paths;
    for (const QByteArray& part : message.split('\0'))
        if (!part.isEmpty()) paths.emplace_back(part.constData(), static_cast<size_t>(part.size()));
    return paths;
}

HandOverServer::HandOverServer(const std::string& socketPath,
                               std::function<void(const std::vector<std::string>&)> received)
    : m_Server(std::make_unique<QLocalServer>()), m_Received(std::move(received)) {
    const QString name = QString::fromStdString(socketPath);
    // Whoever holds the lock owns the name: a socket left by a process that died goes.
    QLocalServer::removeServer(name);
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_Server->listen(name)) return;
    QObject::connect(m_Server.get(), &QLocalServer::newConnection, m_Server.get(), [this] {
        while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
            auto message = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
                message->append(socket->readAll());
                if (message->size() > kMaxHandOverBytes) socket->abort();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, message] {
                message->append(socket->readAll());
                socket->deleteLater();
                if (message->size() <= kMaxHandOverBytes && m_Received) m_Received(HandOverPaths(*message));
            });
        }
    });
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::Listening() const { return m_Server->isListening(); }
