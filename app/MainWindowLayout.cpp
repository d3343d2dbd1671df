// The window's components, created in the order of the layout, which is the order in which the
// settings file lists them.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Appearance.h"
#include "app/AppTexts.h"
#include "app/ButtonEdit.h"
#include "app/ControlSettings.h"
#include "app/MainWindow.h"
#include "app/RadioGroup.h"
#include "app/SidePanel.h"
#include "app/ZoomView.h"

namespace {

// Height of the header strip Panel2; BuildHeaderButtons also uses it to centre its buttons
// vertically.
constexpr int kHeaderHeight = 41;
constexpr int kStatusHeight = 29;
constexpr int kHeaderButtonWidth = 77;
constexpr int kHeaderButtonHeight = 22;
// Upper bound for every spin box set up by SetupSpin.
constexpr int kMaxSize = 1000000;

const QStringList kSizeModes = {"原尺寸", "2/3", "1/2", "1/3", "自定义"};
const QStringList kTransparencyModes = {"不透明", "黑色透明", "白色透明", "默认色透明"};
const QStringList kGridPositions = {"左上", "中上", "右上", "左中", "中间", "右中", "左下", "中下", "右下"};

// Plain caption label; it is not passed through Own, so it is never recorded in m_Components.
QLabel* Caption(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

// The range starts at 1, so a delay or custom size of zero cannot be entered.
void SetupSpin(QSpinBox* spin, int value) {
    spin->setRange(1, kMaxSize);
    spin->setValue(value);
}

// Shared look for the list's icon buttons; returns the button so a call can wrap Own directly.
QToolButton* SetupGlyphButton(QToolButton* button, Glyph glyph, const QString& hint) {
    button->setAutoRaise(true);
    button->setIcon(GlyphIcon(glyph));
    button->setToolTip(hint);
    button->setFixedSize(25, 24);
    return button;
}

}  // namespace

// Every widget made through Own gets its object name and is appended to m_Components, so the order
// of Own calls is the order of that list; widgets made with plain new are left out of it.
template <class Widget, class... Args>
Widget* TForm1::Own(const char* name, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(name);
    m_Components.push_back(widget);
    return widget;
}

// Stacks the header strip, the tab widget and the status row in one vertical layout; the tabs get
// stretch 1, so only they grow with the window.
void TForm1::BuildHeader() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Panel2 has no layout of its own; its children, including the header buttons added later, are
    // placed by explicit geometry.
    Panel2 = Own<QWidget>("Panel2", central);
    Panel2->setFixedHeight(kHeaderHeight);
    Image4 = Own<QLabel>("Image4", Panel2);
    Image4->setPixmap(HeaderBackground());
    Image4->setScaledContents(true);
    Image3 = Own<QLabel>("Image3", Panel2);
    Image3->setPixmap(HeaderTitle());
    Image3->setAlignment(Qt::AlignCenter);
    layout->addWidget(Panel2);

    PageControl1 = Own<QTabWidget>("PageControl1", central);
    // Stretch factor 1 gives the tab widget all extra height, while the header and status row keep
    // their fixed heights.
    layout->addWidget(PageControl1, 1);

