#pragma once
// TForm1, the main window: the header, the tabs "批量转换", "gif分解" and "使用说明", the status line
// Panel1, and the commands behind them. Components carry their layout names as object names.

#include <QMainWindow>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/runs/ConvertRun.h"
#include "app/runs/FrameEntry.h"
#include "toolkit/FramePrep.h"

class ButtonEdit;
class Dialogs;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QDropEvent;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class RadioGroup;
class SidePanel;
class ZoomView;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Settings are restored from settingsFile when the window is first shown and saved there when
    // it closes. Every dialog goes through dialogs.
    TForm1(Dialogs& dialogs, std::filesystem::path settingsFile, QWidget* parent = nullptr);
    ~TForm1() override;

    // The components in the order they were created, which is the order of the settings file.
    const std::vector<QObject*>& Components() const { return m_Components; }

    // The settings panel's values as they stand now.
    FrameOptions ReadFrameOptions() const;
    // Where the frames' colours come from, and how they are applied.
    ColourOptions ReadColourOptions() const;
    // How videos and animated GIFs in the list are read. EInvalidGraphicOperation when the end
    // does not come after the start.
    SourceOptions ReadSourceOptions() const;
    const TFont& TextMarkFont() const { return m_TextMarkFont; }
    // The font of RzButtonEdit2: the edit shows its text in it.
    void SetTextMarkFont(const TFont& font);

    QString StatusText() const;
    void SetStatusText(const QString& text);

    // The entry's path and delay; the default delay alone for index -1. EConvertError for a delay
    // that is not an integer.
    ParsedFrameEntry ParseFrameEntry(int index) const;

    // Files handed to the window from outside (the command line, a second start): pictures are
    // appended to the frame list; on the split tab a GIF becomes the file to split.
    void OpenFiles(const std::vector<std::string>& paths);
    // Files dropped on the frame list: those of the kinds the open dialog offers are appended in
    // order, the others named in one message.
    void AddDroppedPictures(const std::vector<std::string>& paths);
    // Files handed over by a second start, as OpenFiles takes them: at once when the window is
    // idle, otherwise kept, in order, until the run in progress or the message standing ends.
    // Arrivals while a message stands are taken together, with one message for their refusals.
    void ReceiveFiles(std::vector<std::string> paths);
    // Whether a conversion or a split is in progress.
    bool Running() const { return m_Running; }
    // Ends the run in progress at its next step: no file is left of it.
    void CancelRun();
    // The run of the tab shown: the conversion or the split.
    void RunCurrentTab();

    // Commands. Each may fail; the window's connections show failures in the error box.
    void btn1Click();
    // Ctrl+V on the frame list: files copied in a file manager are appended as a drop is.
    void PasteFiles();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();
    void s1Click();
    void N7Click();
    void RzButtonEdit1ButtonClick();
    void RzButtonEdit2ButtonClick();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void btn2Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void Button6Click();
    void BitmapListBoxClick();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void ImageEnView1ZoomIn();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    bool ConfirmClose();
    void FormClose();
    void FormResize();

    // Creates a component of the window, names it and records it in creation order.
    template <class Widget, class... Args>
    Widget* Own(const char* name, Args&&... args);
    // Runs handler as a command: a failure is shown in the error box.
    void Run(void (TForm1::*handler)());
    template <class Sender, class Signal>
    void Wire(Sender* sender, Signal signal, void (TForm1::*handler)());

    void BuildHeader();
    void BuildConvertTab();
    void BuildSettingsPanel();
    void BuildSplitTab();
    void BuildInstructionsTab();
    void BuildHeaderButtons();
    void BuildMenus();
    void ConnectCommands();

    void ShowEntryCount();
    void ClearPreview();
    void BuildShortcuts();
    // Runs body as a run: the progress bar and Cancel show, the start button is disabled. A failure
    // is shown in the status line (failedText + the message) and in the error box.
    bool RunWithProgress(QPushButton* start, const char* failedText, const std::function<void()>& body);
    void ShowProgress(int done, int total);
    bool HandleDrop(QObject* target, QEvent* event);
    void SetDropHighlight(QWidget* target, bool on);
    // The selected row, -1 when none.
    int SelectedRow() const;
    // Lets pending window messages run; ends a run silently once the window is closing.
    void ProcessMessages();
    // The interruption check installed while a run goes on: EAbort once it was cancelled.
    static void CheckRunInterrupted();
    // Files waiting for the window to be idle: appended to the list, or opened as OpenFiles does.
    struct PendingFiles {
        std::vector<std::string> Paths;
        bool ToList = false;
    };
    void QueueFiles(std::vector<std::string> paths, bool toList);
    // Takes the waiting files in order once no run and no earlier taking is in progress.
    void TakePendingFiles();
    // The frame list, its commands and the settings panel are fixed while a run reads them.
    void SetEditingEnabled(bool enabled);
    // Selects a list row from code, which runs no preview.
    void SelectRow(int row);
    // Moves every selected row one place up (-1) or down (1), keeping them selected.
    void MoveSelectedRows(int step);
    void UpdateZoomLabel();

    Dialogs& m_Dialogs;
    std::filesystem::path m_SettingsFile;
    std::vector<QObject*> m_Components;
    TFont m_TextMarkFont;
    bool m_Shown = false;
    bool m_Running = false;
    // Set at close: a run in progress ends at its next look at pending messages.
    bool m_CloseRequested = false;
    // Set by Cancel and Escape, read the same way.
    bool m_CancelRequested = false;
    // When a long load on the window's thread last let the messages run.
    std::chrono::steady_clock::time_point m_MessagesRunAt;
    std::vector<PendingFiles> m_PendingFiles;
    bool m_TakingFiles = false;
    // Redraws the preview a moment after a setting changed.
    QTimer* m_PreviewRefresh = nullptr;
    static constexpr int kPreviewPauseMs = 300;
    // The entry the preview shows, to clear it when the entry goes.
    QListWidgetItem* m_PreviewItem = nullptr;

    // Header and frame.
    QWidget* Panel2 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image3 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QToolButton* SpeedButton8 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QLabel* Panel1 = nullptr;
    // Beside the status line while a run lasts; not among the saved components.
    QProgressBar* RunProgress = nullptr;
    QPushButton* CancelButton = nullptr;

    // "批量转换"
    QSplitter* ConvertSplitter = nullptr;
    QWidget* pnl3 = nullptr;
    QToolButton* btn3 = nullptr;
    QToolButton* btn4 = nullptr;
    QToolButton* btn5 = nullptr;
    QToolButton* btn6 = nullptr;
    QToolButton* btn1 = nullptr;
    QListWidget* BitmapListBox = nullptr;
    SidePanel* RzSizePanel1 = nullptr;
    QWidget* pnl1 = nullptr;
    QTabWidget* pgc1 = nullptr;
    QPushButton* btn2 = nullptr;
    QLabel* lbl1 = nullptr;
    ZoomView* ImageEnView1 = nullptr;
    QLabel* Label1 = nullptr;

    // pgc1
    QComboBox* cbb1 = nullptr;
    QSpinBox* e2 = nullptr;
    QSpinBox* e3 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    RadioGroup* rg1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    // Beside the settings file's Form1 walk: kept in a section of their own.
    QComboBox* ColourBox = nullptr;
    QComboBox* DitherBox = nullptr;
    QCheckBox* OptimizeBox = nullptr;
    QSpinBox* LossyBox = nullptr;
    // Videos and animated GIFs, kept in a section of their own.
    QCheckBox* AllFramesBox = nullptr;
    QDoubleSpinBox* FpsBox = nullptr;
    QDoubleSpinBox* StartBox = nullptr;
    QDoubleSpinBox* EndBox = nullptr;
    QCheckBox* chk1 = nullptr;
    RadioGroup* rg2 = nullptr;
    ButtonEdit* RzButtonEdit1 = nullptr;
    QCheckBox* chk2 = nullptr;
    RadioGroup* rg3 = nullptr;
    ButtonEdit* RzButtonEdit2 = nullptr;

    // "gif分解"
    QWidget* SplitPage = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    // Every frame as a viewer shows it; kept in its own settings section, not with the others.
    QCheckBox* ComposedBox = nullptr;
    QPushButton* Button6 = nullptr;

    // "使用说明"
    QPlainTextEdit* Memo1 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
};
