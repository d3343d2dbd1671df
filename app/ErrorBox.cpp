/*
 * Turns the exceptions a command throws into the text of the error box. ErrorBoxText finishes the
 * sentence. FailureCause pulls a path out of a toolkit message and checks it with stat and open to
 * add a reason line. RunCommand catches EAbort silently, then toolkit Exceptions with their cause,
 * then bad_alloc as the out-of-memory message, then any other std::exception. It passes the text
 * to onFailure before showing it with ShowError.
 */
#include "app/ErrorBox.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "app/Dialogs.h"
#include "platform/Exceptions.h"
#include "toolkit/Picture.h"

QString ErrorBoxText(std::string_view message) {
    QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // The comparison is by UTF-16 code: '!' (0x21) is below '.' (0x2E) and gets nothing, while a
    // message ending in a letter such as "x.gif" becomes "x.gif.".
    if (!text.isEmpty() && text.back() > QChar('.')) text += '.';
    return text;
}

namespace {

// The path a toolkit message names: after a decoder status's line break, or right after one of
// the fixed texts, which end with "!". Other messages (a file that cannot be created, say) carry
// their reason already.
std::string NamedPath(std::string_view message) {
    // A decoder status keeps the path on the line after the CR LF that follows it.
    if (message.starts_with("Gdiplus Error: "))
        if (const size_t lineBreak = message.find("\r\n"); lineBreak != std::string_view::npos)
            return std::string(message.substr(lineBreak + 2));
    // Example: "...not found!/home/a.png" gives "/home/a.png"; a slash not directly after "!"
    // names no path here.
    if (const size_t slash = message.find('/'); slash != std::string_view::npos && slash > 0 && message[slash - 1] == '!')
        return std::string(message.substr(slash));
    return {};
}

}  // namespace

QString FailureCause(std::string_view message) {
    const std::string path = NamedPath(message);
    if (path.empty()) return {};
    struct stat status {};
    // stat errors other than a missing entry or a denied lookup give no cause.
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "原因:文件不存在";
        if (errno == EACCES) return "原因:没有读取权限";
        return {};
    }
    if (S_ISDIR(status.st_mode)) return "原因:这是一个文件夹";
    // O_NONBLOCK keeps the probe from hanging on a FIFO. The descriptor is closed straight away,
    // and only EACCES is turned into a reason.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0) {
        if (errno == EACCES) return "原因:没有读取权限";
    } else {
        ::close(fd);
    }
    if (S_ISREG(status.st_mode) && status.st_size == 0) return "原因:文件是空的";
    // The decoder's status is checked only after the file itself has been found readable and not
    // empty.
    if (message.starts_with("Gdiplus Error: OutOfMemory"))
        return QString("原因:图片太大,最多%1像素").arg(static_cast<qlonglong>(kMaxPicturePixels));
    if (message.starts_with("Gdiplus Error: GenericError")) return "原因:图片数据不完整或已损坏";
    return {};
}

bool RunCommand(Dialogs& dialogs, QWidget* owner, const std::function<void()>& command,
                const std::function<void(const QString& text)>& onFailure) {
    QString failure;
    try {
        command();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& error) {
        failure = ErrorBoxText(error.Message());
        if (const QString cause = FailureCause(error.Message()); !cause.isEmpty()) failure += "\n" + cause;
    } catch (const std::bad_alloc&) {
        failure = ErrorBoxText(EOutOfMemory().Message());
    } catch (const std::exception& error) {
        failure = ErrorBoxText(error.what());
    }
    // onFailure sees the final text, cause line included, before the error box opens.
    if (onFailure) onFailure(failure);
    dialogs.ShowError(owner, failure);
    return false;
}
