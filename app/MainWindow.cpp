// The window's life: creation, show, resize, close, the header commands and the settings panel.

#include "app/MainWindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cmath>

#include "app/Appearance.h"
#include "app/AppTexts.h"
#include "app/ButtonEdit.h"
#include "app/ControlSettings.h"
#include "app/Dialogs.h"
#include "app/ErrorBox.h"
#include "app/RadioGroup.h"
#include "app/SidePanel.h"
#include "app/ZoomView.h"
#include "toolkit/QtBridge.h"
#include "toolkit/Settings.h"

namespace {

// The window's starting size; the constructor then centres it on the primary screen's free area.
constexpr int kWindowWidth = 772;
constexpr int kWindowHeight = 626;
// The width FormShow gives the side panel, applied after FormResize on the first show.
constexpr int kSidePanelWidth = 228;
// The edit shows the watermark font up to this size; a larger one would push the panel apart.
constexpr int kMaxShownFontPixels = 32;
// The colour choices of the conversion, beside the Form1 section whose keys stay as they are.
constexpr const char* kColoursSection = "Colours";
// These keys sit in kColoursSection. Palette and Dither hold names, not indexes, and FormShow
// ignores a name it does not know.
constexpr const char* kPaletteKey = "Palette";
constexpr const char* kDitherKey = "Dither";
constexpr const char* kOptimizeKey = "Optimize";
constexpr const char* kLossyKey = "Lossy";
// kSplitSection holds only kComposedKey. kVideoSection holds the all-frames flag and the three
// clip numbers.
constexpr const char* kSplitSection = "Split";
constexpr const char* kVideoSection = "Video";
constexpr const char* kAllFramesKey = "AllFrames";
constexpr const char* kFpsKey = "Fps";
constexpr const char* kStartKey = "Start";
constexpr const char* kEndKey = "End";

// A number kept in the settings file; fallback for what is missing, not a number or not finite.
double ReadNumber(const TIniFile& ini, const char* section, const char* key, double fallback) {
    // An infinite or NaN value from the file is replaced by fallback, so the spin boxes only ever
    // receive finite numbers.
    const double value = ini.ReadFloat(section, key, fallback);
    return std::isfinite(value) ? value : fallback;
}

// Fixed two decimals, so 29.97 becomes "29.97" and 1/3 becomes "0.33". FormClose writes this text
// and FormShow reads it back with ReadNumber.
std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}
constexpr const char* kComposedKey = "Composed";
// Where the file dialogs were last left, one key per dialog.
constexpr const char* kFoldersSection = "Folders";
// FormShow and FormClose both loop over this table, so a FolderKind missing from it is neither
// restored nor saved.
constexpr std::pair<FolderKind, const char*> kFolderKeys[] = {
    {FolderKind::Pictures, "Pictures"}, {FolderKind::Gif, "Gif"},
    {FolderKind::Watermark, "Watermark"}, {FolderKind::Output, "Output"}};
// ConfirmClose asks the first text while a run lasts. The caption is also used for the not-a-GIF
// message in HandleDrop.
constexpr const char* kCloseDuringRunText = "任务正在进行,确定要中止并退出吗?";
constexpr const char* kCloseDuringRunCaption = "提示";
constexpr const char* kNotAGifText = "只能拖入gif文件!";

}  // namespace

