/*
 * A line edit whose child tool button stays square at its right edge. Each resize sets the
 * button's side to height - 4 and reserves a right text margin so typed text never runs under it.
 * Both a click on the button and a left double click on the text emit ButtonClicked.
 */
#include "app/ButtonEdit.h"

#include <QMouseEvent>
#include <QToolButton>

ButtonEdit::ButtonEdit(QWidget* parent) : QLineEdit(parent), m_Button(new QToolButton(this)) {
    m_Button->setText("...");
    m_Button->setCursor(Qt::ArrowCursor);
    m_Button->setFocusPolicy(Qt::NoFocus);
    connect(m_Button, &QToolButton::clicked, this, &ButtonEdit::ButtonClicked);
}

void ButtonEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int side = height() - 4;
    m_Button->setGeometry(width() - side - 2, 2, side, side);
    setTextMargins(0, 0, side + 2, 0);
}

void ButtonEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit ButtonClicked();
}
