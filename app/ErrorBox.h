#pragma once
// The application error box: every failure a command does not handle ends up here.

#include <QString>

#include <functional>
#include <string_view>

class Dialogs;
class QWidget;

// The message with "." appended when its last character sorts after "." (a message ending in "!"
// gets none, one ending in a path does).
QString ErrorBoxText(std::string_view message);

// What the file system says about the file a failure names ("文件不存在", "没有读取权限", a damaged
// or too large picture), or empty when the message names none or nothing is known. The toolkit's
// messages end with the path, or carry it on the line after a decoder's status.
QString FailureCause(std::string_view message);

// Runs command; a failure is shown in the error box, a silent abort shows nothing. True when the
// command ended without a failure. A known cause goes on a second line. onFailure, when given, gets the box's text before the box shows.
bool RunCommand(Dialogs& dialogs, QWidget* owner, const std::function<void()>& command,
                const std::function<void(const QString& text)>& onFailure = {});
