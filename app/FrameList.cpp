// The frame list: adding, removing, moving and clearing entries, and their delays.

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QTabWidget>
#include <QSignalBlocker>
#include <QSpinBox>

#include <vector>

#include "app/Dialogs.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"

ParsedFrameEntry TForm1::ParseFrameEntry(int index) const {
    if (index == -1) return {std::string(), SpinEdit1->value()};
    return ::ParseFrameEntry(BitmapListBox->item(index)->text().toStdString(), SpinEdit1->value());
}

// The entry the single-entry commands act on: the current one when it is selected, otherwise the
// topmost selected one.
int TForm1::SelectedRow() const {
    const QListWidgetItem* current = BitmapListBox->currentItem();
    if (current != nullptr && current->isSelected()) return BitmapListBox->row(current);
    for (int row = 0; row < BitmapListBox->count(); ++row)
        if (BitmapListBox->item(row)->isSelected()) return row;
    return -1;
}

void TForm1::SelectRow(int row) {
    const QSignalBlocker quiet(BitmapListBox);
    BitmapListBox->setCurrentRow(row);
}

void TForm1::ShowEntryCount() { SetStatusText(QString("共%1张图片").arg(BitmapListBox->count())); }

namespace {

// The kinds the open dialog offers, pictures and clips, by extension.
bool IsOfferedPictureKind(const QString& path) {
    static const QStringList kinds = {"bmp", "ico", "wmf", "emf", "png", "tif", "tiff", "jpg", "jpeg", "gif",
                                      "mp4", "m4v", "mov", "mkv", "webm", "avi", "wmv", "flv", "mpg", "mpeg", "ogv", "ts"};
    return kinds.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

// Why a dropped file cannot be a frame, or nothing when it can.
QString RefusalOf(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists()) return file.isSymLink() ? "链接的目标不存在" : "文件不存在";
    if (file.isDir()) return "是文件夹";
    if (!IsOfferedPictureKind(path)) return "不是支持的图片类型";
    if (!file.isFile()) return "不是普通文件";
    if (file.size() == 0) return "是空文件";
    return {};
}

constexpr int kNamedRefusals = 10;
constexpr const char* kRefusedCaption = "提示";

}  // namespace

void TForm1::AddDroppedPictures(const std::vector<std::string>& paths) {
    QStringList accepted;
    QStringList refused;
    int refusedCount = 0;
    for (const std::string& path : paths) {
        const QString name = QString::fromStdString(path);
        const QString refusal = RefusalOf(name);
        if (refusal.isEmpty()) {
            accepted << name;
        } else if (++refusedCount <= kNamedRefusals) {
            refused << QString("%1 (%2)").arg(name, refusal);
        }
    }
    if (!accepted.isEmpty()) {
        // One insertion for the lot: ten thousand files take a moment, not one repaint each.
        BitmapListBox->addItems(accepted);
        ShowEntryCount();
    }
    if (refusedCount == 0) return;
    QString text = QString("以下%1个文件未添加:\n").arg(refusedCount) + refused.join('\n');
    if (refusedCount > kNamedRefusals) text += QString("\n……等%1个文件").arg(refusedCount);
    m_Dialogs.ShowMessage(this, text, kRefusedCaption);
}

void TForm1::OpenFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (PageControl1->currentWidget() == SplitPage) {
        for (const std::string& path : paths) {
            if (QFileInfo(QString::fromStdString(path)).suffix().compare("gif", Qt::CaseInsensitive) == 0) {
                Edit6->setText(QString::fromStdString(path));
                return;
            }
        }
    }
    AddDroppedPictures(paths);
}

void TForm1::ReceiveFiles(std::vector<std::string> paths) { QueueFiles(std::move(paths), false); }

