/*
 * Implements the program's dialogs with Qt. The picture and GIF file dialogs are Qt-drawn dialogs
 * with a live preview pane. A font picker embeds a QFontDialog and adds a colour button. There are
 * also a folder browser, message boxes, and a player window for a finished GIF. Each file dialog
 * first calls StartIn to begin in the folder last stored for its kind, and calls Remember only
 * after the user accepts. The player is not modal: it is shown, deletes itself when closed, and
 * its folder button and copy action run later from its own events.
 */
#include "app/QtDialogs.h"

#include <QAction>
#include <QColorDialog>
#include <QProcess>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/AboutBox.h"
#include "app/ErrorBox.h"
#include "app/AppTexts.h"
#include "app/PicturePreview.h"
#include "gif/GIFImage.h"
#include "toolkit/Clipboard.h"
#include "toolkit/QtBridge.h"

namespace {

// The platform's picture formats, with an entry for all of them. Both cases match, since file
// names on this system tell them apart.
const QStringList kPictureFilters = {
    "所有图片 (*.bmp *.ico *.wmf *.emf *.png *.tif *.tiff *.jpg *.jpeg *.gif "
    "*.BMP *.ICO *.WMF *.EMF *.PNG *.TIF *.TIFF *.JPG *.JPEG *.GIF)",
    "Bitmaps (*.bmp *.BMP)",
    "Icons (*.ico *.ICO)",
    "Metafiles (*.wmf *.WMF)",
    "Enhanced Metafiles (*.emf *.EMF)",
    "Portable Network Graphics (*.png *.PNG)",
    "TIFF Images (*.tif *.tiff *.TIF *.TIFF)",
    "JPEG Images (*.jpg *.jpeg *.JPG *.JPEG)",
    "GIF Image (*.gif *.GIF)",
};
const QStringList kGifFilter = {"*.gif (*.gif *.GIF)"};
// The frame list also takes clips; the watermark does not.
const QString kVideoFilter = "视频文件 (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.wmv *.flv *.mpg *.mpeg *.ogv *.ts "
                             "*.MP4 *.M4V *.MOV *.MKV *.WEBM *.AVI *.WMV *.FLV *.MPG *.MPEG *.OGV *.TS)";

// The side in pixels that the file dialogs' preview fits pictures into; the result player uses
// kPlayerSide the same way.
constexpr int kPreviewSide = 200;
constexpr int kPlayerSide = 320;

// A file dialog drawn by Qt (not the desktop's) with a picture preview at its right.
class PictureFileDialog : public QFileDialog {
public:
    PictureFileDialog(QWidget* owner, const QStringList& filters) : QFileDialog(owner) {
        setOption(QFileDialog::DontUseNativeDialog);
        setNameFilters(filters);
        setSizeGripEnabled(true);
        // Animated GIFs play in the preview; it ends its painter when the dialog goes.
        auto* preview = new PicturePreview(kPreviewSide, false, this);
        preview->setObjectName("preview");
        // The widget is 8 pixels larger than the side the pane fits pictures into, for example 208
        // by 208 for 200, which leaves room for the styled panel frame.
        preview->setFixedSize(kPreviewSide + 8, kPreviewSide + 8);
        preview->setAlignment(Qt::AlignCenter);
        preview->setFrameShape(QFrame::StyledPanel);
        // Qt's own file dialog lays out in a grid, so the preview goes into a new column after the
        // last one, from row 1 down three rows. With any other layout the preview stays a child of
        // the dialog but is placed nowhere.
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(preview, 1, grid->columnCount(), 3, 1);
        // The preview is the context object, so this connection ends when the preview is destroyed
        // along with the dialog.
        connect(this, &QFileDialog::currentChanged, preview,
                [preview](const QString& path) { preview->ShowFile(path); });
    }
};

// An empty selection gives no value; otherwise it gives the first path, converted with
// toStdString.
std::optional<std::string> First(const QStringList& files) {
    if (files.isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

// QFontDialog has no colour; this one adds it.
class FontPicker : public QDialog {
public:
    // m_Color starts as the current font's colour, so the swatch and the colour dialog both open
    // on it.
    FontPicker(QWidget* owner, const TFont& current) : QDialog(owner), m_Color(ToQColor(current.Color)) {
        setWindowTitle("字体");
        m_Fonts = new QFontDialog(this);
        // Qt::Widget embeds the font dialog as a child widget instead of a separate window.
        // NoButtons hides its own buttons, because this dialog supplies OK and Cancel.
        m_Fonts->setWindowFlags(Qt::Widget);
        m_Fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        QFont font = ToQFont(current);
        // setPointSize needs a positive size, so a size of 0 or less from the current font shows
        // as 1 point.
        font.setPointSize(std::max(1, current.Size()));
        m_Fonts->setCurrentFont(font);

        m_ColorButton = new QPushButton("颜色...", this);
        connect(m_ColorButton, &QPushButton::clicked, this, [this] {
            // A cancelled colour dialog returns an invalid colour, which leaves the chosen colour
            // as it was.
            const QColor color = QColorDialog::getColor(m_Color, this, "颜色");
            if (color.isValid()) SetColor(color);
        });
        SetColor(m_Color);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_Fonts);
        layout->addWidget(m_ColorButton, 0, Qt::AlignLeft);
        layout->addWidget(buttons);
    }

    // Name, size, style and pitch come from the embedded font dialog through FontFromQFont;
    // everything else comes from base.
    TFont Chosen(const TFont& base) const {
        TFont font = FontFromQFont(m_Fonts->currentFont(), base);
        // A system colour stays one while the user keeps its look.
        if (base.Color < 0 && m_Color == ToQColor(base.Color)) return font;
        // Any other choice is stored as a plain RGB colour built from the chosen components.
        font.Color = MakeColor(m_Color.red(), m_Color.green(), m_Color.blue());
        return font;
    }

private:
    // Stores the colour and paints a 16 by 16 swatch of it as the button's icon.
    void SetColor(const QColor& color) {
        m_Color = color;
        QPixmap swatch(16, 16);
        swatch.fill(color);
        m_ColorButton->setIcon(swatch);
    }

    QFontDialog* m_Fonts;
    QPushButton* m_ColorButton;
    QColor m_Color;
};

}  // namespace

TFont FontFromQFont(const QFont& font, const TFont& base) {
    TFont result = base;
    result.Name = font.family().toStdString();
    // A point size wins and is rounded to a whole number, so 10.5 becomes 11. A pixel-only font
    // stores the negated pixel count in Height. If neither is positive, base's size is kept.
    if (font.pointSizeF() > 0)
        result.SetSize(static_cast<int>(std::lround(font.pointSizeF())));
    else if (font.pixelSize() > 0)
        result.Height = -font.pixelSize();
    // The style is rebuilt from Qt's four flags alone, so style bits set in base do not survive.
    result.Style = (font.bold() ? FontStyle::Bold : 0) | (font.italic() ? FontStyle::Italic : 0) |
                   (font.underline() ? FontStyle::Underline : 0) | (font.strikeOut() ? FontStyle::StrikeOut : 0);
    // A fixed-pitch Qt font forces Fixed. A base pitch of Fixed falls back to Default when Qt says
    // the font is not fixed. Any other base pitch is kept.
    if (font.fixedPitch()) result.Pitch = TFontPitch::Fixed;
    else if (result.Pitch == TFontPitch::Fixed) result.Pitch = TFontPitch::Default;
    return result;
}

void QtDialogs::StartIn(QFileDialog& dialog, FolderKind kind) const {
    // A stored folder that has since been removed or replaced by a file is ignored, and the dialog
    // keeps Qt's default starting folder.
    const std::string& folder = LastFolder(kind);
    if (!folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir())
        dialog.setDirectory(QString::fromStdString(folder));
}

void QtDialogs::Remember(FolderKind kind, const QStringList& chosen) {
    // The folder containing the first chosen file is stored, for example /home/u/pics for
    // /home/u/pics/a.png.
    if (!chosen.isEmpty()) SetLastFolder(kind, QFileInfo(chosen.front()).absolutePath().toStdString());
}

std::vector<std::string> QtDialogs::OpenPictures(QWidget* owner, FolderKind kind) {
    // Only the Pictures kind also offers video clips; every other kind gets the picture filters
    // alone.
    PictureFileDialog dialog(owner, kind == FolderKind::Pictures ? kPictureFilters + QStringList{kVideoFilter}
                                                                 : kPictureFilters);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    StartIn(dialog, kind);
    // A cancelled dialog returns an empty list; otherwise the list holds every selected file in
    // the dialog's order.
    if (dialog.exec() != QDialog::Accepted) return {};
    Remember(kind, dialog.selectedFiles());
    std::vector<std::string> files;
    for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
    return files;
}

std::optional<std::string> QtDialogs::OpenGif(QWidget* owner) {
    PictureFileDialog dialog(owner, kGifFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The suffix is added when the typed name has none.
    dialog.setDefaultSuffix("gif");
    StartIn(dialog, FolderKind::Gif);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    Remember(FolderKind::Gif, dialog.selectedFiles());
    return First(dialog.selectedFiles());
}

std::optional<std::string> QtDialogs::SaveGif(QWidget* owner) {
    PictureFileDialog dialog(owner, kGifFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix("gif");
    // Saving remembers its folder under Output, separately from the Gif folder used for opening.
    StartIn(dialog, FolderKind::Output);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    Remember(FolderKind::Output, dialog.selectedFiles());
    return First(dialog.selectedFiles());
}

bool QtDialogs::AskYesNo(QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    // No is the default button, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::BrowseFolder(QWidget* owner, const QString& prompt) {
    // A cancelled folder dialog returns an empty string, which becomes no value.
    const QString folder = QFileDialog::getExistingDirectory(owner, prompt);
    if (folder.isEmpty()) return std::nullopt;
    std::string path = folder.toStdString();
    // The returned folder always ends in a slash, for example /home/u/out becomes /home/u/out/.
    if (!path.ends_with('/')) path += '/';
    return path;
}

std::optional<TFont> QtDialogs::PickFont(QWidget* owner, const TFont& current) {
    FontPicker picker(owner, current);
    if (picker.exec() != QDialog::Accepted) return std::nullopt;
    return picker.Chosen(current);
}

void QtDialogs::ShowMessage(QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void QtDialogs::ShowError(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, owner);
    box.exec();
}

void QtDialogs::ShowAbout(QWidget* owner) {
    Tf_about about(owner);
    about.exec();
}

bool QtDialogs::DesktopHasFileManager() {
    // The desktop's opener asks the same question before it opens a folder.
    QProcess query;
    query.start("xdg-mime", {"query", "default", "inode/directory"});
    // Each step waits at most 2000 ms. If xdg-mime is missing or slow, the answer is no file
    // manager.
    if (!query.waitForStarted(2000) || !query.waitForFinished(2000)) return false;
    // True only on a normal exit with code 0 and some non-blank output naming a handler.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

void QtDialogs::OfferResult(QWidget* owner, const std::string& gifPath) {
    const QString path = QString::fromStdString(gifPath);
    // The player is parented to owner and deletes itself on close. show() leaves it non-modal, so
    // this function returns at once.
    auto* player = new QDialog(owner);
    player->setAttribute(Qt::WA_DeleteOnClose);
    player->setObjectName("Player");
    player->setWindowTitle(QFileInfo(path).fileName());
    auto* preview = new PicturePreview(kPlayerSide, true, player);
    preview->setObjectName("preview");
    preview->setFixedSize(kPlayerSide, kPlayerSide);
    auto* open = new QPushButton("打开所在文件夹", player);
    auto* close = new QPushButton("关闭", player);
    QObject::connect(open, &QPushButton::clicked, player, [this, player, path] {
        const QString folder = QFileInfo(path).absolutePath();
        // FileManagerAvailable may be empty, so it is checked before it is called. If the check
        // fails or openUrl fails, the message below appears instead.
        if (FileManagerAvailable && FileManagerAvailable() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            return;
        // Without a file manager the folder opens nowhere; the user at least learns where to look.
        auto* box = new QMessageBox(QMessageBox::Information, kWindowCaption,
                                    "没有找到可以打开文件夹的文件管理器。\n文件保存在:" + folder, QMessageBox::Ok, player);
        // The box is opened without blocking and deletes itself. Its text can be selected, so the
        // folder path can be copied.
        box->setObjectName("NoFileManager");
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // The result goes on the clipboard as the GIF stream and a picture of its first frame.
    auto* copy = new QAction("复制", player);
    copy->setObjectName("copy");
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works anywhere in the player window, not only when the preview has focus.
    copy->setShortcutContext(Qt::WindowShortcut);
    // The file is loaded again on every copy, so the clipboard gets what is on disk at that
    // moment.
    QObject::connect(copy, &QAction::triggered, player, [this, player, gifPath] {
        RunCommand(*this, player, [&gifPath] {
            TGIFImage document;
            document.LoadFromFile(gifPath);
            CopyToClipboard(document);
        });
    });
    player->addAction(copy);
    // The copy action also appears in the player's right-click menu.
    player->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(close, &QPushButton::clicked, player, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(player);
    layout->addWidget(preview);
    layout->addLayout(buttons);
    player->show();
    preview->ShowFile(path);
}
