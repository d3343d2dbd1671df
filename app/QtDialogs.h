#pragma once
// The dialogs of the running program: Qt's file, folder and font dialogs, message boxes and the
// about box.

#include <QFont>
#include <QStringList>

#include <functional>

class QFileDialog;

#include "app/Dialogs.h"

class QtDialogs : public Dialogs {
public:
    std::vector<std::string> OpenPictures(QWidget* owner, FolderKind kind) override;
    std::optional<std::string> OpenGif(QWidget* owner) override;
    std::optional<std::string> SaveGif(QWidget* owner) override;
    std::optional<std::string> BrowseFolder(QWidget* owner, const QString& prompt) override;
    std::optional<TFont> PickFont(QWidget* owner, const TFont& current) override;
    bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
    void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override;
    void ShowError(QWidget* owner, const QString& text) override;
    void ShowAbout(QWidget* owner) override;
    void OfferResult(QWidget* owner, const std::string& gifPath) override;

    // Whether the desktop names a program that opens folders; the result player's "打开所在文件夹"
    // says where the file is when none does.
    std::function<bool()> FileManagerAvailable = DesktopHasFileManager;
    static bool DesktopHasFileManager();

private:
    // Starts the dialog in the kind's last folder and remembers the folder of what was chosen.
    void StartIn(QFileDialog& dialog, FolderKind kind) const;
    void Remember(FolderKind kind, const QStringList& chosen);
};

// The font a Qt font stands for, keeping what Qt does not know (colour, character set, pixels per
// inch) from base. The size is taken in points, as the font dialog shows it.
TFont FontFromQFont(const QFont& font, const TFont& base);
