// pictamber: the window. One instance at a time; settings restored at show and saved at close.

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/AboutBox.h"
#include "app/Appearance.h"
#include "app/AppTexts.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/QtDialogs.h"
#include "app/SingleInstance.h"
#include "app/runs/OutputGuard.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Synchronize.h"
#include "toolkit/Settings.h"

namespace {

// Development aid for scripts/screenshot.sh: "--screenshot FILE" saves pictures of the window and
// its pages as FILE-<page>.png and ends the program.
const char* ScreenshotPrefix(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0) return argv[i + 1];
    return nullptr;
}

void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

void SaveScreen(QWidget& widget, const QString& file) {
    widget.activateWindow();
    Settle();
    widget.screen()->grabWindow(widget.winId()).save(file);
}

// A conversion of a few large pictures, pictured while its progress bar runs, and the frame list
// while files are dragged over it. The save dialog is answered and the boxes after it closed from
// a timer, as a person would.
void PictureRunAndDrop(TForm1& window, const QString& prefix) {
    QTemporaryDir folder;
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 45, 160, 230));
        const QString file = folder.filePath(QString("frame_%1.png").arg(i + 1));
        image.save(file);
        files.push_back(file.toStdString());
    }
    window.OpenFiles(files);

    auto* list = window.findChild<QListWidget*>("BitmapListBox");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files.front()))});
    QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    SaveScreen(window, prefix + "-drop.png");
    QDragLeaveEvent leave;
    QApplication::sendEvent(list->viewport(), &leave);

    auto* bar = window.findChild<QProgressBar*>("RunProgress");
    bool pictured = false;
    const QMetaObject::Connection shot = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (pictured || value < 5) return;
        pictured = true;
        SaveScreen(window, prefix + "-progress.png");
    });
    QTimer answer;
    answer.setInterval(300);
    QObject::connect(&answer, &QTimer::timeout, [&folder] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (!shown->isVisible()) continue;
            if (auto* dialog = qobject_cast<QFileDialog*>(shown)) {
                dialog->setDirectory(folder.path());
                if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText("out.gif");
                static_cast<QDialog*>(dialog)->accept();  // the file dialog checks the name it was given
            } else if (auto* box = qobject_cast<QMessageBox*>(shown)) {
                box->accept();
            }
        }
    });
    answer.start();
    window.RunCurrentTab();
    answer.stop();
    QObject::disconnect(shot);
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible()) other->close();
}

void TakeScreenshots(TForm1& window, const QString& prefix) {
    PictureRunAndDrop(window, prefix);
    auto* pages = window.findChild<QTabWidget*>("PageControl1");
    auto* settings = window.findChild<QTabWidget*>("pgc1");
    for (int page = 0; page < settings->count(); ++page) {
        settings->setCurrentIndex(page);
        SaveScreen(window, QString("%1-convert-%2.png").arg(prefix).arg(page));
    }
    settings->setCurrentIndex(0);
    for (int page = 1; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        SaveScreen(window, QString("%1-page-%2.png").arg(prefix).arg(page));
    }
    pages->setCurrentIndex(0);
    for (const char* name : {"PopupMenu1", "PopupMenu2"}) {
        auto* menu = window.findChild<QMenu*>(name);
        menu->popup(window.mapToGlobal(QPoint(300, 200)));
        Settle();
        menu->grab().save(QString("%1-%2.png").arg(prefix, name));
        menu->hide();
    }
    // The dialogs are modal: each is pictured and closed from the event loop they run.
    const auto pictureModal = [&prefix](const char* name) {
        QTimer::singleShot(800, [prefix, name] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                SaveScreen(*dialog, QString("%1-%2.png").arg(prefix, name));
                dialog->close();
            }
        });
    };
    QtDialogs dialogs;
    // The messages a user meets when something stands in the way.
    pictureModal("error");
    dialogs.ShowError(&window, ErrorBoxText(std::string(kOutputIsInputText) + "/home/user/frames/a.gif"));
    const QString result = QDir::temp().filePath("pictamber-screenshot.gif");
    if (QFile::exists(result)) QFile::remove(result);
    {
        TBitmap frame(160, 120, TPixelFormat::Bit24);
        TCanvas(frame).FillRect({0, 0, 160, 120}, MakeColor(0, 128, 128));
        TGIFImage document;
        document.AddFrame(frame);
        document.SaveToFile(result.toStdString());
    }
    dialogs.FileManagerAvailable = [] { return false; };
    dialogs.OfferResult(&window, result.toStdString());
    if (auto* player = window.findChild<QDialog*>("Player")) {
        Settle();
        SaveScreen(*player, prefix + "-player.png");
        for (QPushButton* button : player->findChildren<QPushButton*>())
            if (button->text() == "打开所在文件夹") button->click();
        if (auto* box = player->findChild<QMessageBox*>("NoFileManager")) {
            Settle();
            SaveScreen(*box, prefix + "-no-file-manager.png");
        }
        player->close();
    }
    pictureModal("font");
    dialogs.PickFont(&window, window.TextMarkFont());
    pictureModal("open");
    dialogs.OpenPictures(&window, FolderKind::Pictures);
    Tf_about about(&window);
    about.show();
    SaveScreen(about, prefix + "-about.png");
    about.close();
    window.close();
}

