#pragma once
// The seam between the window and everything that waits for a person: the standard dialogs, the
// message boxes and the about box. The program uses QtDialogs; tests put a double in its place.

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/Font.h"

class QWidget;

// The file dialogs that remember where they were last left, each on its own.
enum class FolderKind { Pictures, Gif, Watermark, Output };
inline constexpr int kFolderKinds = 4;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // OpenPictureDialog1: several picture files, full paths in the dialog's order; empty when
    // cancelled. kind says whose folder it starts in (the frame list's or the watermark's).
    virtual std::vector<std::string> OpenPictures(QWidget* owner, FolderKind kind) = 0;
    // OpenPictureDialog2: one GIF file.
    virtual std::optional<std::string> OpenGif(QWidget* owner) = 0;
    // SavePictureDialog1: the output GIF; an existing file is chosen without a question.
    virtual std::optional<std::string> SaveGif(QWidget* owner) = 0;
    // The folder browser; the path ends with "/".
    virtual std::optional<std::string> BrowseFolder(QWidget* owner, const QString& prompt) = 0;
    // dlgFont1, starting at current.
    virtual std::optional<TFont> PickFont(QWidget* owner, const TFont& current) = 0;

    // A question with Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
    // A message box with one OK button and no icon; returns once it is closed.
    virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
    // The application error box: error icon, the application title, one OK button.
    virtual void ShowError(QWidget* owner, const QString& text) = 0;
    // Tf_about, shown modally.
    virtual void ShowAbout(QWidget* owner) = 0;
    // After a conversion: a small player window that plays the GIF at gifPath, looping with its
    // delays, and offers to open the folder that holds it. Returns at once; the window closes by
    // itself when the person is done.
    virtual void OfferResult(QWidget* owner, const std::string& gifPath) = 0;

    // The folder a file dialog starts in: where a file was last chosen in it, empty for the
    // platform's choice. The window keeps these in the settings file.
    const std::string& LastFolder(FolderKind kind) const { return m_LastFolders[static_cast<size_t>(kind)]; }
    void SetLastFolder(FolderKind kind, std::string folder) { m_LastFolders[static_cast<size_t>(kind)] = std::move(folder); }

private:
    std::array<std::string, kFolderKinds> m_LastFolders;
};
