// The commands that run the picture pipeline: convert, split, and the preview with its zoom.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/Dialogs.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/ZoomView.h"
#include "app/runs/ConvertRun.h"
#include "app/runs/OutputGuard.h"
#include "app/runs/SplitRun.h"
#include "platform/Exceptions.h"
#include "platform/Interruption.h"
#include "toolkit/FramePrep.h"
#include "toolkit/Picture.h"
#include "toolkit/QtBridge.h"
#include "toolkit/Settings.h"

namespace {

constexpr const char* kSizeLabel = "图像大小:";
constexpr const char* kEmptyListText = "列表中没有图片,请先添加图片!";
constexpr const char* kEmptyListCaption = "提示";
constexpr const char* kConvertFailedText = "生成失败,";
constexpr const char* kSplitFailedText = "分解失败,";
constexpr const char* kSplitCancelledText = "分解已取消";

// The window whose run is going on, for long loads that ask whether it was cancelled (platform's
// interruption check): on the window's thread they let its messages run every so often, so that
// Cancel is seen at all; on the workers' threads they read whether it was.
std::atomic<TForm1*> g_RunningForm{nullptr};
// Shared between threads, so it is atomic: the window's thread sets it on cancel or close, and
// CheckRunInterrupted reads it on any thread.
std::atomic<bool> g_RunCancelled{false};
// Keeps the window responsive during long loads without running its event loop on every check.
constexpr auto kMessagesEvery = std::chrono::milliseconds(50);

}  // namespace

// Runs pending events; if they brought a close or cancel request, it marks the run cancelled and
// calls Abort.
void TForm1::ProcessMessages() {
    QCoreApplication::processEvents();
    if (m_CloseRequested || m_CancelRequested) {
        g_RunCancelled = true;
        Abort();
    }
}

// Installed as the platform's interruption check only while a run is going on. On the window's
// thread it runs events at most once per 50 ms; on any thread it aborts once the run is marked
// cancelled.
void TForm1::CheckRunInterrupted() {
    TForm1* form = g_RunningForm.load();
    if (form && QThread::currentThread() == form->thread()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - form->m_MessagesRunAt >= kMessagesEvery) {
            form->m_MessagesRunAt = now;
            form->ProcessMessages();
        }
    }
    if (g_RunCancelled) Abort();
}

void TForm1::CancelRun() {
    // Outside a run there is nothing to cancel, so no flag is left set for the next run.
    if (!m_Running) return;
    m_CancelRequested = true;
    g_RunCancelled = true;
}

void TForm1::RunCurrentTab() {
    // The two tests are separate, so at most one command runs for whichever tab is current.
    if (PageControl1->currentIndex() == 0) Run(&TForm1::btn2Click);
    if (PageControl1->currentWidget() == SplitPage) Run(&TForm1::Button6Click);
}

void TForm1::ShowProgress(int done, int total) {
    // A maximum of at least 1 keeps the bar from becoming a busy indicator; for example, done 7 of
    // total 5 shows 5 of 5, and total 0 shows a bar of maximum 1.
    RunProgress->setMaximum(std::max(total, 1));
    RunProgress->setValue(std::clamp(done, 0, std::max(total, 1)));
}

// Sets up the run state, the interruption check and a locked UI, then runs body through
// RunCommand. Returns whether it finished; a failure or cancel shows its text after failedText.
bool TForm1::RunWithProgress(QPushButton* start, const char* failedText, const std::function<void()>& body) {
    m_Running = true;
    m_CancelRequested = false;
    g_RunCancelled = false;
    g_RunningForm = this;
    InstallInterruptionCheck(&TForm1::CheckRunInterrupted);
    SetEditingEnabled(false);
    start->setEnabled(false);
    ShowProgress(0, 1);
    RunProgress->show();
    CancelButton->show();
    const bool done = RunCommand(
        m_Dialogs, this,
        [&] {
            // Restore's destructor runs when body returns or throws, so the UI and run flags are
            // always reset before RunCommand handles the outcome.
            struct Restore {
                TForm1& Form;
                QPushButton* Start;
                ~Restore() {
                    Form.RunProgress->hide();
                    Form.CancelButton->hide();
                    Start->setEnabled(true);
                    Form.SetEditingEnabled(true);
                    InstallInterruptionCheck(nullptr);
                    g_RunningForm = nullptr;
                    Form.m_Running = false;
                    Form.m_CancelRequested = false;
                    // Files that came during the run join the list once its results are shown.
                    QTimer::singleShot(0, &Form, [form = &Form] { form->TakePendingFiles(); });
                }
            } restore{*this, start};
            body();
        },
        // The last progress text would claim the run still goes on.
        [this, failedText](const QString& text) { SetStatusText(failedText + text); });
    return done;
}

// Disables the list buttons, the settings tabs and the split group as a whole.
void TForm1::SetEditingEnabled(bool enabled) {
    for (QWidget* editing : {static_cast<QWidget*>(pnl3), static_cast<QWidget*>(pgc1), static_cast<QWidget*>(GroupBox3)})
        editing->setEnabled(enabled);
    // The list still scrolls and shows its rows; only their order is fixed.
    BitmapListBox->setDragEnabled(enabled);
}

