#include "app/ErrorBox.h"

#include <new>

#include "app/Dialogs.h"
#include "platform/Exceptions.h"

QString ErrorBoxText(std::string_view message) {
    QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    if (!text.isEmpty() && text.back() > QChar('.')) text += '.';
    return text;
}

bool RunCommand(Dialogs& dialogs, QWidget* owner, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const EAbort&) {
    } catch (const Exception& error) {
        dialogs.ShowError(owner, ErrorBoxText(error.Message()));
    } catch (const std::bad_alloc&) {
        dialogs.ShowError(owner, ErrorBoxText(EOutOfMemory().Message()));
    } catch (const std::exception& error) {
        dialogs.ShowError(owner, ErrorBoxText(error.what()));
    }
    return false;
}
