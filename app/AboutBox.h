#pragma once
// Tf_about: the product, its version, the disclaimer and the project line.

#include <QDialog>

class Tf_about : public QDialog {
    Q_OBJECT
public:
    explicit Tf_about(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
};