// The Build steps create the widgets and menus that ConnectCommands and BuildShortcuts look up.
// They must therefore run first, or the lookups by pointer and action name would find nothing.
TForm1::TForm1(Dialogs& dialogs, std::filesystem::path settingsFile, QWidget* parent)
    : QMainWindow(parent), m_Dialogs(dialogs), m_SettingsFile(std::move(settingsFile)) {
    setObjectName("Form1");
    setFont(InterfaceFont());
    setWindowIcon(AppIcon());
    setWindowTitle(kApplicationTitle);
    m_TextMarkFont.Name = font().family().toStdString();
    // The font Height stays at -13 only until FormShow reads the saved font.
    m_TextMarkFont.Height = -13;

    BuildHeader();
    BuildConvertTab();
    BuildSplitTab();
    BuildInstructionsTab();
    BuildHeaderButtons();
    BuildMenus();
    ConnectCommands();
    BuildShortcuts();
    // This runs after ConnectCommands, so m_PreviewRefresh exists and starts. With no preview item
    // yet, its timeout does nothing.
    SetTextMarkFont(m_TextMarkFont);

    resize(kWindowWidth, kWindowHeight);
    // Without a primary screen the window keeps its resized size at the default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

TForm1::~TForm1() = default;

// Calls the member handler inside RunCommand, so a failure thrown by the handler goes to the error
// box rather than out of the Qt slot.
void TForm1::Run(void (TForm1::*handler)()) {
    RunCommand(m_Dialogs, this, [this, handler] { (this->*handler)(); });
}

// The lambda takes no arguments, so any signal can be wired whatever it carries. Qt drops the
// signal's arguments, and every handler runs through Run.
template <class Sender, class Signal>
void TForm1::Wire(Sender* sender, Signal signal, void (TForm1::*handler)()) {
    connect(sender, signal, this, [this, handler] { Run(handler); });
}

void TForm1::ConnectCommands() {
    Wire(btn3, &QToolButton::clicked, &TForm1::btn3Click);
    Wire(btn4, &QToolButton::clicked, &TForm1::btn4Click);
    Wire(btn5, &QToolButton::clicked, &TForm1::btn5Click);
    Wire(btn6, &QToolButton::clicked, &TForm1::btn6Click);
    Wire(btn1, &QToolButton::clicked, &TForm1::btn1Click);
    Wire(PopupMenu2->findChild<QAction*>("s1"), &QAction::triggered, &TForm1::s1Click);
    Wire(PopupMenu2->findChild<QAction*>("N7"), &QAction::triggered, &TForm1::N7Click);
    // The menu position arrives in viewport coordinates, so it is mapped from the viewport rather
    // than the list.
    connect(BitmapListBox, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(BitmapListBox->viewport()->mapToGlobal(at)); });
    // Keyboard moves run the preview; mouse clicks run it on release (eventFilter); changes made
    // by the commands block the list's signals.
    connect(BitmapListBox, &QListWidget::currentRowChanged, this, [this] {
        // While a mouse button is held, the row change came from a click, and eventFilter runs the
        // preview on release instead. A click therefore previews once, not twice.
        if (QGuiApplication::mouseButtons() == Qt::NoButton) Run(&TForm1::BitmapListBoxClick);
    });

    // The preview follows the chosen colours.
    const auto coloursChanged = [this] {
        // Halftone takes no dither choice; ReadColourOptions likewise leaves Dither unset for it.
        DitherBox->setEnabled(ColourBox->currentIndex() != static_cast<int>(ColourMode::Halftone));
        if (SelectedRow() >= 0) Run(&TForm1::BitmapListBoxClick);
    };
    connect(ColourBox, &QComboBox::currentIndexChanged, this, coloursChanged);
    connect(DitherBox, &QComboBox::currentIndexChanged, this, coloursChanged);
    // A new colour mode brings its own choice of storing only what changed; the user may change it.
    connect(ColourBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        OptimizeBox->setChecked(OptimizeByDefault(static_cast<ColourMode>(std::max(index, 0))));
    });

    // The preview follows every other setting that shapes the frame too, once typing pauses.
    m_PreviewRefresh = new QTimer(this);
    // Every change restarts the single-shot timer. Three keystrokes 100 ms apart give one preview,
    // 300 ms after the last.
    m_PreviewRefresh->setSingleShot(true);
    m_PreviewRefresh->setInterval(kPreviewPauseMs);
    connect(m_PreviewRefresh, &QTimer::timeout, this, [this] {
        // Nothing is redrawn when no entry is previewed or while a run reads the settings.
        if (m_PreviewItem != nullptr && !m_Running) Run(&TForm1::BitmapListBoxClick);
    });
    const auto refreshLater = [this] { m_PreviewRefresh->start(); };
    connect(cbb1, &QComboBox::currentIndexChanged, this, refreshLater);
    for (QSpinBox* box : {e2, e3}) connect(box, &QSpinBox::valueChanged, this, refreshLater);
    for (RadioGroup* group : {rg1, rg2, rg3}) connect(group, &RadioGroup::Clicked, this, refreshLater);
    for (QCheckBox* box : {chk1, chk2}) connect(box, &QCheckBox::toggled, this, refreshLater);
    for (ButtonEdit* edit : {RzButtonEdit1, RzButtonEdit2}) connect(edit, &QLineEdit::textChanged, this, refreshLater);
    // A video's preview is its first frame, at the start.
    connect(StartBox, &QDoubleSpinBox::valueChanged, this, refreshLater);
    connect(AllFramesBox, &QCheckBox::toggled, this, refreshLater);

    Wire(RzButtonEdit1, &ButtonEdit::ButtonClicked, &TForm1::RzButtonEdit1ButtonClick);
    Wire(RzButtonEdit2, &ButtonEdit::ButtonClicked, &TForm1::RzButtonEdit2ButtonClick);
    Wire(SpeedButton7, &QToolButton::clicked, &TForm1::SpeedButton7Click);
    Wire(SpeedButton8, &QToolButton::clicked, &TForm1::SpeedButton8Click);
    Wire(btn2, &QPushButton::clicked, &TForm1::btn2Click);
    Wire(BitBtn5, &QPushButton::clicked, &TForm1::BitBtn5Click);
    Wire(BitBtn6, &QPushButton::clicked, &TForm1::BitBtn6Click);
    Wire(Button6, &QPushButton::clicked, &TForm1::Button6Click);

    // BuildMenus must give PopupMenu1's actions these object names; findChild looks them up by
    // name.
    const std::pair<const char*, void (TForm1::*)()> zoomCommands[] = {
        {"N1", &TForm1::N1Click}, {"N2", &TForm1::N2Click}, {"N3", &TForm1::N3Click},
        {"N4", &TForm1::N4Click}, {"N5", &TForm1::N5Click}, {"N6", &TForm1::N6Click},
    };
    for (const auto& [name, handler] : zoomCommands)
        Wire(PopupMenu1->findChild<QAction*>(name), &QAction::triggered, handler);
    connect(ImageEnView1, &ZoomView::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ImageEnView1->mapToGlobal(at)); });
    Wire(ImageEnView1, &ZoomView::ZoomedByUser, &TForm1::ImageEnView1ZoomIn);
}

