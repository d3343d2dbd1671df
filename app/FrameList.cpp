// The frame list: adding, removing, moving and clearing entries, and their delays.

#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>

#include <vector>

#include "app/Dialogs.h"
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

void TForm1::btn3Click() {
    const std::vector<std::string> files = m_Dialogs.OpenPictures(this);
    if (files.empty()) return;
    for (const std::string& file : files) BitmapListBox->addItem(QString::fromStdString(file));
    ShowEntryCount();
}

void TForm1::btn4Click() {
    {
        const QSignalBlocker quiet(BitmapListBox);
        // The selection is taken before any row goes: taking a row out makes its neighbour current,
        // and the view selects it, so a walk that looks at the selection as it goes would take that
        // one too, and so on through the list.
        std::vector<int> chosen;
        for (int row = BitmapListBox->count() - 1; row >= 0; --row)
            if (BitmapListBox->item(row)->isSelected()) chosen.push_back(row);
        for (const int row : chosen) delete BitmapListBox->takeItem(row);
        // The removed entry's neighbour is not chosen in its place.
        BitmapListBox->setCurrentRow(-1);
        BitmapListBox->clearSelection();
    }
    ShowEntryCount();
}

void TForm1::btn5Click() {
    const int row = SelectedRow();
    if (BitmapListBox->count() == 0 || row <= 0) return;
    const QSignalBlocker quiet(BitmapListBox);
    BitmapListBox->insertItem(row - 1, BitmapListBox->takeItem(row));
    SelectRow(row - 1);
}

void TForm1::btn6Click() {
    const int row = SelectedRow();
    if (row < 0 || row >= BitmapListBox->count() - 1) return;
    const QSignalBlocker quiet(BitmapListBox);
    BitmapListBox->insertItem(row + 1, BitmapListBox->takeItem(row));
    SelectRow(row + 1);
}

void TForm1::btn1Click() {
    {
        const QSignalBlocker quiet(BitmapListBox);
        BitmapListBox->clear();
    }
    ShowEntryCount();
}

void TForm1::s1Click() {
    const int row = SelectedRow();
    if (row < 0) return;
    const ParsedFrameEntry entry = ParseFrameEntry(row);
    // The delay as the box shows it, not as it clamps it.
    BitmapListBox->item(row)->setText(QString::fromStdString(entry.Path) + "," + SpinEdit1->text());
}

void TForm1::N7Click() {
    const int row = SelectedRow();
    if (row < 0) return;
    BitmapListBox->item(row)->setText(QString::fromStdString(ParseFrameEntry(row).Path));
}