// The files named on the command line, as absolute paths; the screenshot option is not one.
std::vector<std::string> FileArguments(const QStringList& arguments) {
    std::vector<std::string> files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--screenshot") {
            ++i;
            continue;
        }
        files.push_back(QFileInfo(arguments[i]).absoluteFilePath().toStdString());
    }
    return files;
}

// Brings the window to the front, out of the task bar when it was minimised.
void BringForward(QWidget& window) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
    // Without a folder of the user's own there is no lock to share: this window runs on its own.
    const std::filesystem::path runtimeFolder = SingleInstanceFolder().value_or(std::filesystem::path());
    const std::string socketPath = HandOverSocketPath(runtimeFolder, kSingleInstanceName);
    const SingleInstanceLock lock(runtimeFolder, kSingleInstanceName);
    if (!lock.Acquired()) {
        // The running window takes the files; a start whose files did not arrive says so.
        std::vector<std::string> files;
        {
            const QCoreApplication core(argc, argv);
            files = FileArguments(QCoreApplication::arguments());
            if (HandOverFiles(socketPath, files)) return 0;
        }
        std::cerr << "pictamber: the running window did not take " << files.size() << " file(s)\n";
        QApplication application(argc, argv);
        InstallChineseTranslations();
        QMessageBox::warning(nullptr, kWindowCaption,
                             files.empty() ? QString("Pictamber 已在运行,但没有回应。")
                                           : QString("Pictamber 已在运行,但没有回应,%1个文件未能交给它。").arg(files.size()));
        return 1;
    }

    QApplication application(argc, argv);
    InstallChineseTranslations();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setFont(InterfaceFont());
    QApplication::setWindowIcon(AppIcon());
    QApplication::setDesktopFileName("pictamber");
    // Work of the animation painters reaches this thread through a queued call.
    SetWakeMainThread([] { QMetaObject::invokeMethod(qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection); });

    const TToolkitSession session(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath().toStdString());
    const TGIFCodec codec;
    QtDialogs dialogs;
    TForm1 window(dialogs, ResolveSettingsPath(kSettingsFileName));
    window.show();
    std::optional<HandOverServer> handOver;
    if (!runtimeFolder.empty())
        handOver.emplace(socketPath, [&window](const std::vector<std::string>& files) {
            window.ReceiveFiles(files);
            BringForward(window);
        });
    window.OpenFiles(FileArguments(QApplication::arguments()));
    if (const char* prefix = ScreenshotPrefix(argc, argv)) {
        QTimer::singleShot(500, &window, [&window, prefix] { TakeScreenshots(window, prefix); });
    }
    const int status = QApplication::exec();
    SetWakeMainThread(nullptr);
    return status;
}
