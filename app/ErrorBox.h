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

// Runs command; a failure is shown in the error box, a silent abort shows nothing. True when the
// command ended without a failure.
bool RunCommand(Dialogs& dialogs, QWidget* owner, const std::function<void()>& command);