void TForm1::BuildShortcuts() {
    // Delete and Paste are scoped to the list and its children, so the same keys still work
    // normally in the window's edits.
    auto* remove = new QShortcut(QKeySequence(QKeySequence::Delete), BitmapListBox);
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] { Run(&TForm1::btn4Click); });
    auto* paste = new QShortcut(QKeySequence(QKeySequence::Paste), BitmapListBox);
    paste->setContext(Qt::WidgetWithChildrenShortcut);
    connect(paste, &QShortcut::activated, this, [this] { Run(&TForm1::PasteFiles); });
    auto* open = new QShortcut(QKeySequence(QKeySequence::Open), this);
    connect(open, &QShortcut::activated, this, [this] {
        // Ctrl+O opens the GIF to split on the split tab and adds pictures on any other tab.
        Run(PageControl1->currentWidget() == SplitPage ? &TForm1::BitBtn5Click : &TForm1::btn3Click);
    });
    // Ctrl+S and F5 call RunCurrentTab directly, not through Run.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::Key_F5)}) {
        auto* start = new QShortcut(keys, this);
        connect(start, &QShortcut::activated, this, &TForm1::RunCurrentTab);
    }
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &TForm1::CancelRun);
}

// The stored property stops every DragMove from resetting the style sheet. The "#name" selector
// confines the dashed border to the target itself, not its children.
void TForm1::SetDropHighlight(QWidget* target, bool on) {
    if (target->property("dropHighlight").toBool() == on) return;
    target->setProperty("dropHighlight", on);
    target->setStyleSheet(on ? QString("#%1 { border: 2px dashed palette(highlight); background: %2; }")
                                   .arg(target->objectName(), palette().color(QPalette::AlternateBase).name())
                             : QString());
}