// Converts the whole list into one GIF, checking the output against the inputs before anything
// starts.
void TForm1::btn2Click() {
    if (m_Running) return;
    if (BitmapListBox->count() == 0) {
        m_Dialogs.ShowMessage(this, kEmptyListText, kEmptyListCaption);
        return;
    }
    const std::optional<std::string> output = m_Dialogs.SaveGif(this);
    if (!output) return;
    std::vector<FrameEntry> entries;
    // Each row's text is the entry itself, in the list's current order.
    for (int row = 0; row < BitmapListBox->count(); ++row)
        entries.push_back(BitmapListBox->item(row)->text().toStdString());
    // Said before the run starts, so that nothing of the picture is touched.
    const FrameOptions options = ReadFrameOptions();
    // The watermark picture counts as an input only when picture marking is on.
    CheckOutputIsNoInput(entries, *output, options.PictureMarkOn ? options.PictureMarkPath : std::string());
    const ColourOptions colours = ReadColourOptions();
    const SourceOptions sources = ReadSourceOptions();
    // Colour and source options are also read once here, before the run.
    const bool done = RunWithProgress(btn2, kConvertFailedText, [&] {
        const ConvertHooks hooks{
            // The run keeps the settings it started with.
            .ReadOptions = [&options] { return options; },
            .SetStatus = [this](const std::string& text) { SetStatusText(QString::fromStdString(text)); },
            .ProcessMessages = [this] { ProcessMessages(); },
            .Progress = [this](int doneSteps, int total) { ShowProgress(doneSteps, total); },
            .BeforeCommit = [this] { ProcessMessages(); },
        };
        ConvertList(entries, *output, hooks, colours, sources);
    });
    if (!done) {
        // Once the error box is closed, or at once after a cancel, the list's count again.
        if (!m_CloseRequested) ShowEntryCount();
        return;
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

// Splits one GIF into pictures; it returns silently when no format is chosen or either path is
// empty.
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
    if (options.GifPath.empty() || options.Folder.empty()) return;
    options.Folder = PrepareOutputFolder(options.Folder);
    // Pictures complete when the run stops: with one coder, every frame before the one under way.
    int kept = 0;
    const SplitHooks hooks{
        .ShowStatus = [this](const std::string& text) { SetStatusText(QString::fromStdString(text)); },
        .ProcessMessages = [this] { ProcessMessages(); },
        .ShowCompletion = [this](const std::string& text, const std::string& caption) {
            m_Dialogs.ShowMessage(this, QString::fromStdString(text), QString::fromStdString(caption));
        },
        .Progress =
            [this, &kept](int done, int total) {
                kept = done;
                ShowProgress(done, total);
            },
        .BeforeLog = {},
    };
    bool failed = false;
    const bool done = RunWithProgress(Button6, kSplitFailedText, [&] {
        // An abort is rethrown without setting failed; any other error marks failed, so only a
        // real cancel gets the cancelled status below.
        try {
            RunSplitCommand(options, hooks);
        } catch (const EAbort&) {
            throw;
        } catch (...) {
            failed = true;
            throw;
        }
    });
    // The last progress text would claim the split goes on.
    if (!done && !failed && !m_CloseRequested)
        SetStatusText(QString("%1,已保存%2张图片").arg(kSplitCancelledText).arg(kept));
}

// Forgets the previewed row and empties the pane and both labels.
void TForm1::ClearPreview() {
    m_PreviewItem = nullptr;
    ImageEnView1->Clear();
    lbl1->setText(kSizeLabel);
    Label1->clear();
}

// Previews the selected entry, or row 0 when none is selected, at the size the whole conversion
// would use.
void TForm1::BitmapListBoxClick() {
    ClearPreview();
    if (BitmapListBox->count() == 0) return;
    if (SelectedRow() < 0) SelectRow(0);
    const int row = SelectedRow();

    const FrameOptions options = ReadFrameOptions();
    const SourceOptions sources = ReadSourceOptions();
    // The target size comes from the first entry, so every row is previewed at the output size,
    // while lbl1 shows the selected entry's own size.
    const EntrySize first = ProbeEntrySize(ParseFrameEntry(0).Path, sources);
    const TargetSize target =
        ComputeTargetSize(first.Width, first.Height, options.SizeMode, options.CustomWidth, options.CustomHeight);
    const std::string path = ParseFrameEntry(row).Path;
    const EntrySize own = ProbeEntrySize(path, sources);
    // Lets pending events run before the frame is loaded; the mark and colour options are
    // therefore read again below, after those events.
    QCoreApplication::processEvents();

    // The entry's first frame: a picture, a video at its start, an animation's first screen.
    SourceFrame frame;
    TFrameSource source(path, target.TargetWidth, target.TargetHeight, sources);
    // With no frame, the preview stays cleared.
    if (!source.Next(frame)) return;
    TBitmap& work = *frame.Work;
    const FrameOptions now = ReadFrameOptions();
    DrawFrameMarks(work, now);
    ShowChosenColours(work, ReadColourOptions(), now.TransparencyMode);
    ImageEnView1->SetImage(ImageFromBitmap(work));
    m_PreviewItem = BitmapListBox->item(row);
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
    // Steps of 5 while under 500, so 498 goes to 503.
    if (ImageEnView1->Zoom() < 500) ImageEnView1->SetZoom(ImageEnView1->Zoom() + 5);
    UpdateZoomLabel();
}

void TForm1::N6Click() {
    // Steps of 5 while above 10, so 12 goes to 7.
    if (ImageEnView1->Zoom() > 10) ImageEnView1->SetZoom(ImageEnView1->Zoom() - 5);
    UpdateZoomLabel();
}

void TForm1::ImageEnView1ZoomIn() { UpdateZoomLabel(); }
