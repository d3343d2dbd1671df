// The commands that run the picture pipeline: convert, split, and the preview with its zoom.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/ZoomView.h"
#include "app/runs/ConvertRun.h"
#include "app/runs/SplitRun.h"
#include "platform/Exceptions.h"
#include "toolkit/Picture.h"
#include "toolkit/QtBridge.h"
#include "toolkit/Settings.h"

namespace {

constexpr const char* kSizeLabel = "图像大小:";

// Disables a button while a run lasts, and marks the window busy.
class RunScope {
public:
    RunScope(QPushButton* button, bool& running) : m_Button(button), m_Running(running) {
        m_Button->setEnabled(false);
        m_Running = true;
    }
    ~RunScope() {
        m_Button->setEnabled(true);
        m_Running = false;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    QPushButton* m_Button;
    bool& m_Running;
};

}  // namespace

void TForm1::ProcessMessages() {
    QCoreApplication::processEvents();
    if (m_CloseRequested) Abort();
}

void TForm1::btn2Click() {
    if (BitmapListBox->count() == 0 || m_Running) return;
    const std::optional<std::string> output = m_Dialogs.SaveGif(this);
    if (!output) return;
    std::vector<FrameEntry> entries;
    for (int row = 0; row < BitmapListBox->count(); ++row)
        entries.push_back(BitmapListBox->item(row)->text().toStdString());
    {
        const RunScope scope(btn2, m_Running);
        const ConvertHooks hooks{
            .ReadOptions = [this] { return ReadFrameOptions(); },
            .SetStatus = [this](const std::string& text) { SetStatusText(QString::fromStdString(text)); },
            .ProcessMessages = [this] { ProcessMessages(); },
        };
        ConvertList(entries, *output, hooks, ReadColourOptions());
    }
    SetStatusText(QString::fromStdString(ConvertDoneStatusText(*output)));
    m_Dialogs.ShowMessage(this, kConvertDoneMessage, kConvertDoneCaption);
    m_Dialogs.OfferResult(this, *output);
}

void TForm1::BitBtn5Click() {
    if (const std::optional<std::string> path = m_Dialogs.OpenGif(this)) Edit6->setText(QString::fromStdString(*path));
}

void TForm1::BitBtn6Click() {
    if (const std::optional<std::string> folder = m_Dialogs.BrowseFolder(this, "请选择输出目录"))
        Edit5->setText(QString::fromStdString(*folder));
}

void TForm1::Button6Click() {
    if (m_Running) return;
    SplitOptions options;
    options.GifPath = Edit6->text().toStdString();
    options.Folder = Edit5->text().toStdString();
    if (RadioButton3->isChecked())
        options.Format = SplitFormat::Bmp;
    else if (RadioButton4->isChecked())
        options.Format = SplitFormat::Jpeg;
    else if (RadioButton1->isChecked())
        options.Format = SplitFormat::Png;
    else
        return;
    options.AsStored = CheckBox1->isChecked();
    options.Composed = ComposedBox->isChecked();
    options.WhiteTransparent = CheckBox3->isChecked();
    const SplitHooks hooks{
        .ShowStatus = [this](const std::string& text) { SetStatusText(QString::fromStdString(text)); },
        .ProcessMessages = [this] { ProcessMessages(); },
        .ShowCompletion = [this](const std::string& text, const std::string& caption) {
            m_Dialogs.ShowMessage(this, QString::fromStdString(text), QString::fromStdString(caption));
        },
    };
    const RunScope scope(Button6, m_Running);
    RunSplitCommand(options, hooks);
}

void TForm1::BitmapListBoxClick() {
    ImageEnView1->Clear();
    lbl1->setText(kSizeLabel);
    Label1->clear();
    if (BitmapListBox->count() == 0) return;
    if (SelectedRow() < 0) SelectRow(0);
    const int row = SelectedRow();

    const FrameOptions options = ReadFrameOptions();
    const PictureSize first = ProbePictureSize(ParseFrameEntry(0).Path);
    const TargetSize target =
        ComputeTargetSize(first.Width, first.Height, options.SizeMode, options.CustomWidth, options.CustomHeight);
    const std::string path = ParseFrameEntry(row).Path;
    const PictureSize own = ProbePictureSize(path);
    QCoreApplication::processEvents();

    TBitmap work;
    const FrameOptions now = ReadFrameOptions();
    PrepareFrame(path, target.TargetWidth, target.TargetHeight, work, now);
    ShowChosenColours(work, ReadColourOptions(), now.TransparencyMode);
    ImageEnView1->SetImage(ImageFromBitmap(work));
    ImageEnView1->FitPage();
    UpdateZoomLabel();
    lbl1->setText(QString("%1%2*%3").arg(kSizeLabel).arg(own.Width).arg(own.Height));
}

void TForm1::UpdateZoomLabel() {
    Label1->setText(QString::fromStdString(::FormatGeneral15(ImageEnView1->Zoom())) + "%");
}

void TForm1::N1Click() {
    ImageEnView1->SetZoom(100);
    UpdateZoomLabel();
}

void TForm1::N2Click() {
    ImageEnView1->FitPage();
    UpdateZoomLabel();
}

void TForm1::N3Click() {
    ImageEnView1->FitWidth();
    UpdateZoomLabel();
}

void TForm1::N4Click() {
    ImageEnView1->FitHeight();
    UpdateZoomLabel();
}

void TForm1::N5Click() {
    if (ImageEnView1->Zoom() < 500) ImageEnView1->SetZoom(ImageEnView1->Zoom() + 5);
    UpdateZoomLabel();
}

void TForm1::N6Click() {
    if (ImageEnView1->Zoom() > 10) ImageEnView1->SetZoom(ImageEnView1->Zoom() - 5);
    UpdateZoomLabel();
}

void TForm1::ImageEnView1ZoomIn() { UpdateZoomLabel(); }
