#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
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
