/*
 * Builds a fixed-size about dialog from children placed at absolute pixel positions: the drawn
 * icon, the product line in a large red face, a bold centred version label, the word-wrapped
 * disclaimer, a sunken rule, the project line and a close button. The version label is created
 * empty. Each showEvent fills it through FormShow, which finds the label by its object name.
 */
#include "app/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/Appearance.h"
#include "app/AppTexts.h"

namespace {

constexpr const char* kDisclaimer =
    "免责声明:你必须同意下面的说明才能使用本软件，如果不同意，请立即删除，"
    "如果您使用本软件，则表明您已接受了本声明。"
    "使用本软件的任何风险或后果由用户自负，"
    "本人不对使用这个软件造成的任何后果负责。";

// The parent takes ownership of the label. The object name is what findChild and the settings walk
// look it up by, and the geometry is in the parent's pixels.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

}  // namespace

Tf_about::Tf_about(QWidget* parent) : QDialog(parent) {
    setObjectName("f_about");
    setWindowTitle("关于......");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The children's rectangles below are laid out for exactly this size. For example, 12 + 393 =
    // 405 leaves the same 12-pixel margin on the right as on the left.
    setFixedSize(417, 232);

    QLabel* logo = AddLabel(this, "Image1", {}, {12, 10, 64, 64});
    logo->setPixmap(AppIcon().pixmap(64, 64));

    QLabel* product = AddLabel(this, "Label1", kAboutProductLine, {88, 12, 317, 30});
    QFont productFont("隶书");
    productFont.setPixelSize(21);
    product->setFont(productFont);
    product->setStyleSheet("color: red;");

    // Left empty here; FormShow sets the text every time the dialog is shown.
    QLabel* version = AddLabel(this, "lbl_version", {}, {88, 46, 317, 20});
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    version->setAlignment(Qt::AlignCenter);

    QLabel* disclaimer = AddLabel(this, "Label2", kDisclaimer, {12, 80, 393, 70});
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* rule = new QFrame(this);
    rule->setObjectName("Bevel1");
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(12, 156, 393, 4);

    AddLabel(this, "Label3", kProjectLine, {12, 164, 393, 20})->setAlignment(Qt::AlignCenter);

    auto* close = new QPushButton("退出", this);
    close->setObjectName("BitBtn1");
    close->setGeometry(166, 194, 85, 28);
    // accept closes the dialog, so a modal exec returns QDialog::Accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void Tf_about::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Depends on the object name "lbl_version" set in the constructor; renaming either one makes
// findChild return nothing.
void Tf_about::FormShow() { findChild<QLabel*>("lbl_version")->setText(kAboutVersionLine); }