    auto* statusArea = new QWidget(central);
    auto* statusLayout = new QHBoxLayout(statusArea);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(4);
    Panel1 = Own<QLabel>("Panel1", statusArea);
    Panel1->setFixedHeight(kStatusHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    // The status label takes all spare width; the progress bar and Cancel button sit to its right
    // only while a run shows them.
    statusLayout->addWidget(Panel1, 1);
    // Made here but not recorded: they carry no setting.
    RunProgress = new QProgressBar(statusArea);
    RunProgress->setObjectName("RunProgress");
    // Six pixels shorter than the status label, so the bar fits inside the row.
    RunProgress->setFixedSize(180, kStatusHeight - 6);
    RunProgress->hide();
    statusLayout->addWidget(RunProgress);
    CancelButton = new QPushButton("取消", statusArea);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setFixedHeight(kStatusHeight - 4);
    CancelButton->setToolTip("取消 (Esc)");
    CancelButton->hide();
    // Cancel only sets flags; the running command notices them at its next interruption check.
    connect(CancelButton, &QPushButton::clicked, this, &TForm1::CancelRun);
    statusLayout->addWidget(CancelButton);
    layout->addWidget(statusArea);
}

// Builds the convert page as a splitter: the image list on the left, and on the right the settings
// tabs, the convert button and the preview.
void TForm1::BuildConvertTab() {
    auto* page = new QWidget(PageControl1);
    PageControl1->addTab(page, "批量转换");
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    ConvertSplitter = new QSplitter(Qt::Horizontal, page);
    ConvertSplitter->setChildrenCollapsible(false);
    pageLayout->addWidget(ConvertSplitter);

    // Created before RzSizePanel1, so it becomes splitter index 0, the pane that stretch factor 1
    // below refers to.
    auto* listArea = new QWidget(ConvertSplitter);
    RzSizePanel1 = Own<SidePanel>("RzSizePanel1", ConvertSplitter);
    RzSizePanel1->setMinimumWidth(180);
    // Extra width goes to the list; the side panel keeps its width when the window is resized.
    ConvertSplitter->setStretchFactor(0, 1);
    ConvertSplitter->setStretchFactor(1, 0);

    auto* sideLayout = new QVBoxLayout(RzSizePanel1);
    sideLayout->setContentsMargins(2, 0, 0, 0);
    pnl1 = Own<QWidget>("pnl1", RzSizePanel1);
    auto* settingsLayout = new QVBoxLayout(pnl1);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    pgc1 = Own<QTabWidget>("pgc1", pnl1);
    settingsLayout->addWidget(pgc1);
    // Called here so that the settings widgets are recorded between pgc1 and btn2 in m_Components.
    BuildSettingsPanel();
    btn2 = Own<QPushButton>("btn2", "转换", pnl1);
    settingsLayout->addWidget(btn2);
    lbl1 = Own<QLabel>("lbl1", "图像大小:", pnl1);
    settingsLayout->addWidget(lbl1);
    sideLayout->addWidget(pnl1);

    // Stretch 1 in the side layout lets the preview take the height left under the settings.
    ImageEnView1 = Own<ZoomView>("ImageEnView1", RzSizePanel1);
    ImageEnView1->setMinimumHeight(80);
    sideLayout->addWidget(ImageEnView1, 1);
    Label1 = Own<QLabel>("Label1", RzSizePanel1);
    sideLayout->addWidget(Label1);

    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(0, 0, 2, 0);
    listLayout->setSpacing(2);
    pnl3 = Own<QWidget>("pnl3", listArea);
    auto* strip = new QHBoxLayout(pnl3);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(1);
    btn3 = SetupGlyphButton(Own<QToolButton>("btn3", pnl3), Glyph::Add, "添加图片");
    btn4 = SetupGlyphButton(Own<QToolButton>("btn4", pnl3), Glyph::Remove, "移除图片");
    btn5 = SetupGlyphButton(Own<QToolButton>("btn5", pnl3), Glyph::Up, "向上移动");
    btn6 = SetupGlyphButton(Own<QToolButton>("btn6", pnl3), Glyph::Down, "向下移动");
    // A text button, not a glyph button, so it is wider than the 25-pixel icon buttons.
    btn1 = Own<QToolButton>("btn1", pnl3);
    btn1->setAutoRaise(true);
    btn1->setText("清空列表");
    btn1->setFixedSize(62, 24);
    for (QToolButton* button : {btn3, btn4, btn5, btn6, btn1}) strip->addWidget(button);
    strip->addStretch(1);
    listLayout->addWidget(pnl3);
    BitmapListBox = Own<QListWidget>("BitmapListBox", listArea);
    BitmapListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);  // Shift and Ctrl pick several to remove
    BitmapListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter goes on the viewport because the list's mouse and drop events arrive there, not
    // on the list itself.
    BitmapListBox->viewport()->installEventFilter(this);
    // Rows are reordered by dragging; files from a file manager are taken by the window's filter.
    BitmapListBox->setDragDropMode(QAbstractItemView::InternalMove);
    BitmapListBox->setDefaultDropAction(Qt::MoveAction);
    BitmapListBox->setAcceptDrops(true);
    listLayout->addWidget(BitmapListBox, 1);
}

