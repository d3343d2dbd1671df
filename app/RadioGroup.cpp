/*
 * Builds a captioned box of radio buttons held in an exclusive QButtonGroup, where each button's
 * id is its item index. This makes the checked id the item index, and -1 means nothing is checked.
 * Buttons fill each row left to right: with 5 items in 2 columns, item 4 sits at row 2, column 0.
 */
#include "app/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), m_Buttons(new QButtonGroup(this)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    // A column count below 1 becomes 1, which also keeps the division and remainder below from
    // dividing by zero.
    columns = std::max(1, columns);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_Buttons->addButton(button, i);
        layout->addWidget(button, i / columns, i % columns);
    }
    // idClicked fires only on clicks, so SetItemIndex does not emit Clicked.
    connect(m_Buttons, &QButtonGroup::idClicked, this, &RadioGroup::Clicked);
}

int RadioGroup::Count() const { return static_cast<int>(m_Buttons->buttons().size()); }

int RadioGroup::ItemIndex() const { return m_Buttons->checkedId(); }

void RadioGroup::SetItemIndex(int index) {
    // With 3 items, 7 becomes 2 and -5 becomes -1. With no items, every index becomes -1.
    index = std::clamp(index, -1, Count() - 1);
    if (index < 0) {
        // An exclusive group never unchecks its last button by itself.
        if (QAbstractButton* checked = m_Buttons->checkedButton()) {
            // Exclusivity is switched off only long enough to uncheck the button, then restored.
            m_Buttons->setExclusive(false);
            checked->setChecked(false);
            m_Buttons->setExclusive(true);
        }
        return;
    }
    m_Buttons->button(index)->setChecked(true);
}
