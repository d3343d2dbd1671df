#pragma once
// A single-line edit with a small button at its right end; a double click on the text runs the
// button too.

#include <QLineEdit>

class QToolButton;

class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr);

    QToolButton* Button() const { return m_Button; }

signals:
    void ButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QToolButton* m_Button;
};