// Item views receive drag events on their viewport, so list drops are matched there. Drops on the
// split page, GroupBox3 or Edit6 all highlight GroupBox3.
bool TForm1::HandleDrop(QObject* watched, QEvent* event) {
    const bool onList = watched == BitmapListBox->viewport();
    const bool onSplit = watched == SplitPage || watched == GroupBox3 || watched == Edit6;
    if (!onList && !onSplit) return false;
    QWidget* target = onList ? static_cast<QWidget*>(BitmapListBox) : GroupBox3;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent is a QDragMoveEvent. Rows dragged within the list are the view's to move.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Rows dragged inside the list, and data without URLs, are left to the widget's own
        // handling.
        if (drag->source() == BitmapListBox || !drag->mimeData()->hasUrls()) return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        SetDropHighlight(target, true);
        return true;
    }
    case QEvent::DragLeave:
        SetDropHighlight(target, false);
        // False lets the widget see the leave as well.
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() == BitmapListBox || !drop->mimeData()->hasUrls()) return false;
        SetDropHighlight(target, false);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        std::vector<std::string> paths;
        for (const QUrl& url : drop->mimeData()->urls())
            paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
        if (onList) {
            // QueueFiles appends to the list at once when idle, or after the run or message in
            // progress ends.
            QueueFiles(std::move(paths), true);
            return true;
        }
        // The first dropped path that is a file with a gif suffix, in any case, wins and the rest
        // are ignored. Dropping a.png and b.GIF sets Edit6 to b.GIF.
        for (const std::string& path : paths) {
            const QFileInfo file(QString::fromStdString(path));
            if (file.isFile() && file.suffix().compare("gif", Qt::CaseInsensitive) == 0) {
                Edit6->setText(file.filePath());
                return true;
            }
        }
        m_Dialogs.ShowMessage(this, kNotAGifText, kCloseDuringRunCaption);
        return true;
    }
    default: return false;
    }
}

// Drag and drop goes first. A left release on the list viewport runs the preview that the row
// change skipped. A double click on Edit6 or Edit5 runs their browse buttons. Everything still
// reaches the base filter.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (HandleDrop(watched, event)) return true;
    if (watched == BitmapListBox->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Run(&TForm1::BitmapListBoxClick);
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Edit6) Run(&TForm1::BitBtn5Click);
        if (watched == Edit5) Run(&TForm1::BitBtn6Click);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window is shown again after being minimised; only the first show restores.
    m_CloseRequested = false;
    if (m_Shown) return;
    m_Shown = true;
    FormShow();
}

// The saved controls are restored first and the separately kept sections after them. All reads run
// inside RunCommand, so an unreadable settings file is reported in the error box.
void TForm1::FormShow() {
    setWindowTitle(kWindowCaption);
    SetStatusText(kProjectLine);
    PageControl1->setCurrentIndex(0);
    FormResize();
    RzSizePanel1->SetPanelWidth(kSidePanelWidth);
    // RestoreControls walks m_Components in creation order, skipping those tagged
    // kSettingsSkipTag.
    RestoreControls(*this, m_Components, m_SettingsFile, kSettingsSkipTag);
    RunCommand(m_Dialogs, this, [this] {
        const TIniFile ini(m_SettingsFile);
        // The current font, written as text, is the fallback, so a missing entry leaves it
        // unchanged.
        const std::string text = ini.ReadString("word", "font", FontToText(m_TextMarkFont));
        TFont font = m_TextMarkFont;
        TextToFont(text, font);
        SetTextMarkFont(font);
        // Unknown names keep the design values.
        if (const auto mode = ColourModeFromName(ini.ReadString(kColoursSection, kPaletteKey, "")))
            ColourBox->setCurrentIndex(static_cast<int>(*mode));
        if (const auto dither = DitherFromName(ini.ReadString(kColoursSection, kDitherKey, "")))
            DitherBox->setCurrentIndex(static_cast<int>(*dither));
        OptimizeBox->setChecked(ini.ReadBool(kColoursSection, kOptimizeKey, OptimizeBox->isChecked()));
        // A missing Lossy key restores 0. A missing Optimize key keeps the state the palette
        // change just set.
        LossyBox->setValue(ini.ReadInteger(kColoursSection, kLossyKey, 0));
        ComposedBox->setChecked(ini.ReadBool(kSplitSection, kComposedKey, false));
        AllFramesBox->setChecked(ini.ReadBool(kVideoSection, kAllFramesKey, false));
        // A stored 0 means the video's own rate for Fps and its own end for End, as
        // ReadSourceOptions reads them.
        FpsBox->setValue(ReadNumber(ini, kVideoSection, kFpsKey, 0));
        StartBox->setValue(ReadNumber(ini, kVideoSection, kStartKey, 0));
        EndBox->setValue(ReadNumber(ini, kVideoSection, kEndKey, 0));
        for (const auto& [kind, key] : kFolderKeys) m_Dialogs.SetLastFolder(kind, ini.ReadString(kFoldersSection, key, ""));
        // The throw comes after every read, so values that were readable are already applied when
        // the error shows.
        if (!ini.Unreadable().empty()) throw EIniFileException(ini.Unreadable());
    });
}