// Fills the four settings tabs; the recorded widgets are all created first, in a fixed order, and
// only then placed in layouts.
void TForm1::BuildSettingsPanel() {
    auto* options = new QWidget(pgc1);
    auto* marks = new QWidget(pgc1);
    auto* texts = new QWidget(pgc1);
    pgc1->addTab(options, "参数设置");
    pgc1->addTab(marks, "图片水印");
    pgc1->addTab(texts, "文字水印");
    auto* clips = new QWidget(pgc1);
    pgc1->addTab(clips, "视频");
    // Four tabs share the narrow panel without scroll arrows.
    pgc1->tabBar()->setStyleSheet("QTabBar::tab { padding: 4px 3px; }");

    // Created in the settings file's order, placed in the panel's.
    SpinEdit1 = Own<QSpinBox>("SpinEdit1", options);
    SetupSpin(SpinEdit1, 1000);
    // Two columns for the four transparency modes, starting on the first one.
    rg1 = Own<RadioGroup>("rg1", "透明色", kTransparencyModes, 2, options);
    rg1->SetItemIndex(0);
    cbb1 = Own<QComboBox>("cbb1", options);
    cbb1->addItems(kSizeModes);
    cbb1->setCurrentIndex(0);
    // e2 and e3 are the custom width and height; they default to 320 by 240.
    e2 = Own<QSpinBox>("e2", options);
    SetupSpin(e2, 320);
    e3 = Own<QSpinBox>("e3", options);
    SetupSpin(e3, 240);
    CheckBox2 = Own<QCheckBox>("CheckBox2", "透明时清除前图背景", options);
    CheckBox2->setChecked(true);
    // Three columns lay the nine positions out as a 3 by 3 grid; index 4 is the middle cell.
    rg2 = Own<RadioGroup>("rg2", "图片水印位置", kGridPositions, 3, marks);
    rg2->SetItemIndex(4);
    RzButtonEdit1 = Own<ButtonEdit>("RzButtonEdit1", marks);
    chk1 = Own<QCheckBox>("chk1", "图片水印", marks);
    rg3 = Own<RadioGroup>("rg3", "文字水印位置", kGridPositions, 3, texts);
    rg3->SetItemIndex(4);
    chk2 = Own<QCheckBox>("chk2", "文字水印", texts);
    RzButtonEdit2 = Own<ButtonEdit>("RzButtonEdit2", texts);

    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(4);
    grid->addWidget(Caption("gif图像尺寸", options), 0, 0);
    // Column span 2 lines the combo up with the delay spin box and its unit caption, which share
    // columns 1 and 2.
    grid->addWidget(cbb1, 0, 1, 1, 2);
    grid->addWidget(Caption("自定义宽度", options), 1, 0);
    grid->addWidget(e2, 1, 1, 1, 2);
    grid->addWidget(Caption("自定义高度", options), 2, 0);
    grid->addWidget(e3, 2, 1, 1, 2);
    grid->addWidget(Caption("每图片延时", options), 3, 0);
    grid->addWidget(SpinEdit1, 3, 1);
    grid->addWidget(Caption("毫秒", options), 3, 2);
    grid->addWidget(rg1, 4, 0, 1, 3);
    grid->addWidget(CheckBox2, 5, 0, 1, 3);
    // Not components of the settings walk: their values live in a section of their own.
    ColourBox = new QComboBox(options);
    ColourBox->setObjectName("ColourBox");
    ColourBox->addItems({"固定半色调", "每帧优化调色板", "共用优化调色板"});
    DitherBox = new QComboBox(options);
    DitherBox->setObjectName("DitherBox");
    DitherBox->addItems({"不抖动", "Floyd-Steinberg", "Stucki", "Sierra", "Jarvis", "Stevenson-Arce", "Burkes"});
    // Starts disabled; nothing in this file enables it.
    DitherBox->setEnabled(false);
    grid->addWidget(Caption("颜色", options), 6, 0);
    grid->addWidget(ColourBox, 6, 1, 1, 2);
    grid->addWidget(Caption("抖动", options), 7, 0);
    grid->addWidget(DitherBox, 7, 1, 1, 2);
    LossyBox = new QSpinBox(options);
    LossyBox->setObjectName("LossyBox");
    // Zero is allowed here, unlike the spin boxes set up by SetupSpin.
    LossyBox->setRange(0, kMaxLossy);
    LossyBox->setToolTip("0 为无损;约 20 轻度,80 较强");
    grid->addWidget(Caption("有损", options), 8, 0);
    grid->addWidget(LossyBox, 8, 1);
    OptimizeBox = new QCheckBox("只存各帧变化部分", options);
    OptimizeBox->setObjectName("OptimizeBox");
    grid->addWidget(OptimizeBox, 9, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // The empty stretched row below the last control keeps the rows packed at the top of the tab.
    grid->setRowStretch(10, 1);

    // Videos and animated GIFs: not components of the settings walk either.
    AllFramesBox = new QCheckBox("展开动画", clips);
    AllFramesBox->setObjectName("AllFramesBox");
    AllFramesBox->setToolTip("动画GIF的每一帧都加入,按其原有延时;不选时只取第一帧");
    // At its minimum of 0 the box shows its special text instead of a number.
    FpsBox = new QDoubleSpinBox(clips);
    FpsBox->setObjectName("FpsBox");
    FpsBox->setRange(0, 100);
    FpsBox->setDecimals(1);
    FpsBox->setSpecialValueText("原帧率");
    StartBox = new QDoubleSpinBox(clips);
    StartBox->setObjectName("StartBox");
    // 86400 seconds is one day, the limit for both clip times.
    StartBox->setRange(0, 86400);
    StartBox->setDecimals(2);
    StartBox->setSuffix(" 秒");
    EndBox = new QDoubleSpinBox(clips);
    EndBox->setObjectName("EndBox");
    EndBox->setRange(0, 86400);
    EndBox->setDecimals(2);
    EndBox->setSuffix(" 秒");
    // As with FpsBox, the special text appears at the value 0, the minimum.
    EndBox->setSpecialValueText("到结尾");
    auto* clipGrid = new QGridLayout(clips);
    clipGrid->setContentsMargins(4, 4, 4, 4);
    clipGrid->setVerticalSpacing(4);
    clipGrid->addWidget(AllFramesBox, 0, 0, 1, 2);
    clipGrid->addWidget(Caption("视频帧率", clips), 1, 0);
    clipGrid->addWidget(FpsBox, 1, 1);
    clipGrid->addWidget(Caption("开始时间", clips), 2, 0);
    clipGrid->addWidget(StartBox, 2, 1);
    clipGrid->addWidget(Caption("结束时间", clips), 3, 0);
    clipGrid->addWidget(EndBox, 3, 1);
    clipGrid->setColumnStretch(1, 1);
    clipGrid->setRowStretch(4, 1);

    // The mark and text tabs use plain vertical stacks, with a stretch at the end to keep them at
    // the top.
    auto* markLayout = new QVBoxLayout(marks);
    markLayout->setContentsMargins(4, 4, 4, 4);
    markLayout->addWidget(chk1);
    markLayout->addWidget(rg2);
    markLayout->addWidget(Caption("图片路径", marks));
    markLayout->addWidget(RzButtonEdit1);
    markLayout->addStretch(1);

    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(4, 4, 4, 4);
    textLayout->addWidget(chk2);
    textLayout->addWidget(rg3);
    textLayout->addWidget(Caption("文字内容", texts));
    textLayout->addWidget(RzButtonEdit2);
    textLayout->addStretch(1);
}

// Builds the split page with absolute geometry, with no layouts.
void TForm1::BuildSplitTab() {
    SplitPage = new QWidget(PageControl1);
    PageControl1->addTab(SplitPage, "gif分解");

    // Fixed places, as in the layout; FormResize centres the group and the button.
    GroupBox3 = Own<QGroupBox>("GroupBox3", "gif2bmp", SplitPage);
    GroupBox3->setGeometry(0, 30, 440, 186);
    Own<QLabel>("Label5", "输入文件", GroupBox3)->setGeometry(16, 32, 60, 24);
    Own<QLabel>("Label6", "目标目录", GroupBox3)->setGeometry(16, 70, 60, 24);
    // Despite the numbering, Edit5 sits on the target-folder row (y 70) and Edit6 on the
    // input-file row (y 32); BitBtn5 fills Edit6 and BitBtn6 fills Edit5 to match.
    Edit5 = Own<QLineEdit>("Edit5", GroupBox3);
    Edit5->setGeometry(80, 70, 300, 24);
    Edit6 = Own<QLineEdit>("Edit6", GroupBox3);
    Edit6->setGeometry(80, 32, 300, 24);
    BitBtn5 = Own<QPushButton>("BitBtn5", "...", GroupBox3);
    BitBtn5->setGeometry(386, 32, 40, 24);
    BitBtn6 = Own<QPushButton>("BitBtn6", "...", GroupBox3);
    BitBtn6->setGeometry(386, 70, 40, 24);
    // The window's event filter gets the edits' events too.
    for (QLineEdit* edit : {Edit5, Edit6}) edit->installEventFilter(this);
    // A GIF dropped anywhere on the tab becomes the file to split.
    for (QWidget* target : {static_cast<QWidget*>(SplitPage), static_cast<QWidget*>(GroupBox3)}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

    // Label5, Label6 and Panel3 are recorded through Own even though no member keeps them.
    auto* panel3 = Own<QWidget>("Panel3", GroupBox3);
    panel3->setGeometry(80, 106, 240, 28);
    CheckBox4 = Own<QCheckBox>("CheckBox4", "黑色透明色转换为白色", GroupBox3);
    CheckBox4->setGeometry(200, 144, 200, 24);
    CheckBox4->setVisible(false);
    RadioButton3 = Own<QRadioButton>("RadioButton3", "bmp", panel3);
    RadioButton4 = Own<QRadioButton>("RadioButton4", "jpg", panel3);
    RadioButton1 = Own<QRadioButton>("RadioButton1", "png", panel3);
    // Places the three format buttons 80 pixels apart, at x 0, 80 and 160 inside Panel3.
    int left = 0;
    for (QRadioButton* radio : {RadioButton3, RadioButton4, RadioButton1}) {
        radio->setGeometry(left, 2, 70, 24);
        left += 80;
    }
    // With bmp checked by default, one format is normally selected; Button6Click returns without
    // doing anything when none is.
    RadioButton3->setChecked(true);
    CheckBox1 = Own<QCheckBox>("CheckBox1", "原图", GroupBox3);
    CheckBox1->setGeometry(80, 144, 70, 24);
    CheckBox3 = Own<QCheckBox>("CheckBox3", "透明", GroupBox3);
    CheckBox3->setGeometry(160, 144, 70, 24);
    // Not one of the recorded components: its setting lives outside Form1.
    ComposedBox = new QCheckBox("完整画面", GroupBox3);
    ComposedBox->setObjectName("ComposedBox");
    ComposedBox->setToolTip("每帧保存为播放时看到的整个画面");
    ComposedBox->setGeometry(240, 144, 100, 24);
    // The full-frame option turns the first checkbox off: while it is checked, CheckBox1 cannot be
    // changed.
    connect(ComposedBox, &QCheckBox::toggled, CheckBox1, [this](bool on) { CheckBox1->setEnabled(!on); });

    Button6 = Own<QPushButton>("Button6", "分解", SplitPage);
    Button6->setGeometry(0, 236, 120, 34);
}

void TForm1::BuildInstructionsTab() {
    Memo1 = Own<QPlainTextEdit>("Memo1", PageControl1);
    // Memo1 is recorded through Own but carries kSettingsSkipTag, unlike the other recorded
    // widgets.
    SetComponentTag(*Memo1, kSettingsSkipTag);
    Memo1->setPlainText("2020-04-12增加gif转png功能");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PageControl1->addTab(Memo1, "使用说明");
}

// Both header buttons get a red palette; both ButtonText and WindowText are set, so the text is
// red whichever role the style uses.
void TForm1::BuildHeaderButtons() {
    QPalette red = palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    red.setColor(QPalette::WindowText, Qt::red);
    SpeedButton7 = Own<QToolButton>("SpeedButton7", Panel2);
    SpeedButton7->setText("关于");
    SpeedButton8 = Own<QToolButton>("SpeedButton8", Panel2);
    SpeedButton8->setText("退出");
    for (QToolButton* button : {SpeedButton7, SpeedButton8}) {
        button->setAutoRaise(true);
        button->setPalette(red);
        button->setFixedSize(kHeaderButtonWidth, kHeaderButtonHeight);
        // Vertically centred in the header: (41 - 22) / 2 = 9; the x position of 0 is only a
        // starting value.
        button->move(0, (kHeaderHeight - kHeaderButtonHeight) / 2);
        SetComponentTag(*button, kHeaderTag);
    }
}

// Must run after BuildConvertTab, because it sets the context menu policy on ImageEnView1.
void TForm1::BuildMenus() {
    PopupMenu1 = Own<QMenu>("PopupMenu1", this);
    const std::pair<const char*, const char*> zoomItems[] = {
        {"N1", "实际大小"}, {"N2", "适应页面"}, {"N3", "适应宽度"},
        {"N4", "适应高度"}, {"N5", "放大"},     {"N6", "缩小"},
    };
    // The object names N1 to N6 match the zoom handlers N1Click to N6Click.
    for (const auto& [name, text] : zoomItems) PopupMenu1->addAction(text)->setObjectName(name);
    ImageEnView1->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu2 = Own<QMenu>("PopupMenu2", this);
    // s1 and N7 are the list menu's two delay commands.
    PopupMenu2->addAction("设置图片延时")->setObjectName("s1");
    PopupMenu2->addAction("取消图片延时")->setObjectName("N7");
}