void TForm1::QueueFiles(std::vector<std::string> paths, bool toList) {
    if (!m_PendingFiles.empty() && m_PendingFiles.back().ToList == toList) {
        std::vector<std::string>& waiting = m_PendingFiles.back().Paths;
        waiting.insert(waiting.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    } else {
        m_PendingFiles.push_back({std::move(paths), toList});
    }
    TakePendingFiles();
}

void TForm1::TakePendingFiles() {
    // A message shown for refused files runs the event loop: files arriving meanwhile wait for
    // this loop instead of stacking a message of their own on top of it.
    if (m_Running || m_TakingFiles) return;
    m_TakingFiles = true;
    while (!m_PendingFiles.empty() && !m_Running) {
        const PendingFiles batch = std::move(m_PendingFiles.front());
        m_PendingFiles.erase(m_PendingFiles.begin());
        RunCommand(m_Dialogs, this, [this, &batch] {
            if (batch.ToList) AddDroppedPictures(batch.Paths);
            else OpenFiles(batch.Paths);
        });
    }
    m_TakingFiles = false;
}

void TForm1::PasteFiles() {
    if (m_Running) return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::vector<std::string> paths;
    if (data != nullptr && data->hasUrls())
        for (const QUrl& url : data->urls())
            paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
    if (paths.empty()) {
        m_Dialogs.ShowMessage(this, "剪贴板中没有文件。", kRefusedCaption);
        return;
    }
    QueueFiles(std::move(paths), true);
}

void TForm1::btn3Click() {
    if (m_Running) return;
    const std::vector<std::string> files = m_Dialogs.OpenPictures(this, FolderKind::Pictures);
    if (files.empty()) return;
    for (const std::string& file : files) BitmapListBox->addItem(QString::fromStdString(file));
    ShowEntryCount();
}

void TForm1::btn4Click() {
    if (m_Running) return;
    {
        const QSignalBlocker quiet(BitmapListBox);
        // The selection is taken before any row goes: taking a row out makes its neighbour current,
        // and the view selects it, so a walk that looks at the selection as it goes would take that
        // one too, and so on through the list.
        std::vector<int> chosen;
        for (int row = BitmapListBox->count() - 1; row >= 0; --row)
            if (BitmapListBox->item(row)->isSelected()) chosen.push_back(row);
        for (const int row : chosen) {
            QListWidgetItem* item = BitmapListBox->takeItem(row);
            if (item == m_PreviewItem) ClearPreview();
            delete item;
        }
        // The removed entry's neighbour is not chosen in its place.
        BitmapListBox->setCurrentRow(-1);
        BitmapListBox->clearSelection();
    }
    ShowEntryCount();
}

void TForm1::btn5Click() {
    if (m_Running) return;
    MoveSelectedRows(-1);
}

void TForm1::btn6Click() {
    if (m_Running) return;
    MoveSelectedRows(1);
}

void TForm1::MoveSelectedRows(int step) {
    const int count = BitmapListBox->count();
    std::vector<bool> chosen(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) chosen[static_cast<size_t>(row)] = BitmapListBox->item(row)->isSelected();
    QListWidgetItem* current = BitmapListBox->currentItem();
    if (current != nullptr && !current->isSelected()) current = nullptr;
    const QSignalBlocker quiet(BitmapListBox);
    // Each chosen row passes the unchosen one beside it; a block at the end it moves towards stays.
    std::vector<QListWidgetItem*> moved;
    const int first = step < 0 ? 1 : count - 2;
    for (int row = first; row >= 0 && row < count; row -= step) {
        const int other = row + step;
        if (!chosen[static_cast<size_t>(row)] || chosen[static_cast<size_t>(other)]) continue;
        QListWidgetItem* item = BitmapListBox->takeItem(row);
        BitmapListBox->insertItem(other, item);
        chosen[static_cast<size_t>(other)] = true;
        chosen[static_cast<size_t>(row)] = false;
    }
    BitmapListBox->clearSelection();
    for (int row = 0; row < count; ++row)
        if (chosen[static_cast<size_t>(row)]) BitmapListBox->item(row)->setSelected(true);
    if (current != nullptr)
        BitmapListBox->setCurrentItem(current, QItemSelectionModel::Current);
}

void TForm1::btn1Click() {
    if (m_Running) return;
    {
        const QSignalBlocker quiet(BitmapListBox);
        BitmapListBox->clear();
    }
    ClearPreview();
    ShowEntryCount();
}

void TForm1::s1Click() {
    if (m_Running) return;
    // Every selected row, with the delay as the box shows it, not as it clamps it. All are read
    // first: a row whose own delay cannot be read fails the command before any row changes.
    std::vector<std::pair<int, std::string>> chosen;
    for (int row = 0; row < BitmapListBox->count(); ++row)
        if (BitmapListBox->item(row)->isSelected()) chosen.emplace_back(row, ParseFrameEntry(row).Path);
    for (const auto& [row, path] : chosen)
        BitmapListBox->item(row)->setText(QString::fromStdString(path) + "," + SpinEdit1->text());
}

void TForm1::N7Click() {
    if (m_Running) return;
    std::vector<std::pair<int, std::string>> chosen;
    for (int row = 0; row < BitmapListBox->count(); ++row)
        if (BitmapListBox->item(row)->isSelected()) chosen.emplace_back(row, ParseFrameEntry(row).Path);
    for (const auto& [row, path] : chosen) BitmapListBox->item(row)->setText(QString::fromStdString(path));
}