bool TForm1::ConfirmClose() {
    // Only a run in progress asks; otherwise the close always goes ahead.
    return !m_Running || m_Dialogs.AskYesNo(this, kCloseDuringRunText, kCloseDuringRunCaption);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!ConfirmClose()) {
        // Ignoring the event keeps the window open and the run going.
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

// A settings file that cannot be written is reported, and the window closes all the same: keeping
// it open would leave no way to end the program.
void TForm1::FormClose() {
    // Set before saving, so a run in progress stops silently at its next ProcessMessages.
    m_CloseRequested = true;
    RunCommand(m_Dialogs, this, [this] {
        SaveControls(*this, m_Components, m_SettingsFile, kSettingsSkipTag);
        TIniFile ini(m_SettingsFile);
        ini.WriteString("word", "font", FontToText(m_TextMarkFont));
        const ColourOptions colours = ReadColourOptions();
        ini.WriteString(kColoursSection, kPaletteKey, ColourModeName(colours.Mode));
        // Dither is saved from the combo itself, because colours.Dither is left unset for
        // Halftone. The choice therefore survives a session spent in Halftone.
        ini.WriteString(kColoursSection, kDitherKey, DitherName(static_cast<DitherKind>(DitherBox->currentIndex())));
        ini.WriteBool(kColoursSection, kOptimizeKey, colours.Optimize);
        ini.WriteInteger(kColoursSection, kLossyKey, colours.Lossy);
        ini.WriteBool(kSplitSection, kComposedKey, ComposedBox->isChecked());
        ini.WriteBool(kVideoSection, kAllFramesKey, AllFramesBox->isChecked());
        // Written as two-decimal text from NumberText rather than with WriteFloat.
        ini.WriteString(kVideoSection, kFpsKey, NumberText(FpsBox->value()));
        ini.WriteString(kVideoSection, kStartKey, NumberText(StartBox->value()));
        ini.WriteString(kVideoSection, kEndKey, NumberText(EndBox->value()));
        for (const auto& [kind, key] : kFolderKeys)
            if (!m_Dialogs.LastFolder(kind).empty()) ini.WriteString(kFoldersSection, key, m_Dialogs.LastFolder(kind));
        ini.UpdateFile();
    });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::FormResize() {
    // The header spans the window less 4 pixels. At 772 wide that is 768: SpeedButton8 goes to x
    // 643, SpeedButton7 ends at 624, and a 400-wide GroupBox3 is centred at x 184.
    const int headerWidth = width() - 4;
    Image4->setGeometry(Panel2->rect());
    Image3->setGeometry(2, 0, headerWidth, Panel2->height());
    SpeedButton7->move(headerWidth - 144 - SpeedButton7->width(), SpeedButton7->y());
    SpeedButton8->move(headerWidth - 125, SpeedButton8->y());
    GroupBox3->move((headerWidth - GroupBox3->width()) / 2, GroupBox3->y());
    Button6->move((headerWidth - Button6->width()) / 2, Button6->y());
}

void TForm1::SpeedButton8Click() { close(); }

void TForm1::SpeedButton7Click() { m_Dialogs.ShowAbout(this); }

QString TForm1::StatusText() const { return Panel1->text(); }

void TForm1::SetStatusText(const QString& text) { Panel1->setText(text); }

ColourOptions TForm1::ReadColourOptions() const {
    ColourOptions colours;
    // A combo with no selection (-1) counts as the first entry.
    colours.Mode = static_cast<ColourMode>(std::max(ColourBox->currentIndex(), 0));
    if (colours.Mode != ColourMode::Halftone) colours.Dither = static_cast<DitherKind>(std::max(DitherBox->currentIndex(), 0));
    colours.Optimize = OptimizeBox->isChecked();
    colours.Lossy = LossyBox->value();
    return colours;
}

SourceOptions TForm1::ReadSourceOptions() const {
    SourceOptions sources;
    sources.AllFrames = AllFramesBox->isChecked();
    // 0 stands for the video's own rate and for its end.
    if (FpsBox->value() > 0) sources.Clip.FramesPerSecond = FpsBox->value();
    sources.Clip.StartSeconds = StartBox->value();
    if (EndBox->value() > 0) sources.Clip.EndSeconds = EndBox->value();
    // With start 5 and end 3, or end equal to start, this throws. An end of 0 sets no end, so no
    // check is made.
    if (sources.Clip.EndSeconds && *sources.Clip.EndSeconds <= sources.Clip.StartSeconds)
        throw EInvalidGraphicOperation("视频的结束时间必须在开始时间之后!");
    return sources;
}

FrameOptions TForm1::ReadFrameOptions() const {
    FrameOptions options;
    // The combo and radio groups are passed on as raw indexes; their meaning is left to the code
    // that takes FrameOptions.
    options.SizeMode = cbb1->currentIndex();
    options.CustomWidth = e2->value();
    options.CustomHeight = e3->value();
    options.DefaultDelay = SpinEdit1->value();
    options.TransparencyMode = rg1->ItemIndex();
    options.ClearBackground = CheckBox2->isChecked();
    options.TextMarkOn = chk2->isChecked();
    options.TextMarkPosition = rg3->ItemIndex();
    options.TextMarkText = RzButtonEdit2->text().toStdString();
    options.TextMarkFont = m_TextMarkFont;
    options.PictureMarkOn = chk1->isChecked();
    options.PictureMarkPosition = rg2->ItemIndex();
    options.PictureMarkPath = RzButtonEdit1->text().toStdString();
    return options;
}

void TForm1::SetTextMarkFont(const TFont& font) {
    m_TextMarkFont = font;
    // The guard covers calls made before ConnectCommands creates the timer.
    if (m_PreviewRefresh != nullptr) m_PreviewRefresh->start();
    QFont shown = ToQFont(font);
    // Only the display is capped: a 48-pixel mark font shows at 32 while m_TextMarkFont keeps 48.
    // A font sized in points has pixelSize -1 and is not capped.
    if (shown.pixelSize() > kMaxShownFontPixels) shown.setPixelSize(kMaxShownFontPixels);
    RzButtonEdit2->setFont(shown);
    QPalette palette = RzButtonEdit2->palette();
    // The edit's text colour shows the mark's colour.
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    RzButtonEdit2->setPalette(palette);
}

void TForm1::RzButtonEdit2ButtonClick() {
    // A cancelled dialog returns no font, and the current one stays.
    if (const std::optional<TFont> font = m_Dialogs.PickFont(this, m_TextMarkFont)) SetTextMarkFont(*font);
}

void TForm1::RzButtonEdit1ButtonClick() {
    const std::vector<std::string> files = m_Dialogs.OpenPictures(this, FolderKind::Watermark);
    // Only the first chosen file is used as the watermark picture.
    if (!files.empty()) RzButtonEdit1->setText(QString::fromStdString(files.front()));
}
