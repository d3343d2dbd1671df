#pragma once
// A captioned group of radio buttons laid out in columns, row by row, with one item index.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    int Count() const;
    // -1 when no item is chosen.
    int ItemIndex() const;
    // Indices below -1 or beyond the items are clamped to them; -1 chooses none.
    void SetItemIndex(int index);

signals:
    // The user chose an item.
    void Clicked();

private:
    QButtonGroup* m_Buttons;
};
