// The main window on the offscreen platform: start and end, settings kept between sessions, the
// frame list commands, the settings panel's picking commands, and the single-instance rule of
// the program itself.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QMimeData>
#include <QLocalSocket>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QUrl>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <sstream>
#include <thread>

#include "FakeDialogs.h"
#include "app/Appearance.h"
#include "app/AppTexts.h"
#include "app/ButtonEdit.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/PicturePreview.h"
#include "app/QtDialogs.h"
#include "app/RadioGroup.h"
#include "app/SidePanel.h"
#include "app/SingleInstance.h"
#include "app/ZoomView.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Synchronize.h"
#include "toolkit/Settings.h"
#include "video/ClipFiles.h"

namespace {

// A GIF written through the codec: frames of one colour index each at (left, top, width, height),
// every one with delay in hundredths; loop >= 0 adds a looping extension to the first frame.
struct PlannedFrame {
    // Left and Top place the frame on the logical screen, and Width and Height give its size in
    // pixels. Index picks one of the two global colours that WriteGif appends: 0 is the first one
    // (red) and 1 the second (blue).
    int Left, Top, Width, Height;
    uint8_t Index;
};
// The whole document is built in memory and written once at the end. The default delay of 1
// hundredth keeps animations fast in the preview tests. The default loop of -1 leaves out the
// looping extension, while loop 0 is what the preview tests use when they expect the animation to
// repeat without end.
void WriteGif(const std::string& path, const std::vector<PlannedFrame>& frames, int delay = 1, int loop = -1) {
    TGIFImage document;
    // The colours go into the global map before any frame exists, so every frame's Index refers to
    // this shared table and no frame needs a local map.
    document.GlobalMap().Append(MakeColor(255, 0, 0));
    document.GlobalMap().Append(MakeColor(0, 0, 255));
    for (const PlannedFrame& plan : frames) {
        // Each frame is owned by its unique_ptr until AddFrame takes it, so the extensions are
        // attached while the frame is still held here.
        auto frame = std::make_unique<TGIFSubImage>(&document);
        frame->Place(plan.Left, plan.Top, plan.Width, plan.Height);
        // The whole pixel buffer, PixelBytes long, is filled with one index, so every planned
        // frame is a solid block of one colour inside its rectangle.
        std::fill_n(frame->Pixels(), frame->PixelBytes(), plan.Index);
        // ItemCount is still 0 only while the first frame is being built, because AddFrame runs
        // later in the loop. As a result only the first frame carries the loop extension.
        if (loop >= 0 && document.Frames().ItemCount() == 0) {
            auto looping = std::make_unique<TGIFAppExtNSLoop>(*frame);
            // The count is cut to 16 bits, the width of the field it is stored in. Callers here
            // pass only -1 (no extension) or 0.
            looping->LoopCount = static_cast<uint16_t>(loop);
            frame->ExtList().Append(std::move(looping));
        }
        // Every frame gets its own graphic control extension with the same delay. On the first
        // frame it is appended after the loop extension, so the loop extension comes first in that
        // frame's list.
        auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
        control->SetDelayHundredths(delay);
        frame->ExtList().Append(std::move(control));
        // From here the document owns the frame and ItemCount grows, so later frames skip the
        // looping branch.
        document.AddFrame(std::move(frame));
    }
    document.SaveToFile(path);
}

// Counts the threads of the running test process, so a test can check that background painters
// have ended. It returns -1 when no "Threads:" line is found; a test that compares two readings
// then sees equal values only if both failed.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// These are the exact keys, in the exact order, that a first close writes under Form1. Several
// tests compare ReadSection against this whole vector after close. Adding, removing or reordering
// a key in the window's saving code fails all of them, including the ones that only add sections
// of their own.
const std::vector<std::string> kEveryKey = {
    "left", "top", "width", "height", "PageControl1", "RzSizePanel1_width", "RzSizePanel1_height", "pgc1",
    "SpinEdit1", "rg1", "cbb1", "e2", "e3", "CheckBox2", "rg2", "RzButtonEdit1", "chk1", "rg3", "chk2",
    "RzButtonEdit2", "ImageEnView1", "btn3", "btn4", "btn5", "btn6", "btn1", "Edit5", "Edit6", "CheckBox4",
    "RadioButton3", "RadioButton4", "RadioButton1", "CheckBox1", "CheckBox3", "SpeedButton7", "SpeedButton8",
    "PopupMenu1_N1", "PopupMenu1_N2", "PopupMenu1_N3", "PopupMenu1_N4", "PopupMenu1_N5", "PopupMenu1_N6",
    "PopupMenu2_s1", "PopupMenu2_N7",
};

// Binary mode writes the text byte for byte with no newline translation, and any existing file is
// replaced. The tests use it for settings files and for deliberately broken or empty pictures.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads the whole file as raw bytes so tests can compare content exactly, for example a settings
// file that must stay unchanged or a GIF header.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Gives the rows' texts in display order; the list tests compare these against expected entries,
// including any ",delay" suffix.
QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int row = 0; row < list.count(); ++row) lines << list.item(row)->text();
    return lines;
}

// Whether some process holds a flock on the file (from /proc/locks, matched by inode).
bool IsLocked(const std::string& path) {
    // stat gives the inode to match; a missing file is reported as not locked. If stat succeeds
    // the zero-initialised record is filled, and otherwise it is never read.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device;
        // A /proc/locks line reads as ordinal, lock kind, mode, access, pid, then
        // "major:minor:inode". Only the first six fields are read; the rest of the line, the
        // range, is ignored.
        fields >> number >> kind >> mode >> access >> pid >> device;
        // The device field ends with the inode, so for inode 131074 the field "08:01:131074" ends
        // with ":131074". Only FLOCK entries count, so POSIX record locks on the same file are not
        // seen here.
        if (kind == "FLOCK" && device.ends_with(":" + std::to_string(status.st_ino))) return true;
    }
    return false;
}

}  // namespace

// This is the QtTest object. Each private slot is one test, and init and cleanup run around every
// slot. m_Dialogs stays one object for the whole run, so a window built by Open always talks to
// the same fake that the test fills and reads.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // A fresh temporary folder for each test, made in init. It holds the settings file and every
    // picture or output the test writes, and it goes away in cleanup.
    std::unique_ptr<QTemporaryDir> m_Dir;
    // Reset in init by assignment rather than replaced, so its address stays the same object that
    // each window receives at construction.
    FakeDialogs m_Dialogs;
    // A test may Open several times. Each call builds the new window before the old one is
    // destroyed, so tests close the old window first whenever the new one must read what the old
    // one saved.
    std::unique_ptr<TForm1> m_Window;

    // The settings file sits in a config subfolder of the temporary folder. That folder exists
    // only after WriteSettings creates it or the window writes there on close.
    std::string SettingsPath() const { return m_Dir->filePath("config/Pictamber.ini").toStdString(); }
    std::string FilePath(const char* name) const { return m_Dir->filePath(name).toStdString(); }

    // The window reads the settings at construction and is shown before any test input, so widget
    // visibility and key events behave as on screen under the offscreen platform.
    TForm1& Open() {
        m_Window = std::make_unique<TForm1>(m_Dialogs, SettingsPath());
        m_Window->show();
        return *m_Window;
    }
    template <class T>
    T* Get(const char* name) const {
        // findChild searches the whole widget tree by object name. The names are those of the
        // window's components, the same names the settings keys use.
        T* widget = m_Window->findChild<T*>(name);
        // qFatal aborts the whole test run, not just this test. A renamed or missing component
        // therefore stops every later test instead of failing one.
        if (widget == nullptr) qFatal("no component %s", name);
        return widget;
    }
    // The action is looked up only inside the named menu. A missing name gives nullptr, which the
    // callers then trigger directly.
    QAction* Item(const char* menu, const char* name) const { return Get<QMenu>(menu)->findChild<QAction*>(name); }
    QListWidget* List() const { return Get<QListWidget>("BitmapListBox"); }
    void Select(int row) const {
        // Signals are blocked while the current row changes, so the window's handlers for a row
        // change do not run. Tests that want the preview updated click or call BitmapListBoxClick
        // explicitly.
        const QSignalBlocker quiet(List());
        List()->setCurrentRow(row);
    }
    void FillList(const std::vector<std::string>& lines) {
        // The queued answer is what the fake's OpenPictures returns for the next picture dialog.
        // The entries need not exist on disk: texts such as "/p/a.png,250" are taken as typed,
        // delay suffix included.
        m_Dialogs.Pictures.push_back(lines);
        Get<QToolButton>("btn3")->click();
    }
    // Writes a solid picture whose format QImage picks from the name's extension. A failed save
    // fails the check inside this helper, and the calling test goes on with a missing file.
    void WritePicture(const char* name, int width, int height, QColor colour) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(QString::fromStdString(FilePath(name))));
    }
    // A drop from a file manager: the files as URLs, without a drag source in this program.
    static void DropFiles(QWidget* target, const QStringList& paths) {
        // The mime data lives on the stack, which is enough because sendEvent delivers both events
        // synchronously and the target has handled them before this function returns.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // The enter event goes first so the target can accept the drag as it would for a real
        // drag; the drop follows at the same point with the same data.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    // Runs act once the progress bar reaches at least value.
    void WhenProgressReaches(int value, std::function<void()> act) {
        // Tests pass small values such as 0 or 1 to act just after a run has started, or exact
        // step numbers to act in a chosen phase.
        auto* bar = Get<QProgressBar>("RunProgress");
        // The flag is shared by every call of the lambda, so act runs only once even though the
        // bar keeps changing and the connection stays for the bar's lifetime.
        auto done = std::make_shared<bool>(false);
        // The bar is the context object, so the connection ends with the window. act runs inside
        // the run, before the click that started it returns, which the cancel and close tests rely
        // on.
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [value, act, done](int now) {
            if (now >= value && !*done) {
                *done = true;
                act();
            }
        });
    }
    // Lists only the top-level names in the temporary folder. Cancel tests compare two listings to
    // prove that a stopped run left no temporary or partial files beside the output.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir->path().toStdString()))
            names.insert(entry.path().filename().string());
        return names;
    }
    void WriteSettings(const std::string& text) const {
        // The config folder must exist before the file is written, and the file must be in place
        // before Open, because the window reads the settings only at construction.
        std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
        WriteText(SettingsPath(), text);
    }

private slots:
    void init() {
        // A new folder for every test, so no settings file or output carries over from an earlier
        // test.
        m_Dir = std::make_unique<QTemporaryDir>();
        // Assigning a fresh fake clears every queued answer, every record and both callbacks
        // without changing the object the windows point to.
        m_Dialogs = FakeDialogs();
    }
    void cleanup() {
        // The window is hidden and destroyed before its folder is removed, so anything it does
        // while going away still finds its settings path.
        if (m_Window) m_Window->hide();
        m_Window.reset();
        m_Dir.reset();
    }

    // With no settings file the close must write every design value. No error box may appear, even
    // though the config folder does not exist beforehand.
    void FirstCloseWritesEveryKeyInOrder() {
        TForm1& window = Open();
        QCOMPARE(window.windowTitle(), QString(kWindowCaption));
        QCOMPARE(window.StatusText(), QString(kProjectLine));
        window.close();
        QVERIFY(m_Dialogs.Errors.empty());

        const TIniFile ini(SettingsPath());
        // ReadSection gives the key names in file order, so this check covers both the set of keys
        // and their order.
        QCOMPARE(ini.ReadSection("Form1"), kEveryKey);
        QCOMPARE(ini.ReadSection("word"), std::vector<std::string>{"font"});
        // These are the design values as they are written. The btn3 and btn6 keys hold the
        // buttons' captions, and btn1 is written with an empty value, which differs from the "?"
        // default used below for a missing key.
        const std::pair<const char*, const char*> designValues[] = {
            {"SpinEdit1", "1000"}, {"cbb1", "0"},   {"e2", "320"},       {"e3", "240"},        {"rg1", "0"},
            {"CheckBox2", "1"},    {"rg2", "4"},    {"rg3", "4"},        {"chk1", "0"},        {"btn3", "添加图片"},
            {"btn6", "向下移动"},  {"btn1", ""},    {"RadioButton3", "1"}, {"RadioButton1", "0"},
            {"ImageEnView1", "100"}, {"PopupMenu1_N1", "0"}, {"RzSizePanel1_width", "228"},
        };
        for (const auto& [key, value] : designValues) QCOMPARE(ini.ReadString("Form1", key, "?"), std::string(value));
        // The font is stored in its own word section as the text FontToText makes of the window's
        // current text-mark font.
        QCOMPARE(ini.ReadString("word", "font", ""), FontToText(window.TextMarkFont()));
    }

    // Each key written by hand must reach its control. Keys that are absent keep their design
    // values, and a value typed by hand such as a fractional zoom is read as written.
    void HandWrittenValuesAreRestored() {
        TFont font;
        font.Name = "WenQuanYi Zen Hei Mono";
        // The colour integer keeps red in its low byte: 0x0000FF comes out as QColor(255, 0, 0) in
        // the edit's text colour below.
        font.Color = 0x0000FF;
        font.Height = -20;
        font.Style = FontStyle::Bold;
        // cbb1=-1 is expected to select the first item, as the drop-down rules test shows.
        // ImageEnView1 holds the zoom as a decimal percentage.
        WriteSettings("[Form1]\ncbb1=-1\nrg1=3\nRzSizePanel1_width=300\ne2=640\nRzButtonEdit2=水印\n"
                      "Edit5=/tmp/out/\nRadioButton3=0\nRadioButton4=1\nCheckBox1=1\nImageEnView1=43.5\n"
                      "[word]\nfont=" + FontToText(font) + "\n");
        TForm1& window = Open();
        QVERIFY(m_Dialogs.Errors.empty());

        QCOMPARE(Get<QComboBox>("cbb1")->currentIndex(), 0);
        QCOMPARE(Get<RadioGroup>("rg1")->ItemIndex(), 3);
        QCOMPARE(Get<SidePanel>("RzSizePanel1")->width(), 300);
        QCOMPARE(Get<QSpinBox>("e2")->value(), 640);
        QCOMPARE(Get<QLineEdit>("Edit5")->text(), QString("/tmp/out/"));
        QVERIFY(Get<QRadioButton>("RadioButton4")->isChecked());
        QVERIFY(!Get<QRadioButton>("RadioButton3")->isChecked());
        QVERIFY(Get<QCheckBox>("CheckBox1")->isChecked());
        QCOMPARE(Get<ZoomView>("ImageEnView1")->Zoom(), 43.5);
        QCOMPARE(window.TextMarkFont(), font);
        auto* edit = Get<ButtonEdit>("RzButtonEdit2");
        QCOMPARE(edit->font().family(), QString("WenQuanYi Zen Hei Mono"));
        QVERIFY(edit->font().bold());
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(255, 0, 0));

        // Keys that are not there keep their design values.
        QCOMPARE(Get<QSpinBox>("SpinEdit1")->value(), 1000);
        QCOMPARE(Get<QSpinBox>("e3")->value(), 240);
        QCOMPARE(Get<RadioGroup>("rg2")->ItemIndex(), 4);

        // The options read from the controls are what a run uses. SizeMode follows cbb1 (0),
        // TransparencyMode follows rg1 (3), and PictureMarkPosition follows rg2 (4, its design
        // value).
        const FrameOptions options = window.ReadFrameOptions();
        QCOMPARE(options.SizeMode, 0);
        QCOMPARE(options.TransparencyMode, 3);
        QCOMPARE(options.CustomWidth, 640);
        QCOMPARE(options.TextMarkText, std::string("水印"));
        QCOMPARE(options.TextMarkFont, font);
        QCOMPARE(options.PictureMarkPosition, 4);

        // The width dragged by the user is what the next start finds.
        window.close();
        // The width read at start, 300, is written back on close rather than the design width 228.
        QCOMPARE(TIniFile(SettingsPath()).ReadInteger("Form1", "RzSizePanel1_width", 0), 300);
    }

    // Each row is the stored cbb1 text and the index the drop-down must show. A negative value and
    // text that is not a number both select the first item, and an index past the items selects
    // none (-1).
    void DropDownIndexRules_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("-1 reads as the first") << "-1" << 0;
        QTest::newRow("an item") << "3" << 3;
        QTest::newRow("beyond the items chooses none") << "7" << -1;
        QTest::newRow("no number") << "x" << 0;
    }
    void DropDownIndexRules() {
        QFETCH(QString, stored);
        QFETCH(int, index);
        // Only cbb1 is written, so every other control keeps its design value and only this rule
        // is under test.
        WriteSettings("[Form1]\ncbb1=" + stored.toStdString() + "\n");
        Open();
        QCOMPARE(Get<QComboBox>("cbb1")->currentIndex(), index);
    }

    // A font text of only 32 characters is dropped without an error box, unlike the damaged font
    // text in the next test. The text-mark font then falls back to the window's own family and
    // black.
    void FontTextOf32BytesIsIgnored() {
        TFont other;
        other.Name = "Other";
        other.Color = 0xFF;
        const std::string text = FontToText(other);
        // The cut is taken from a real FontToText result, so the shorter text starts exactly as a
        // valid font text does.
        WriteSettings("[word]\nfont=" + text.substr(0, 32) + "\n");
        TForm1& window = Open();
        QVERIFY(m_Dialogs.Errors.empty());
        QCOMPARE(window.TextMarkFont().Name, window.font().family().toStdString());
        QCOMPARE(window.TextMarkFont().Color, kBlack);
    }

    void DamagedSettingsFileStillStarts() {
        // Each bad value tests one rule. Lines outside a proper section header are ignored and do
        // not stop the keys after them. Duplicate keys are matched without regard to case. Values
        // out of range are either ignored or clamped, depending on the control.
        WriteSettings("garbage line\n[Form1\n[Form1]\ncbb1=2\nCBB1=3\nSpinEdit1=abc\ne2=0\ne3=99999999\nrg1=9\n"
                      "rg2=-5\nImageEnView1=-3\nRzSizePanel1_width=wide\nCheckBox2=x\nchk2=1\n=\n"
                      "[word]\nfont=000000FFFFFFFFE8001G0060000100004Mono\n");
        TForm1& window = Open();
        QVERIFY(window.isVisible());
        // The only error comes from the font text; no bad Form1 value produces an error. The
        // message quotes the piece of text that could not be read as an integer.
        QCOMPARE(m_Dialogs.Errors, std::vector<QString>{"'$001G' is not a valid integer value."});
        // "CBB1=3" counts as a duplicate of "cbb1=2", and the first one read wins.
        QCOMPARE(Get<QComboBox>("cbb1")->currentIndex(), 2);  // the first of duplicate keys
        QCOMPARE(Get<QSpinBox>("SpinEdit1")->value(), 1000);
        // e2=0 and e3=99999999 are out of the spin boxes' ranges. Both keep their design values
        // (320 and 240) and are not clamped to the nearest limit.
        QCOMPARE(Get<QSpinBox>("e2")->value(), 320);
        QCOMPARE(Get<QSpinBox>("e3")->value(), 240);
        QCOMPARE(Get<RadioGroup>("rg1")->ItemIndex(), 3);   // clamped to the items
        QCOMPARE(Get<RadioGroup>("rg2")->ItemIndex(), -1);  // none
        // A negative zoom is not applied, so the zoom stays at the design 100 percent. The panel
        // width "wide" is not a number and leaves the design 228.
        QCOMPARE(Get<ZoomView>("ImageEnView1")->Zoom(), 100.0);
        QCOMPARE(Get<SidePanel>("RzSizePanel1")->width(), 228);
        // "x" is not read as false: CheckBox2 keeps its design state (checked), while chk2=1 is
        // applied.
        QVERIFY(Get<QCheckBox>("CheckBox2")->isChecked());
        QVERIFY(Get<QCheckBox>("chk2")->isChecked());
        QCOMPARE(window.TextMarkFont().Name, window.font().family().toStdString());
    }

    void ReadOnlySettingsFileIsReportedWithItsPath() {
        WriteSettings("[Form1]\ncbb1=1\n");
        ::chmod(SettingsPath().c_str(), 0444);
        TForm1& window = Open();
        window.close();
        // The error names the settings path and ends with a point. The window still closes, and
        // the file keeps its old bytes.
        const QString expected = QString::fromStdString("Unable to write to " + SettingsPath() + ".");
        QCOMPARE(m_Dialogs.Errors, std::vector<QString>{expected});
        QCOMPARE(ReadText(SettingsPath()), std::string("[Form1]\ncbb1=1\n"));
        QVERIFY(!window.isVisible());
    }

    // The point rule compares the last character with '.', which is 0x2E. A ',' (0x2C) or '!'
    // (0x21) sorts before it and gets no point. A '/' (0x2F), a letter or a CJK character sorts
    // after it and gets one. An empty message stays empty.
    void ErrorBoxAppendsAPointAfterLaterCharacters_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("path") << "未知的图片类型!/pics/a.png" << "未知的图片类型!/pics/a.png.";
        QTest::newRow("exclamation") << "新宽度不能为0或负数!" << "新宽度不能为0或负数!";
        QTest::newRow("point") << "Done." << "Done.";
        QTest::newRow("comma sorts before the point") << "a," << "a,";
        QTest::newRow("slash sorts after it") << "/tmp/" << "/tmp/.";
        QTest::newRow("empty") << "" << "";
    }
    void ErrorBoxAppendsAPointAfterLaterCharacters() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Only the text is built here; no box is shown.
        QCOMPARE(ErrorBoxText(message.toStdString()), shown);
    }

    // With no current row, the move commands (btn5, btn6) and the delay commands (s1, N7) must
    // neither touch the entries nor rewrite the status line.
    void ListCommandsWithNothingSelectedChangeNothing() {
        Open();
        FillList({"/pics/a.png", "/pics/b.png,250", "/pics/c.png"});
        QCOMPARE(m_Window->StatusText(), QString("共3张图片"));
        const QStringList before = Lines(*List());
        m_Window->SetStatusText("x");
        for (const char* button : {"btn5", "btn6"}) Get<QToolButton>(button)->click();
        for (const char* item : {"s1", "N7"}) Item("PopupMenu2", item)->trigger();
        // The status text set to "x" survives those four commands, which shows that none of them
        // refreshed it.
        QCOMPARE(m_Window->StatusText(), QString("x"));
        // Remove (btn4) with nothing to remove still rewrites the status line with the count of
        // three, as the comparison after it shows.
        Get<QToolButton>("btn4")->click();
        QCOMPARE(m_Window->StatusText(), QString("共3张图片"));
        QCOMPARE(Lines(*List()), before);
        QVERIFY(m_Dialogs.Errors.empty());

        // Cancelling the dialog adds nothing; clearing an empty list still reports.
        Get<QToolButton>("btn3")->click();
        QCOMPARE(Lines(*List()), before);
        Get<QToolButton>("btn1")->click();
        // The second clear acts on an empty list and must still report the count of zero.
        Get<QToolButton>("btn1")->click();
        QCOMPARE(List()->count(), 0);
        QCOMPARE(m_Window->StatusText(), QString("共0张图片"));
    }

    void ListCommandsMoveRemoveAndSetDelays() {
        Open();
        // A second add appends after the entries already there, so the list reads a, b, c.
        FillList({"/p/a.png", "/p/b.png"});
        FillList({"/p/c.png"});
        QCOMPARE(m_Window->StatusText(), QString("共3张图片"));
        Select(0);
        // Row 0 has no row above it, so moving it up leaves the order as it was. The following
        // move down swaps it with b and the current row follows it to 1.
        Get<QToolButton>("btn5")->click();  // the top entry stays
        Get<QToolButton>("btn6")->click();
        QCOMPARE(Lines(*List()), QStringList({"/p/b.png", "/p/a.png", "/p/c.png"}));
        QCOMPARE(List()->currentRow(), 1);
        Get<QToolButton>("btn6")->click();
        // After the first move down, a is last. The second move down changes nothing, so the
        // current row stays at the bottom.
        Get<QToolButton>("btn6")->click();  // the bottom entry stays
        QCOMPARE(Lines(*List()), QStringList({"/p/b.png", "/p/c.png", "/p/a.png"}));
        Get<QToolButton>("btn5")->click();
        QCOMPARE(Lines(*List()), QStringList({"/p/b.png", "/p/a.png", "/p/c.png"}));

        Get<QSpinBox>("SpinEdit1")->setValue(250);
        // Setting the delay twice replaces the suffix instead of adding a second one. The line
        // ends up as ",70" after the spin box went from 250 to 70.
        Item("PopupMenu2", "s1")->trigger();
        Get<QSpinBox>("SpinEdit1")->setValue(70);
        Item("PopupMenu2", "s1")->trigger();
        QCOMPARE(List()->item(1)->text(), QString("/p/a.png,70"));
        QCOMPARE(m_Window->ParseFrameEntry(1).DelayMs, 70);
        Item("PopupMenu2", "N7")->trigger();
        QCOMPARE(List()->item(1)->text(), QString("/p/a.png"));
        // Without its suffix the entry still parses to 70 ms, which is SpinEdit1's current value.
        QCOMPARE(m_Window->ParseFrameEntry(1).DelayMs, 70);
        // Row -1 is out of range and parses to an empty path; it raises no error.
        QCOMPARE(m_Window->ParseFrameEntry(-1).Path, std::string());

        // Remove takes the current row 1 (a), leaves no selection behind and refreshes the count.
        Get<QToolButton>("btn4")->click();
        QCOMPARE(Lines(*List()), QStringList({"/p/b.png", "/p/c.png"}));
        QCOMPARE(m_Window->StatusText(), QString("共2张图片"));
        QVERIFY(List()->selectedItems().isEmpty());
        QVERIFY(m_Dialogs.Errors.empty());
    }

    // The data rows are picked so that removal is checked at the first, middle and last row, for
    // several rows including the last, and for every row.
    void RemoveTakesExactlyTheSelectedEntries_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("last") << QList<int>{3} << QStringList{"a", "b", "c"};
        QTest::newRow("first") << QList<int>{0} << QStringList{"b", "c", "d"};
        QTest::newRow("middle") << QList<int>{2} << QStringList{"a", "b", "d"};
        QTest::newRow("several, the last among them") << QList<int>{1, 3} << QStringList{"a", "c"};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3} << QStringList{};
    }
    void RemoveTakesExactlyTheSelectedEntries() {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, left);
        Open();
        FillList({"a", "b", "c", "d"});
        // Select sets the current row quietly. The loop then adds each listed row to the
        // selection, so the current row is selected too.
        Select(selected.front());
        for (const int row : selected) List()->item(row)->setSelected(true);
        Get<QToolButton>("btn4")->click();
        QCOMPARE(Lines(*List()), left);
        QCOMPARE(m_Window->StatusText(), QString("共%1张图片").arg(left.size()));
        QVERIFY(List()->selectedItems().isEmpty());
    }

    // A delay that cannot be read stops the command with an error and leaves the line unchanged.
    void BadDelayIsShownAndTheLineKept() {
        Open();
        FillList({"/p/a.png,25ms", "/p/holiday, day 1.tif"});
        Select(0);
        // "25ms" is not an integer. The command reports it and leaves the line exactly as it was,
        // suffix included.
        Item("PopupMenu2", "s1")->trigger();
        QCOMPARE(m_Dialogs.Errors, std::vector<QString>{"'25ms' is not a valid integer value."});
        QCOMPARE(List()->item(0)->text(), QString("/p/a.png,25ms"));
        // A comma inside the name is no delay: the delay goes after the whole name.
        Select(1);
        Item("PopupMenu2", "s1")->trigger();
        // The text after the comma in this name is not read as a delay. The spin box's design
        // value, 1000, is appended after the whole name, and no second error appears.
        QCOMPARE(List()->item(1)->text(), QString("/p/holiday, day 1.tif,1000"));
        QCOMPARE(m_Dialogs.Errors.size(), size_t(1));
    }

    // Moving several rows moves each of them; a block at an end stays there.
    void MovesActOnEverySelectedRow() {
        // Five rows let a selection reach both ends of the list and also move past unselected rows
        // in the middle.
        Open();
        FillList({"/p/a.png", "/p/b.png", "/p/c.png", "/p/d.png", "/p/e.png"});
        // The selection is cleared first, so rows chosen earlier do not stay selected with the new
        // ones.
        const auto choose = [&](std::initializer_list<int> rows) {
            List()->clearSelection();
            for (const int row : rows) List()->item(row)->setSelected(true);
        };
        choose({1, 3});
        Get<QToolButton>("btn5")->click();
        // Rows 1 and 3 each move up one place: b passes a and d passes c, giving b, a, d, c, e.
        QCOMPARE(Lines(*List()), (QStringList{"/p/b.png", "/p/a.png", "/p/d.png", "/p/c.png", "/p/e.png"}));
        Get<QToolButton>("btn5")->click();  // b is at the top; d passes a
        QCOMPARE(Lines(*List()), (QStringList{"/p/b.png", "/p/d.png", "/p/a.png", "/p/c.png", "/p/e.png"}));
        Get<QToolButton>("btn5")->click();  // both at the top now stay
        QCOMPARE(Lines(*List()), (QStringList{"/p/b.png", "/p/d.png", "/p/a.png", "/p/c.png", "/p/e.png"}));
        choose({2, 4});
        Get<QToolButton>("btn6")->click();  // e stays at the bottom, a passes c
        QCOMPARE(Lines(*List()), (QStringList{"/p/b.png", "/p/d.png", "/p/c.png", "/p/a.png", "/p/e.png"}));
        // The selection follows the moved rows, so a and e end up selected at rows 3 and 4.
        QCOMPARE(List()->selectedItems().size(), 2);
        QVERIFY(List()->item(3)->isSelected() && List()->item(4)->isSelected());
    }

    // The delay commands act on every selected row, and on none when one of them cannot be read.
    void DelayCommandsActOnEverySelectedRow() {
        Open();
        FillList({"/p/a.png", "/p/b.png,20", "/p/c.png", "/p/d.png"});
        // Rows 0, 1 and 3 are selected; row 2 is not and must keep its text.
        for (const int row : {0, 1, 3}) List()->item(row)->setSelected(true);
        Get<QSpinBox>("SpinEdit1")->setValue(300);
        Item("PopupMenu2", "s1")->trigger();
        // b's own delay of 20 is replaced by 300 like the other selected rows, while c stays
        // without a delay.
        QCOMPARE(Lines(*List()), (QStringList{"/p/a.png,300", "/p/b.png,300", "/p/c.png", "/p/d.png,300"}));
        List()->item(3)->setSelected(false);
        Item("PopupMenu2", "N7")->trigger();
        // With d deselected, the clear acts only on a and b, and d keeps ",300".
        QCOMPARE(Lines(*List()), (QStringList{"/p/a.png", "/p/b.png", "/p/c.png", "/p/d.png,300"}));
        List()->item(2)->setText("/p/c.png,9x");
        List()->item(2)->setSelected(true);
        // The selection now holds rows 0 to 2. One unreadable row stops the whole command: one
        // error, and no selected row gets the 300.
        Item("PopupMenu2", "s1")->trigger();
        QCOMPARE(m_Dialogs.Errors, std::vector<QString>{"'9x' is not a valid integer value."});
        QCOMPARE(Lines(*List()), (QStringList{"/p/a.png", "/p/b.png", "/p/c.png,9x", "/p/d.png,300"}));
    }

    void PickingCommandsFillTheWatermarkControls() {
        Open();
        TFont chosen;
        chosen.Name = "WenQuanYi Zen Hei";
        chosen.Color = 0x00FF00;
        chosen.Height = -24;
        m_Dialogs.Fonts.push_back(chosen);
        // A double-click on the text-mark edit opens the font dialog, the same as its button. The
        // dialog is offered the current font, and the chosen font replaces it.
        QTest::mouseDClick(Get<ButtonEdit>("RzButtonEdit2"), Qt::LeftButton);
        QCOMPARE(m_Dialogs.FontsOffered.size(), size_t{1});
        QCOMPARE(m_Window->TextMarkFont(), chosen);
        // The font queue is empty now, so the fake answers "cancelled" and the font stays the
        // chosen one.
        Get<ButtonEdit>("RzButtonEdit2")->Button()->click();  // cancelled: the font stays
        QCOMPARE(m_Window->TextMarkFont(), chosen);

        m_Dialogs.Pictures.push_back({"/marks/first.png", "/marks/second.png"});
        // The picture dialog may return several names; only the first fills the picture-mark edit.
        Get<ButtonEdit>("RzButtonEdit1")->Button()->click();
        QCOMPARE(Get<ButtonEdit>("RzButtonEdit1")->text(), QString("/marks/first.png"));
        // With the queue empty this second dialog is cancelled, and the edit keeps the earlier
        // name.
        Get<ButtonEdit>("RzButtonEdit1")->Button()->click();
        QCOMPARE(Get<ButtonEdit>("RzButtonEdit1")->text(), QString("/marks/first.png"));

        // Closing writes the picked font and path. The second window, a local one, reads them from
        // the same settings file.
        m_Window->close();
        TForm1 next(m_Dialogs, SettingsPath());
        next.show();
        QCOMPARE(next.TextMarkFont(), chosen);
        QCOMPARE(next.ReadFrameOptions().PictureMarkPath, std::string("/marks/first.png"));
    }

    void SplitTabChoosesItsFiles() {
        Open();
        m_Dialogs.Gifs.push_back("/in/anim.gif");
        m_Dialogs.Folders.push_back("/out/");
        // BitBtn5 asks for the GIF to split through OpenGif and fills Edit6 with the answer.
        Get<QPushButton>("BitBtn5")->click();
        // Double-clicking the output field opens the folder browser with the fixed prompt; the
        // chosen folder goes into Edit5 as returned.
        QTest::mouseDClick(Get<QLineEdit>("Edit5"), Qt::LeftButton);
        QCOMPARE(Get<QLineEdit>("Edit6")->text(), QString("/in/anim.gif"));
        QCOMPARE(Get<QLineEdit>("Edit5")->text(), QString("/out/"));
        QCOMPARE(m_Dialogs.FolderPrompts, std::vector<QString>{"请选择输出目录"});
        // No folder is queued any more, so the browser is cancelled and Edit5 keeps "/out/".
        Get<QPushButton>("BitBtn6")->click();  // cancelled
        QCOMPARE(Get<QLineEdit>("Edit5")->text(), QString("/out/"));
    }

    void ClickOnAnEmptyListEmptiesThePreview() {
        Open();
        Get<QLabel>("lbl1")->setText("old");
        // The click lands on the empty viewport, so there is no entry to show. The size label
        // falls back to its bare caption, the zoom label empties, and the view holds no image.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton);
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:"));
        QCOMPARE(Get<QLabel>("Label1")->text(), QString());
        QVERIFY(Get<ZoomView>("ImageEnView1")->IsEmpty());
        QVERIFY(m_Dialogs.Errors.empty());
    }

    void PreviewShowsTheEntryAtTheRunsFrameSize() {
        WritePicture("first.png", 400, 300, Qt::red);
        WritePicture("second.png", 100, 100, Qt::blue);
        Open();
        FillList({FilePath("first.png"), FilePath("second.png") + ",300"});
        // Size choice 2 is half the first picture's size: 400 × 300 gives frames of 200 × 150, and
        // every entry is previewed at that frame size.
        Get<QComboBox>("cbb1")->setCurrentIndex(2);  // "1/2"
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(1)).center());
        QVERIFY(m_Dialogs.Errors.empty());
        auto* view = Get<ZoomView>("ImageEnView1");
        QCOMPARE(view->Image().size(), QSize(200, 150));
        // The 100 × 100 square is fitted into 200 × 150 with white bands left around it, so the
        // corner is white and the centre is blue.
        QCOMPARE(view->Image().pixelColor(0, 0), QColor(Qt::white));  // the square fits with white bands
        QCOMPARE(view->Image().pixelColor(100, 75), QColor(Qt::blue));
        // The size label gives the picture's own size on disk, not the frame's size.
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:100*100"));
        QCOMPARE(Get<QLabel>("Label1")->text(), QString::fromStdString(FormatGeneral15(view->Zoom())) + "%");

        // A keyboard move runs it too; a move from code does not.
        QTest::keyClick(List(), Qt::Key_Up);
        // The Up key moves the current row from 1 to 0, and that keyboard move previews the 400 ×
        // 300 picture.
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:400*300"));
        Select(1);
        // Select and btn5 change the current row from code, so the preview still shows the 400 ×
        // 300 picture.
        Get<QToolButton>("btn5")->click();
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:400*300"));
    }

    // The preview follows every setting that shapes the frame, a moment after it changed.
    void PreviewFollowsTheSettings() {
        WritePicture("a.png", 60, 40, Qt::white);
        WritePicture("mark.png", 6, 6, Qt::blue);
        Open();
        FillList({FilePath("a.png")});
        Select(0);
        // The preview is started by a direct call, because Select changes the row without signals.
        m_Window->BitmapListBoxClick();
        auto* view = Get<ZoomView>("ImageEnView1");
        QImage shown = view->Image();
        // Each change must alter the shown image within QTRY's wait, because the preview is
        // rebuilt a moment after a setting changes. The new image becomes the baseline for the
        // next change.
        const auto changesPreview = [&](const char* what, const std::function<void()>& change) {
            change();
            QTRY_VERIFY2(view->Image() != shown, what);
            shown = view->Image();
        };
        // The text is set before the mark is switched on, so switching it on has something to
        // draw.
        Get<ButtonEdit>("RzButtonEdit2")->setText("WWW");
        changesPreview("text mark on", [&] { Get<QCheckBox>("chk2")->setChecked(true); });
        changesPreview("text", [&] { Get<ButtonEdit>("RzButtonEdit2")->setText("MMMM"); });
        TFont font = m_Window->TextMarkFont();
        font.Height = -30;
        changesPreview("font", [&] { m_Window->SetTextMarkFont(font); });
        changesPreview("text position", [&] { Get<RadioGroup>("rg3")->findChildren<QRadioButton*>().at(0)->click(); });
        changesPreview("text mark off", [&] { Get<QCheckBox>("chk2")->setChecked(false); });
        // The picture-mark path is set first, again without a check, so switching the mark on is
        // what changes the image.
        Get<ButtonEdit>("RzButtonEdit1")->setText(QString::fromStdString(FilePath("mark.png")));
        changesPreview("picture mark on", [&] { Get<QCheckBox>("chk1")->setChecked(true); });
        changesPreview("picture position", [&] { Get<RadioGroup>("rg2")->findChildren<QRadioButton*>().at(0)->click(); });
        changesPreview("picture mark off", [&] { Get<QCheckBox>("chk1")->setChecked(false); });
        changesPreview("frame size", [&] { Get<QComboBox>("cbb1")->setCurrentIndex(2); });
        // Size choice 2 halves the 60 × 40 picture to 30 × 20.
        QCOMPARE(view->Image().size(), QSize(30, 20));
        // Choice 4 switches to the custom size, after which the width spin box shapes the frame.
        Get<QComboBox>("cbb1")->setCurrentIndex(4);
        changesPreview("custom width", [&] { Get<QSpinBox>("e2")->setValue(90); });
        QVERIFY(m_Dialogs.Errors.empty());
    }

    void PreviewFailureIsShownWithEmptyView() {
        WritePicture("first.png", 40, 30, Qt::red);
        Open();
        FillList({FilePath("first.png"), FilePath("missing.png")});
        // The click hits the second row, whose file does not exist.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(1)).center());
        // The expected message is the failure text with the path, a point added by the error box
        // rule, and the cause on its own line.
        const QString expected = QString::fromStdString("图像信息获取失败!" + FilePath("missing.png") + ".\n原因:文件不存在");
        QCOMPARE(m_Dialogs.Errors, std::vector<QString>{expected});
        // After the failure the view is empty and the size label keeps only its caption.
        QVERIFY(Get<ZoomView>("ImageEnView1")->IsEmpty());
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:"));
    }

    void ZoomCommandsStepWithinTheirLimits() {
        Open();
        auto* view = Get<ZoomView>("ImageEnView1");
        // An image is set directly so the zoom commands have something to act on without any list
        // entry.
        view->SetImage(QImage(50, 40, QImage::Format_RGB32));
        const struct {
            double from;
            const char* item;
            double to;
        } steps[] = {{498, "N5", 503}, {500, "N5", 500}, {12, "N6", 7}, {10, "N6", 10}, {37, "N1", 100}};
        for (const auto& step : steps) {
            view->SetZoom(step.from);
            Item("PopupMenu1", step.item)->trigger();
            QCOMPARE(view->Zoom(), step.to);
            // After every step the zoom label shows the new value in FormatGeneral15 form followed
            // by "%".
            QCOMPARE(Get<QLabel>("Label1")->text(), QString::fromStdString(FormatGeneral15(step.to)) + "%");
        }
        Item("PopupMenu1", "N2")->trigger();
        const QSize area = view->maximumViewportSize();
        // N2 fits the 50 × 40 image to the viewport: the zoom is 100 times the smaller of the two
        // ratios of viewport size to image size.
        QCOMPARE(view->Zoom(), 100.0 * std::min(area.width() / 50.0, area.height() / 40.0));

        // The wheel zooms by itself and the label follows.
        view->SetZoom(100);
        // One notch of 120 units upward on the viewport, sent without modifiers.
        QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(view->Zoom() > 100);
        QCOMPARE(Get<QLabel>("Label1")->text(), QString::fromStdString(FormatGeneral15(view->Zoom())) + "%");
    }

    void ConvertWritesTheGifAndReports() {
        WritePicture("a.png", 40, 30, Qt::red);
        WritePicture("b.png", 20, 20, Qt::blue);
        Open();
        // With an empty list the run stops before the save dialog. One message explains why, and
        // FileDialogs stays 0.
        Get<QPushButton>("btn2")->click();  // an empty list asks for no file and says why
        QCOMPARE(m_Dialogs.FileDialogs, 0);
        QCOMPARE(m_Dialogs.Messages.size(), size_t{1});
        QCOMPARE(m_Dialogs.Messages[0].Text, QString("列表中没有图片,请先添加图片!"));
        m_Dialogs.Messages.clear();

        FillList({FilePath("a.png"), FilePath("b.png") + ",500"});
        m_Window->SetStatusText("before");
        // The save queue is empty here, so the dialog is cancelled and the run leaves the status
        // line as set.
        Get<QPushButton>("btn2")->click();  // cancelled
        QCOMPARE(m_Window->StatusText(), QString("before"));

        const std::string output = FilePath("anim.gif");
        m_Dialogs.SaveNames.push_back(output);
        Get<QPushButton>("btn2")->click();
        QVERIFY(m_Dialogs.Errors.empty());
        // The output starts with the GIF89a signature, so a GIF file was written at the chosen
        // name.
        QVERIFY(ReadText(output).starts_with("GIF89a"));
        QCOMPARE(m_Window->StatusText(), QString::fromStdString("生成完毕,保存到" + output));
        QCOMPARE(m_Dialogs.Messages.size(), size_t{1});
        QCOMPARE(m_Dialogs.Messages[0].Text, QString("生成完毕!"));
        QCOMPARE(m_Dialogs.Messages[0].Caption, QString("提示"));
        // After the completion message, the result is offered once with the output path, and the
        // start button is enabled again.
        QCOMPARE(m_Dialogs.ResultsOffered, std::vector<std::string>{output});
        QVERIFY(Get<QPushButton>("btn2")->isEnabled());

        // Split it back: one picture per frame, then the report.
        std::filesystem::create_directory(FilePath("out"));
        Get<QLineEdit>("Edit6")->setText(QString::fromStdString(output));
        Get<QLineEdit>("Edit5")->setText(QString::fromStdString(FilePath("out") + "/"));
        // RadioButton1 makes the split write PNG files. Splits that leave it unchecked write BMP
        // files, as the split tests below show.
        Get<QRadioButton>("RadioButton1")->setChecked(true);
        Get<QPushButton>("Button6")->click();
        QVERIFY(m_Dialogs.Errors.empty());
        // Pictures are named after the GIF with a 1-based frame number, so anim.gif gives
        // anim_1.png and anim_2.png, plus a log.txt in the same folder.
        QVERIFY(std::filesystem::exists(FilePath("out/anim_1.png")));
        QVERIFY(std::filesystem::exists(FilePath("out/anim_2.png")));
        QVERIFY(std::filesystem::exists(FilePath("out/log.txt")));
        QCOMPARE(m_Dialogs.Messages.size(), size_t{2});
        QCOMPARE(m_Dialogs.Messages[1].Text, QString("分解完毕!"));
        QVERIFY(m_Window->StatusText().startsWith("分解完毕,共2个图片"));
        QVERIFY(Get<QPushButton>("Button6")->isEnabled());
    }

    void ComposedSplitIsAChoiceOfItsOwn() {
        // A 4 x 2 red frame, then one blue pixel at (2, 1).
        const std::string gif = FilePath("opt.gif");
        // The first frame is a 4 × 2 block of index 0 (red). The second frame is one pixel of
        // index 1 (blue) at (2, 1).
        WriteGif(gif, {{0, 0, 4, 2, 0}, {2, 1, 1, 1, 1}});
        std::filesystem::create_directory(FilePath("out"));
        Open();
        auto* composed = Get<QCheckBox>("ComposedBox");
        QVERIFY(!composed->isChecked());
        composed->setChecked(true);
        // Ticking the composed option disables CheckBox1; the check after the restart shows that
        // this holds on start as well.
        QVERIFY(!Get<QCheckBox>("CheckBox1")->isEnabled());
        Get<QLineEdit>("Edit6")->setText(QString::fromStdString(gif));
        Get<QLineEdit>("Edit5")->setText(QString::fromStdString(FilePath("out") + "/"));
        Get<QRadioButton>("RadioButton1")->setChecked(true);
        Get<QPushButton>("Button6")->click();
        QVERIFY(m_Dialogs.Errors.empty());
        const QImage second(QString::fromStdString(FilePath("out/opt_2.png")));
        // The composed second picture keeps the whole 4 × 2 screen: red from the first frame, with
        // the second frame's blue pixel drawn over it at (2, 1).
        QCOMPARE(second.size(), QSize(4, 2));
        QCOMPARE(second.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(second.pixel(2, 1), qRgb(0, 0, 255));

        // Kept in a section of its own; Form1 keeps its keys and their order.
        m_Window->close();
        const TIniFile ini(SettingsPath());
        QCOMPARE(ini.ReadSection("Form1"), kEveryKey);
        // The option is saved in a Split section of its own, and the Form1 keys stay exactly
        // kEveryKey.
        QVERIFY(ini.ReadBool("Split", "Composed", false));
        Open();
        QVERIFY(Get<QCheckBox>("ComposedBox")->isChecked());
        QVERIFY(!Get<QCheckBox>("CheckBox1")->isEnabled());
    }

    void PreviewPlaysAnimatedGifsAndStopsWhenClosed() {
        // The hook posts CheckSynchronize to the main event loop, so work that background threads
        // hand to the main thread runs while QTRY waits. It is cleared at the end so later tests
        // post nothing.
        SetWakeMainThread([] { QMetaObject::invokeMethod(qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection); });
        // The thread count taken here is compared again after the preview is destroyed, to show
        // that its painter thread has ended.
        const int threadsBefore = ThreadCount();
        const std::string gif = FilePath("loop.gif");
        // Three frames with the loop extension set to 0. The second frame covers only the middle 4
        // × 4, so painting must combine it with the first.
        WriteGif(gif, {{0, 0, 8, 8, 0}, {2, 2, 4, 4, 1}, {0, 0, 8, 8, 1}}, 1, 0);
        auto preview = std::make_unique<PicturePreview>(64, false);
        preview->ShowFile(QString::fromStdString(gif));
        QTRY_VERIFY_WITH_TIMEOUT(preview->Playing(), 5000);
        // Looping forever: more frames than the file has.
        QTRY_VERIFY_WITH_TIMEOUT(preview->PaintedFrames() > 4, 5000);
        QVERIFY(!preview->pixmap().isNull());
        // Another file replaces the animation; a still picture plays nothing.
        WritePicture("still.png", 10, 10, Qt::green);
        preview->ShowFile(QString::fromStdString(FilePath("still.png")));
        // The still picture replaces the animation at once: nothing plays, but a pixmap is shown.
        QVERIFY(!preview->Playing());
        QVERIFY(!preview->pixmap().isNull());
        preview->ShowFile(QString::fromStdString(gif));
        QTRY_VERIFY_WITH_TIMEOUT(preview->Playing(), 5000);
        // Destroying the preview while the animation plays must stop its painter. The thread count
        // taken just after must equal the one from before.
        preview.reset();  // the dialog closes while the painter runs
        QCOMPARE(ThreadCount(), threadsBefore);
        SetWakeMainThread(nullptr);
    }

    void PreviewOfBadAndHeavyGifs() {
        SetWakeMainThread([] { QMetaObject::invokeMethod(qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection); });
        const int threadsBefore = ThreadCount();
        PicturePreview preview(64, false);

        // Cut inside the third frame: the two frames before it play.
        const std::string whole = FilePath("whole.gif");
        WriteGif(whole, {{0, 0, 8, 8, 0}, {0, 0, 8, 8, 1}, {0, 0, 8, 8, 0}}, 1, 0);
        const std::string bytes = ReadText(whole);
        // Six bytes are cut from the end. A GIF ends with a one-byte trailer, so the cut takes the
        // trailer and the last five bytes of the third frame's data.
        WriteText(FilePath("cut.gif"), bytes.substr(0, bytes.size() - 6));
        preview.ShowFile(QString::fromStdString(FilePath("cut.gif")));
        // More than two painted frames means the two complete frames are shown again and again.
        QTRY_VERIFY_WITH_TIMEOUT(preview.PaintedFrames() > 2, 5000);
        WriteText(FilePath("text.gif"), "not a picture");
        preview.ShowFile(QString::fromStdString(FilePath("text.gif")));
        // The text file is given time to be read, and then no pixmap may remain from the earlier
        // animation.
        QTest::qWait(50);
        QVERIFY(preview.pixmap().isNull());

        // Ten thousand frames of one pixel are read off the interface thread and play.
        std::vector<PlannedFrame> many(10000, PlannedFrame{0, 0, 1, 1, 0});
        WriteGif(FilePath("many.gif"), many);
        preview.ShowFile(QString::fromStdString(FilePath("many.gif")));
        QTRY_VERIFY_WITH_TIMEOUT(preview.Playing(), 20000);

        // A screen too large for a composite is painted straight into the pane, frame by frame.
        WriteGif(FilePath("large.gif"), {{0, 0, 4100, 4100, 0}, {0, 0, 4100, 4100, 1}}, 1, 0);
        preview.ShowFile(QString::fromStdString(FilePath("large.gif")));
        QTRY_VERIFY_WITH_TIMEOUT(preview.PaintedFrames() > 2, 20000);
        preview.Clear();
        // Clear must end the painter thread just as destroying the preview does.
        QCOMPARE(ThreadCount(), threadsBefore);
        SetWakeMainThread(nullptr);
    }

    void ChosenColoursAreUsedShownAndRemembered() {
        QImage gradient(64, 48, QImage::Format_RGB888);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) gradient.setPixelColor(x, y, QColor(x * 4, y * 5, 255 - x * 2));
        QVERIFY(gradient.save(QString::fromStdString(FilePath("g.png"))));
        const auto distinct = [](const QImage& image) {
            std::set<QRgb> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
            return colours.size();
        };
        Open();
        FillList({FilePath("g.png")});
        auto* colours = Get<QComboBox>("ColourBox");
        auto* dither = Get<QComboBox>("DitherBox");
        // With the first colour mode, dithering is disabled.
        QVERIFY(!dither->isEnabled());  // the halftone colours are never dithered
        auto* optimize = Get<QCheckBox>("OptimizeBox");
        auto* lossy = Get<QSpinBox>("LossyBox");
        // Optimising starts unchecked and lossy at 0 for that mode.
        QVERIFY(!optimize->isChecked());  // halftone files stay as they always were written
        QCOMPARE(lossy->value(), 0);
        Select(0);
        // A real click on the row, which is what starts the preview.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(0)).center());
        auto* view = Get<ZoomView>("ImageEnView1");
        // The preview keeps all 3072 colours while the first mode is chosen.
        QCOMPARE(distinct(view->Image()), size_t{64 * 48});  // the prepared picture as it stands
        // Choice 2 is the mode saved as "shared". Switching to it enables dithering and ticks
        // optimising, and the preview is rebuilt with the new mode.
        colours->setCurrentIndex(2);  // shared; the preview follows
        QVERIFY(dither->isEnabled());
        QVERIFY(optimize->isChecked());  // chosen palettes store only what changed unless unticked
        dither->setCurrentIndex(1);
        lossy->setValue(30);
        QVERIFY(m_Dialogs.Errors.empty());
        // With a shared palette the preview is cut to at most 256 colours. More than 100 remain
        // for this gradient with dithering on.
        QVERIFY(distinct(view->Image()) <= 256);
        QVERIFY(distinct(view->Image()) > 100);

        const std::string output = FilePath("anim.gif");
        m_Dialogs.SaveNames.push_back(output);
        Get<QPushButton>("btn2")->click();
        QVERIFY(m_Dialogs.Errors.empty());
        const std::string bytes = ReadText(output);
        QVERIFY(bytes.size() > 10);
        // Byte 10 of a GIF is the packed field of the logical screen descriptor, and its top bit
        // 0x80 says a global colour table follows.
        QVERIFY((static_cast<uint8_t>(bytes[10]) & 0x80) != 0);  // one global table

        m_Window->close();
        const TIniFile ini(SettingsPath());
        QCOMPARE(ini.ReadSection("Form1"), kEveryKey);
        // The colour choices live in their own Colours section, saved as words: "shared" and
        // "floyd-steinberg".
        QCOMPARE(ini.ReadString("Colours", "Palette", ""), std::string("shared"));
        QCOMPARE(ini.ReadString("Colours", "Dither", ""), std::string("floyd-steinberg"));
        QCOMPARE(ini.ReadBool("Colours", "Optimize", false), true);
        QCOMPARE(ini.ReadInteger("Colours", "Lossy", 0), 30);
        Open();
        QCOMPARE(Get<QComboBox>("ColourBox")->currentIndex(), 2);
        QCOMPARE(Get<QComboBox>("DitherBox")->currentIndex(), 1);
        QCOMPARE(m_Window->ReadColourOptions().Dither, DitherKind::FloydSteinberg);
        QCOMPARE(m_Window->ReadColourOptions().Optimize, true);
        QCOMPARE(m_Window->ReadColourOptions().Lossy, 30);

        // The user's own choice is remembered too, against the mode's.
        Get<QCheckBox>("OptimizeBox")->setChecked(false);
        m_Window->close();
        Open();
        QVERIFY(!Get<QCheckBox>("OptimizeBox")->isChecked());
        Get<QComboBox>("ColourBox")->setCurrentIndex(0);
        QVERIFY(!Get<QCheckBox>("OptimizeBox")->isChecked());
        Get<QCheckBox>("OptimizeBox")->setChecked(true);
        QCOMPARE(m_Window->ReadColourOptions().Optimize, true);
    }

    void ConvertFailureWritesNothing() {
        WritePicture("a.png", 40, 30, Qt::red);
        Open();
        // The second entry does not exist, so the run fails while preparing it.
        FillList({FilePath("a.png"), FilePath("gone.png")});
        m_Dialogs.SaveNames.push_back(FilePath("anim.gif"));
        QString statusWhileShown;
        // The callback runs while the error box would be on screen, so it catches the status line
        // as it stands during the box.
        m_Dialogs.WhileErrorShown = [&] { statusWhileShown = m_Window->StatusText(); };
        Get<QPushButton>("btn2")->click();
        QCOMPARE(m_Dialogs.Errors.size(), size_t{1});
        // The message as the system words it, the cause on a line of its own.
        QVERIFY(m_Dialogs.Errors[0].endsWith(QString::fromStdString(FilePath("gone.png") + ".\n原因:文件不存在")));
        // While the box stands the status line says what failed, then the list's count again.
        QCOMPARE(statusWhileShown, "生成失败," + m_Dialogs.Errors[0]);
        QCOMPARE(m_Window->StatusText(), QString("共2张图片"));
        QVERIFY(Get<QProgressBar>("RunProgress")->isHidden());
        QVERIFY(m_Dialogs.Messages.empty());
        // No output file is left, the progress bar is hidden, and no completion message appears.
        QVERIFY(!std::filesystem::exists(FilePath("anim.gif")));
        QVERIFY(Get<QPushButton>("btn2")->isEnabled());

        // A split with an empty field does nothing.
        Get<QPushButton>("Button6")->click();
        QVERIFY(m_Dialogs.Messages.empty());
        QCOMPARE(m_Dialogs.Errors.size(), size_t{1});
    }

    // The output may not be a picture of the list, reached by its own name or through a link;
    // the run does not start and the picture stays whole.
    void OutputThatIsAPictureOfTheListIsRefused() {
        WriteGif(FilePath("a.gif"), {{0, 0, 4, 4, 0}, {0, 0, 4, 4, 1}, {0, 0, 4, 4, 0}});
        WritePicture("b.png", 4, 4, Qt::blue);
        // A symbolic link to a.gif, so the check must resolve the name to the file it points to.
        std::filesystem::create_symlink(FilePath("a.gif"), FilePath("link.gif"));
        const std::string before = ReadText(FilePath("a.gif"));
        Open();
        FillList({FilePath("a.gif"), FilePath("b.png") + ",300"});
        bool started = false;
        // A value of 0 catches the first progress change of any run; the flag stays false if no
        // run ever starts.
        WhenProgressReaches(0, [&] { started = true; });
        // Each name is refused in turn: the picture itself, a link to it, and the second entry
        // even though its line has a delay suffix.
        for (const char* name : {"a.gif", "link.gif", "b.png"}) {
            // The errors are cleared before each attempt, so each attempt must give exactly one
            // error naming the refused path.
            m_Dialogs.Errors.clear();
            m_Dialogs.SaveNames.push_back(FilePath(name));
            Get<QPushButton>("btn2")->click();
            QCOMPARE(m_Dialogs.Errors.size(), size_t{1});
            QCOMPARE(m_Dialogs.Errors[0],
                     QString::fromStdString("输出文件不能是列表中的图片或水印图片!" + FilePath(name) + "."));
        }
        QVERIFY(!started);
        // The refused picture keeps its exact bytes, so nothing was opened for writing.
        QCOMPARE(ReadText(FilePath("a.gif")), before);
        QVERIFY(m_Dialogs.Messages.empty());
        QVERIFY(Get<QPushButton>("btn2")->isEnabled());
    }

    void PreviewClearsWhenItsEntryGoes() {
        WritePicture("a.png", 40, 30, Qt::red);
        WritePicture("b.png", 20, 20, Qt::blue);
        Open();
        FillList({FilePath("a.png"), FilePath("b.png"), FilePath("a.png")});
        auto* view = Get<ZoomView>("ImageEnView1");
        // The preview now shows row 1, b.png.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(1)).center());
        QVERIFY(!view->IsEmpty());
        // Another entry goes: the preview stays.
        Select(2);
        // Row 2 holds the same file as row 0 but is not the previewed entry, so removing it leaves
        // the preview as it was.
        Get<QToolButton>("btn4")->click();
        QVERIFY(!view->IsEmpty());
        Select(1);
        Get<QToolButton>("btn4")->click();
        // Removing the previewed entry empties the view and resets the size label.
        QVERIFY(view->IsEmpty());
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:"));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(0)).center());
        // Clearing the whole list also empties a preview that was showing.
        Get<QToolButton>("btn1")->click();
        QVERIFY(view->IsEmpty());
    }

    void KeyboardRemovesAddsStartsAndCancels() {
        WritePicture("a.png", 40, 30, Qt::red);
        TForm1& window = Open();
        // Key clicks sent to the window need it to be the active one, so the test waits for that
        // first.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString a = QString::fromStdString(FilePath("a.png"));
        FillList({FilePath("a.png") + ",1", FilePath("a.png") + ",2", FilePath("a.png") + ",3"});
        List()->setFocus();
        // Rows 0 and 2 are selected, and Delete removes both, leaving the ",2" entry.
        Select(0);
        List()->item(2)->setSelected(true);
        QTest::keyClick(List(), Qt::Key_Delete);
        QCOMPARE(Lines(*List()), QStringList{a + ",2"});

        m_Dialogs.Pictures.push_back({FilePath("a.png")});
        // Ctrl+O on the first tab opens the picture dialog and appends the answer.
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Lines(*List()), (QStringList{a + ",2", a}));

        // Ctrl+S and F5 start the run of the tab shown; the save dialog is cancelled here.
        const int dialogs = m_Dialogs.FileDialogs;
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_F5);
        // FileDialogs counts only picture, GIF and save dialogs. Ctrl+S and F5 each opened one
        // save dialog, and both were cancelled because the queue was empty.
        QCOMPARE(m_Dialogs.FileDialogs, dialogs + 2);
        Get<QTabWidget>("PageControl1")->setCurrentIndex(1);
        // On the split tab Ctrl+O opens the GIF dialog instead of the picture dialog.
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);  // the GIF to split
        QCOMPARE(m_Dialogs.FileDialogs, dialogs + 3);
        Get<QTabWidget>("PageControl1")->setCurrentIndex(0);

        // Escape during a run ends it.
        Select(0);
        // One entry remains after this removal, so the status line afterwards reads a count of
        // one.
        Get<QToolButton>("btn4")->click();
        const std::string output = FilePath("out.gif");
        m_Dialogs.SaveNames.push_back(output);
        // Escape is sent once the run has reached step 1, while it is under way.
        WhenProgressReaches(1, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
        QTest::keyClick(&window, Qt::Key_F5);
        // The escaped run leaves no output file and no error, and the status line returns to the
        // list count.
        QVERIFY(!std::filesystem::exists(output));
        QCOMPARE(m_Dialogs.Errors, std::vector<QString>{});
        QCOMPARE(m_Window->StatusText(), QString("共1张图片"));
    }

    void CancelInEveryPhaseLeavesNoFile_data() {
        QTest::addColumn<int>("at");
        // Three pictures: steps 0, 9 and 18 prepare them, 27 starts writing, 28 and 29 have
        // frames written, 30 is the finished file before it takes its name.
        QTest::newRow("preparing") << 9;
        QTest::newRow("writing starts") << 27;
        QTest::newRow("writing") << 28;
        QTest::newRow("written") << 30;
    }
    void CancelInEveryPhaseLeavesNoFile() {
        QFETCH(int, at);
        WritePicture("a.png", 40, 30, Qt::red);
        const std::string output = FilePath("out.gif");
        // The old content must survive every cancel, so a cancelled run never replaces the file at
        // the chosen name.
        WriteText(output, "old");
        Open();
        FillList({FilePath("a.png"), FilePath("a.png"), FilePath("a.png")});
        const std::set<std::string> before = Listing();
        m_Dialogs.SaveNames.push_back(output);
        bool shownDuringRun = false;
        WhenProgressReaches(at, [&] {
            // During the run the cancel button is shown and the start button is disabled; both are
            // checked before cancelling.
            shownDuringRun = Get<QPushButton>("CancelButton")->isVisible() && !Get<QPushButton>("btn2")->isEnabled();
            Get<QPushButton>("CancelButton")->click();
        });
        Get<QPushButton>("btn2")->click();
        QVERIFY(shownDuringRun);
        // The same top-level names as before the run: no temporary file remains beside the output.
        QCOMPARE(Listing(), before);
        QCOMPARE(ReadText(output), std::string("old"));
        QVERIFY(m_Dialogs.Errors.empty());
        QVERIFY(m_Dialogs.Messages.empty());
        QVERIFY(Get<QPushButton>("CancelButton")->isHidden());
        QVERIFY(Get<QPushButton>("btn2")->isEnabled());
        QCOMPARE(m_Window->StatusText(), QString("共3张图片"));

        // The next run goes through and fills the bar.
        m_Dialogs.SaveNames.push_back(output);
        int last = 0;
        // The connection records each value, so the last one shows the finished run reached 30.
        QObject::connect(Get<QProgressBar>("RunProgress"), &QProgressBar::valueChanged, [&last](int v) { last = v; });
        Get<QPushButton>("btn2")->click();
        QVERIFY(ReadText(output).starts_with("GIF89a"));
        QCOMPARE(last, 30);
    }

    void SplitShowsProgressAndCancels() {
        WriteGif(FilePath("anim.gif"), {{0, 0, 4, 4, 0}, {0, 0, 4, 4, 1}, {0, 0, 4, 4, 0}});
        QVERIFY(QDir().mkpath(m_Dir->filePath("out")));
        Open();
        Get<QLineEdit>("Edit6")->setText(QString::fromStdString(FilePath("anim.gif")));
        Get<QLineEdit>("Edit5")->setText(m_Dir->filePath("out/"));
        // Cancelling at step 1 stops the split after its first picture.
        WhenProgressReaches(1, [this] { Get<QPushButton>("CancelButton")->click(); });
        Get<QPushButton>("Button6")->click();
        QVERIFY(m_Dialogs.Messages.empty());  // no completion
        QVERIFY(!QFile::exists(m_Dir->filePath("out/log.txt")));
        QVERIFY(Get<QPushButton>("Button6")->isEnabled());
        QVERIFY(Get<QProgressBar>("RunProgress")->isHidden());
        // The first picture was complete when the run stopped.
        QCOMPARE(m_Window->StatusText(), QString("分解已取消,已保存1张图片"));
        QVERIFY(QFile::exists(m_Dir->filePath("out/anim_1.bmp")));
    }

    // A typed folder is a folder: its pictures go inside it, made when missing, never into its
    // parent under names that start with the folder's.
    void SplitFolderAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder");
        // %1 is replaced by the temporary folder. The "out" row reuses a folder that already
        // exists, the "missing" row needs two levels made, surrounding blanks are trimmed, and a
        // trailing backslash ends the name.
        QTest::newRow("no separator") << "%1/out" << "out";
        QTest::newRow("missing") << "%1/new/deeper" << "new/deeper";
        QTest::newRow("blanks around") << "  %1/out2 " << "out2";
        QTest::newRow("backslash") << "%1/out3\\" << "out3";
    }
    void SplitFolderAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        WriteGif(FilePath("anim.gif"), {{0, 0, 4, 4, 0}, {0, 0, 4, 4, 1}});
        QVERIFY(QDir().mkpath(m_Dir->filePath("out")));
        Open();
        // "out" already exists when this listing is taken, so both listings are compared with the
        // typed folder's first component removed.
        std::set<std::string> before = Listing();
        Get<QLineEdit>("Edit6")->setText(QString::fromStdString(FilePath("anim.gif")));
        Get<QLineEdit>("Edit5")->setText(typed.arg(m_Dir->path()));
        Get<QPushButton>("Button6")->click();
        QVERIFY(m_Dialogs.Errors.empty());
        for (const char* name : {"anim_1.bmp", "anim_2.bmp", "log.txt"})
            QVERIFY2(QFile::exists(m_Dir->filePath(folder + "/" + name)), name);
        std::set<std::string> after = Listing();
        // Any other new name at the top level, such as a picture placed beside the folder, would
        // show up here.
        after.erase(folder.section('/', 0, 0).toStdString());
        before.erase(folder.section('/', 0, 0).toStdString());
        QCOMPARE(after, before);
    }

    void SplitFolderThatCannotBeUsedIsNamed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Each row breaks one rule: a field of blanks, a path that is an existing file, and a path
        // under a file where no folder can be made.
        QTest::newRow("blanks") << "   " << "输出目录不能为空!";
        QTest::newRow("a file") << "file.txt" << "输出目录不是文件夹!";
        QTest::newRow("under a file") << "file.txt/sub" << "无法创建输出目录!";
    }
    void SplitFolderThatCannotBeUsedIsNamed() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        WriteGif(FilePath("anim.gif"), {{0, 0, 4, 4, 0}});
        WriteText(FilePath("file.txt"), "x");
        Open();
        Get<QLineEdit>("Edit6")->setText(QString::fromStdString(FilePath("anim.gif")));
        // Blanks are used as they stand. Every other row is made absolute in the temporary folder,
        // so the error text can be checked to contain the full path.
        const QString folder = typed.trimmed().isEmpty() ? typed : m_Dir->path() + "/" + typed;
        Get<QLineEdit>("Edit5")->setText(folder);
        Get<QPushButton>("Button6")->click();
        QCOMPARE(m_Dialogs.Errors.size(), size_t{1});
        QVERIFY2(m_Dialogs.Errors[0].startsWith(message), qPrintable(m_Dialogs.Errors[0]));
        if (!typed.trimmed().isEmpty()) QVERIFY(m_Dialogs.Errors[0].contains(folder));
        QVERIFY(m_Dialogs.Messages.empty());
        // Even when the typed folder lies under it, the file keeps its content.
        QCOMPARE(ReadText(FilePath("file.txt")), std::string("x"));
    }

    // During a run the list and the settings stay as the run read them; files handed over or
    // dropped meanwhile join the list, in order, once it ends.
    void FilesArrivingDuringARunAreAppendedAfterIt() {
        WritePicture("a.png", 40, 30, Qt::red);
        WritePicture("b.png", 4, 4, Qt::blue);
        WritePicture("c.png", 4, 4, Qt::green);
        Open();
        FillList({FilePath("a.png"), FilePath("a.png"), FilePath("a.png")});
        Get<QSpinBox>("SpinEdit1")->setValue(500);
        m_Dialogs.SaveNames.push_back(FilePath("out.gif"));
        QStringList duringRun;
        bool fixed = false;
        WhenProgressReaches(1, [&] {
            // Two hand-overs and a drop arrive while the run reads the list. The second hand-over
            // mixes a missing file with one that exists.
            m_Window->ReceiveFiles({FilePath("b.png")});
            DropFiles(List()->viewport(), {QString::fromStdString(FilePath("c.png"))});
            m_Window->ReceiveFiles({FilePath("missing.png"), FilePath("b.png")});
            // The settings pages, the list panel and dragging in the list are all disabled while
            // the run lasts.
            fixed = !Get<QWidget>("pgc1")->isEnabled() && !Get<QWidget>("pnl3")->isEnabled() &&
                    !List()->dragEnabled();
            // Commands that edit the list do nothing while it is read.
            Get<QSpinBox>("SpinEdit1")->setValue(2000);
            // Clearing the list is ignored while the run reads it, so the list still holds the
            // three entries read at the start.
            m_Window->btn1Click();
            duringRun = Lines(*List());
        });
        Get<QPushButton>("btn2")->click();
        QVERIFY(fixed);
        QCOMPARE(duringRun.size(), 3);
        // The waiting files join after the run ends. QTRY waits because they may be appended after
        // the click has returned.
        QTRY_COMPARE(List()->count(), 6);
        // The arrivals are appended in the order they came, and the missing file is left out.
        QCOMPARE(Lines(*List()).mid(3), (QStringList{QString::fromStdString(FilePath("b.png")),
                                                     QString::fromStdString(FilePath("c.png")),
                                                     QString::fromStdString(FilePath("b.png"))}));
        // One message names the file that could not be added.
        QCOMPARE(m_Dialogs.Messages.size(), size_t{2});
        // Two messages in all. The second one names the missing file; the first is the run's own
        // completion message.
        QVERIFY(m_Dialogs.Messages[1].Text.contains(QString::fromStdString(FilePath("missing.png"))));
        QVERIFY(Get<QWidget>("pgc1")->isEnabled() && Get<QWidget>("pnl3")->isEnabled() && List()->dragEnabled());
    }

    // Files handed over while a message about earlier ones stands wait for it and are taken
    // together: one message at a time, however many starts arrive.
    void HandOversWhileAMessageStandsShareTheNextOne() {
        Open();
        int nested = 0;
        int deepest = 0;
        // The callback counts how deeply message boxes are nested. During the first box it hands
        // over the same missing file 50 times.
        m_Dialogs.WhileMessageShown = [&] {
            ++nested;
            deepest = std::max(deepest, nested);
            if (m_Dialogs.Messages.size() == 1)
                for (int i = 0; i < 50; ++i) m_Window->ReceiveFiles({FilePath("gone.png")});
            --nested;
        };
        m_Window->ReceiveFiles({FilePath("gone.png")});
        // A depth of 1 means no message box opened inside another one.
        QCOMPARE(deepest, 1);
        QCOMPARE(m_Dialogs.Messages.size(), size_t{2});
        // The 50 hand-overs made while the first box stood share one following message, which
        // counts them together.
        QVERIFY(m_Dialogs.Messages[1].Text.startsWith("以下50个文件未添加"));
    }

    void ClosingDuringARunAsksFirst() {
        WritePicture("a.png", 40, 30, Qt::red);
        Open();
        FillList({FilePath("a.png"), FilePath("a.png")});
        const std::string output = FilePath("out.gif");
        // Declined: the run goes on to its end.
        m_Dialogs.SaveNames.push_back(output);
        // The fake answers the close question with No, and the run goes on to write its file.
        m_Dialogs.Answers.push_back(false);
        WhenProgressReaches(1, [this] { m_Window->close(); });
        Get<QPushButton>("btn2")->click();
        QCOMPARE(m_Dialogs.Questions.size(), size_t{1});
        QVERIFY(m_Window->isVisible());
        // The declined close left the run to finish, so the output exists and is removed before
        // the next attempt.
        QVERIFY(std::filesystem::exists(output));
        std::filesystem::remove(output);
        // Confirmed: the window closes and the run leaves nothing.
        m_Dialogs.SaveNames.push_back(output);
        // This time the answer is Yes: the window closes and the stopped run leaves no output.
        m_Dialogs.Answers.push_back(true);
        WhenProgressReaches(1, [this] { m_Window->close(); });
        Get<QPushButton>("btn2")->click();
        QVERIFY(!m_Window->isVisible());
        QVERIFY(!std::filesystem::exists(output));
        // Without a run nothing is asked.
        Open().close();
        QCOMPARE(m_Dialogs.Questions.size(), size_t{2});
    }

    void DroppedFilesAreAppendedAndOthersNamed() {
        WritePicture("a.png", 4, 3, Qt::red);
        // The upper-case extension is still accepted.
        WritePicture("b.JPG", 4, 3, Qt::blue);
        WriteText(FilePath("empty.png"), "");
        WriteText(FilePath("notes.txt"), "x");
        QVERIFY(QDir().mkpath(m_Dir->filePath("folder.png")));
        // The link points to a name that does not exist.
        std::filesystem::create_symlink(FilePath("nowhere.png"), FilePath("broken.png"));
        Open();
        FillList({"/p/first"});
        auto* list = List();
        const QString a = QString::fromStdString(FilePath("a.png"));
        const QString b = QString::fromStdString(FilePath("b.JPG"));
        DropFiles(list->viewport(), {b, m_Dir->filePath("folder.png"), m_Dir->filePath("broken.png"), a,
                                     m_Dir->filePath("empty.png"), m_Dir->filePath("notes.txt")});
        // Only the two pictures are added, in drop order after the existing entry.
        QCOMPARE(Lines(*list), (QStringList{"/p/first", b, a}));
        QCOMPARE(m_Window->StatusText(), QString("共3张图片"));
        QCOMPARE(m_Dialogs.Messages.size(), size_t{1});
        const QString message = m_Dialogs.Messages[0].Text;
        // One message lists the four rejected files, each with its reason.
        QVERIFY(message.startsWith("以下4个文件未添加:"));
        for (const char* name : {"folder.png (是文件夹)", "broken.png (链接的目标不存在)", "empty.png (是空文件)",
                                 "notes.txt (不是支持的图片类型)"})
            QVERIFY2(message.contains(name), name);
        // The drop highlight is off again once the drop is done.
        QVERIFY(!list->property("dropHighlight").toBool());

        // Ten thousand at once: one insertion, and one message naming the first few.
        QStringList many;
        // Every second file is the text file, so 5000 are added and 5000 rejected.
        for (int i = 0; i < 10000; ++i) many << (i % 2 == 0 ? a : m_Dir->filePath("notes.txt"));
        DropFiles(list->viewport(), many);
        QCOMPARE(list->count(), 3 + 5000);
        QCOMPARE(m_Dialogs.Messages.size(), size_t{2});
        QVERIFY(m_Dialogs.Messages[1].Text.endsWith("……等5000个文件"));
        // 5000 rejections still give a message of 12 lines. It ends with the total count, not with
        // every name.
        QCOMPARE(m_Dialogs.Messages[1].Text.count('\n'), 11);

        // A file gone between the drop and the run is reported by the run with its cause.
        std::filesystem::remove(FilePath("b.JPG"));
        m_Dialogs.SaveNames.push_back(FilePath("out.gif"));
        Get<QPushButton>("btn2")->click();
        QCOMPARE(m_Dialogs.Errors.size(), size_t{1});
        QVERIFY(m_Dialogs.Errors[0].contains("原因:文件不存在"));
    }

    void DragHighlightsAndReorders() {
        Open();
        FillList({"/p/a", "/p/b"});
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/p/x.png")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(List()->viewport(), &enter);
        // A drag carrying file URLs is accepted on entry and turns on the dropHighlight property.
        // Leaving turns it off.
        QVERIFY(enter.isAccepted());
        QVERIFY(List()->property("dropHighlight").toBool());
        QDragLeaveEvent leave;
        QApplication::sendEvent(List()->viewport(), &leave);
        QVERIFY(!List()->property("dropHighlight").toBool());
        // Rows are moved within the list by dragging, never copied.
        QCOMPARE(List()->dragDropMode(), QAbstractItemView::InternalMove);
        QCOMPARE(List()->defaultDropAction(), Qt::MoveAction);
    }

    void GifDroppedOnTheSplitTabBecomesItsSource() {
        WriteGif(FilePath("anim.gif"), {{0, 0, 2, 2, 0}});
        WritePicture("a.png", 4, 3, Qt::red);
        Open();
        Get<QTabWidget>("PageControl1")->setCurrentIndex(1);
        auto* page = Get<QGroupBox>("GroupBox3");
        // A PNG dropped on the split page is not taken as the source. A message says why, and
        // Edit6 stays empty.
        DropFiles(page, {m_Dir->filePath("a.png")});
        QCOMPARE(Get<QLineEdit>("Edit6")->text(), QString());
        QCOMPARE(m_Dialogs.Messages.size(), size_t{1});
        // From a mixed drop on the field, only the GIF becomes the source.
        DropFiles(Get<QLineEdit>("Edit6"), {m_Dir->filePath("a.png"), m_Dir->filePath("anim.gif")});
        QCOMPARE(Get<QLineEdit>("Edit6")->text(), m_Dir->filePath("anim.gif"));
        // Files handed over from outside follow the tab shown.
        m_Window->OpenFiles({FilePath("a.png")});
        // The split tab is shown, but a PNG handed over still joins the list.
        QCOMPARE(List()->count(), 1);
        Get<QLineEdit>("Edit6")->clear();
        // A GIF handed over while the split tab is shown becomes its source and does not join the
        // list.
        m_Window->OpenFiles({FilePath("anim.gif")});
        QCOMPARE(Get<QLineEdit>("Edit6")->text(), m_Dir->filePath("anim.gif"));
        QCOMPARE(List()->count(), 1);
    }

    void DialogFoldersAreRememberedAcrossARestart() {
        // Only the picture and watermark folders are given, and each picture dialog must start in
        // its own one.
        WriteSettings("[Folders]\nPictures=/pics\nWatermark=/marks\n");
        Open();
        Get<QToolButton>("btn3")->click();
        // The button handler is called directly instead of clicking the button.
        Get<ButtonEdit>("RzButtonEdit1")->ButtonClicked();
        QCOMPARE(m_Dialogs.PictureFolders, (std::vector<std::string>{"/pics", "/marks"}));
        // Folders set on the dialogs object during the session are saved at close, after the two
        // read at start.
        m_Dialogs.SetLastFolder(FolderKind::Gif, "/gifs");
        m_Dialogs.SetLastFolder(FolderKind::Output, "/out");
        m_Window->close();
        const TIniFile ini(SettingsPath());
        QCOMPARE(ini.ReadSection("Form1"), kEveryKey);
        // The Folders section holds its keys in a fixed order, and Form1 keeps exactly kEveryKey.
        QCOMPARE(ini.ReadSection("Folders"), (std::vector<std::string>{"Pictures", "Watermark", "Gif", "Output"}));

        // A new fake starts with no folders, so the values it shows after Open come from the
        // settings file.
        m_Dialogs = FakeDialogs();
        Open();
        QCOMPARE(m_Dialogs.LastFolder(FolderKind::Gif), std::string("/gifs"));
        QCOMPARE(m_Dialogs.LastFolder(FolderKind::Output), std::string("/out"));
        QCOMPARE(m_Dialogs.LastFolder(FolderKind::Pictures), std::string("/pics"));
    }

    void FailureCausesFromTheFileSystem() {
        WriteText(FilePath("empty.png"), "");
        // A file that holds only the start of a PNG signature.
        WriteText(FilePath("cut.png"), "\x89PNG");
        const struct {
            std::string message;
            QString cause;
        } cases[] = {
            {"图像信息获取失败!" + FilePath("gone.png"), "原因:文件不存在"},
            {"图像信息获取失败!" + FilePath("empty.png"), "原因:文件是空的"},
            {"图像信息获取失败!" + m_Dir->path().toStdString(), "原因:这是一个文件夹"},
            {"Gdiplus Error: GenericError\r\n" + FilePath("cut.png"), "原因:图片数据不完整或已损坏"},
            {"Gdiplus Error: OutOfMemory\r\n" + FilePath("cut.png"), "原因:图片太大,最多268435456像素"},
            {"Invalid GIF signature", ""},
            {"Cannot create file \"" + FilePath("no/out.gif") + "\". No such file or directory", ""},
        };
        // Only the cause line is compared.
        for (const auto& c : cases) QCOMPARE(FailureCause(c.message), c.cause);
    }

    void ResizeKeepsHeaderButtonsAndCentresTheSplitControls() {
        TForm1& window = Open();
        // The odd width 801 checks the rounding of the centring done by integer division.
        for (const QSize size : {QSize(900, 700), QSize(801, 650)}) {
            window.resize(size);
            // The header width is the window width less 4. For 900 this gives 896, so SpeedButton7
            // sits at 896 − 221 = 675 and SpeedButton8 at 896 − 125 = 771.
            const int header = window.width() - 4;
            QCOMPARE(Get<QToolButton>("SpeedButton7")->x(), header - 144 - 77);
            QCOMPARE(Get<QToolButton>("SpeedButton8")->x(), header - 125);
            QCOMPARE(Get<QGroupBox>("GroupBox3")->x(), (header - Get<QGroupBox>("GroupBox3")->width()) / 2);
            QCOMPARE(Get<QPushButton>("Button6")->x(), (header - Get<QPushButton>("Button6")->width()) / 2);
        }
    }

    void HeaderButtonsShowAboutAndExit() {
        TForm1& window = Open();
        Get<QToolButton>("SpeedButton7")->click();
        QCOMPARE(m_Dialogs.AboutBoxes, 1);
        // The exit button closes the window, and the settings file is written on the way out.
        Get<QToolButton>("SpeedButton8")->click();
        QVERIFY(!window.isVisible());
        QVERIFY(std::filesystem::exists(SettingsPath()));
    }

    void LockIsExclusiveWhileHeld() {
        const std::filesystem::path folder = m_Dir->path().toStdString();
        {
            // Two locks of the same name in one process: while the first is held, the second is
            // refused.
            const SingleInstanceLock first(folder, "lock");
            QVERIFY(first.Acquired());
            QVERIFY(!SingleInstanceLock(folder, "lock").Acquired());
        }
        // Leaving the scope releases the lock, so a new one is acquired again.
        QVERIFY(SingleInstanceLock(folder, "lock").Acquired());
        // A folder where no lock file can be made does not keep the program from running.
        QVERIFY(SingleInstanceLock(folder / "missing", "lock").Acquired());
    }

    void SecondProgramExitsAtOnceAndSilently() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The program is given a private runtime folder and its own config folder, so it never
        // touches the user's own settings or lock.
        environment.insert("XDG_RUNTIME_DIR", m_Dir->filePath("runtime"));
        environment.insert("XDG_CONFIG_HOME", m_Dir->filePath("config"));
        QVERIFY(QDir().mkpath(m_Dir->filePath("runtime")));
        // The runtime folder must be owner-only, as the private-folder checks further down
        // require; otherwise the program would look elsewhere.
        QFile::setPermissions(m_Dir->filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const std::string lockFile = m_Dir->filePath(QString("runtime/") + kSingleInstanceName).toStdString();
        const auto start = [&](QProcess& process) {
            process.setProcessEnvironment(environment);
            process.start(PICTAMBER_EXE, {});
            QVERIFY(process.waitForStarted());
        };

        QProcess first;
        start(first);
        // The first program is ready once its lock shows up in /proc/locks.
        QTRY_VERIFY_WITH_TIMEOUT(IsLocked(lockFile), 20000);

        QProcess second;
        start(second);
        // The second program must end within ten seconds with code 0, print nothing on either
        // stream, and leave the first running.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        // Once the first is gone, even without closing its window, the next start runs.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QProcess third;
        start(third);
        QTRY_VERIFY_WITH_TIMEOUT(IsLocked(lockFile), 20000);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(10000));
    }

    void SecondStartHandsItsFilesOver() {
        // This process plays the running window: it holds the lock and listens.
        const QString runtime = m_Dir->filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This process takes the program's lock in the runtime folder, so the program it starts
        // finds another instance already running.
        const SingleInstanceLock lock(runtime.toStdString(), kSingleInstanceName);
        QVERIFY(lock.Acquired());
        std::vector<std::vector<std::string>> received;
        const HandOverServer server(HandOverSocketPath(runtime.toStdString(), kSingleInstanceName),
                                    [&received](const std::vector<std::string>& files) { received.push_back(files); });
        QVERIFY(server.Listening());

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("XDG_CONFIG_HOME", m_Dir->filePath("config"));
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(m_Dir->path());
        // The relative "b.png" must arrive made absolute against the working directory. The name
        // with a comma, a blank and CJK characters must arrive as one whole path.
        second.start(PICTAMBER_EXE, {"b.png", m_Dir->filePath("假期, 第1天.tif")});
        QVERIFY(second.waitForStarted());
        // The second program exits 0 after handing over, and exactly one list arrives.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(received.size(), size_t{1});
        QCOMPARE(received[0], (std::vector<std::string>{FilePath("b.png"), FilePath("假期, 第1天.tif")}));
    }

    // The second start learns whether its files were taken; what is not a list of paths is
    // refused whole, and no one can hold every connection.
    void HandOverIsAnsweredAndBounded() {
        const std::string socketPath = HandOverSocketPath(m_Dir->path().toStdString(), "handover");
        std::vector<std::vector<std::string>> received;
        const HandOverServer server(socketPath, [&](const std::vector<std::string>& files) { received.push_back(files); });
        QVERIFY(server.Listening());
        // The sender blocks until answered, so it runs beside this thread's event loop.
        const auto send = [&](std::vector<std::string> paths, int answerTimeoutMs = 30000) {
            auto result = std::make_shared<std::optional<bool>>();
            std::thread([=] { *result = HandOverFiles(socketPath, paths, 3000, answerTimeoutMs); }).detach();
            for (int waited = 0; waited < 40000 && !result->has_value(); waited += 10) QTest::qWait(10);
            return result->value_or(false);
        };
        // Sends bytes that HandOverFiles would never build, then returns the server's answer, or
        // "no answer" when nothing came within the wait.
        const auto sendRaw = [&](const QByteArray& bytes) {
            auto answer = std::make_shared<std::optional<QByteArray>>();
            std::thread([=] {
                QLocalSocket socket;
                socket.connectToServer(QString::fromStdString(socketPath));
                socket.waitForConnected(3000);
                socket.write(bytes);
                socket.waitForBytesWritten(3000);
                socket.waitForReadyRead(10000);
                *answer = socket.readAll();
            }).detach();
            for (int waited = 0; waited < 20000 && !answer->has_value(); waited += 10) QTest::qWait(10);
            return answer->value_or(QByteArray("no answer"));
        };

        QVERIFY(send({"/a/假期, 第1天.tif", "/b.png"}));
        // An empty list is accepted too and delivered as an empty vector.
        QVERIFY(send({}));
        QTRY_COMPARE(received.size(), size_t{2});
        QCOMPARE(received[0], (std::vector<std::string>{"/a/假期, 第1天.tif", "/b.png"}));
        QCOMPARE(received[1], std::vector<std::string>{});

        // A refused message gets a one-byte answer, 0x15.
        const QByteArray refused(1, '\x15');
        // Each sample breaks one rule: a relative path, a control byte, bytes that are not valid
        // UTF-8, one path longer than kMaxHandOverPathBytes, and a whole message longer than
        // kMaxHandOverBytes.
        QCOMPARE(sendRaw(QByteArray("relative.png\0\0", 15)), refused);
        QCOMPARE(sendRaw(QByteArray("/a\x01" "b\0\0", 6)), refused);
        QCOMPARE(sendRaw(QByteArray("/\xff\xfe\0\0", 5)), refused);
        QCOMPARE(sendRaw("/" + QByteArray(kMaxHandOverPathBytes, 'a') + QByteArray(2, '\0')), refused);
        QCOMPARE(sendRaw(QByteArray(kMaxHandOverBytes + 10, '/')), refused);
        QTest::qWait(50);
        // Refused messages deliver nothing, not even the valid parts of them.
        QCOMPARE(received.size(), size_t{2});

        // Idle connections up to the limit: the next start is turned away until they time out.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        // kMaxConnections idle clients hold every connection slot the server allows.
        for (int i = 0; i < HandOverServer::kMaxConnections; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(QString::fromStdString(socketPath));
            QVERIFY(idle.back()->waitForConnected(3000));
        }
        QTest::qWait(100);
        // With every slot taken, a send whose answer times out after 2 seconds fails, and /c.png
        // is never delivered.
        QVERIFY(!send({"/c.png"}, 2000));
        // After kIdleMs the idle connections time out. Sending is retried up to 21 times, because
        // the exact moment the slots free up varies.
        QTest::qWait(HandOverServer::kIdleMs);
        bool delivered = send({"/d.png"}, 2000);
        for (int tries = 0; tries < 20 && !delivered; ++tries) delivered = send({"/d.png"}, 2000);
        QVERIFY(delivered);
        QTRY_COMPARE(received.size(), size_t{3});
        // The third list delivered is /d.png, which confirms that the turned-away /c.png was
        // dropped.
        QCOMPARE(received[2], std::vector<std::string>{"/d.png"});
    }

    // The lock and the socket live only where no one else can write.
    void SingleInstanceFolderIsTheUsersOwn() {
        const uid_t me = ::getuid();
        struct stat status {};
        // A folder passes only when it is a directory, owned by the given user, with mode 0700.
        // Every case below changes one of these.
        status.st_mode = S_IFDIR | 0700;
        status.st_uid = me;
        QVERIFY(IsPrivateFolder(status, me));
        QVERIFY(!IsPrivateFolder(status, me + 1));  // made first by someone else
        status.st_mode = S_IFDIR | 0755;
        QVERIFY(!IsPrivateFolder(status, me));
        status.st_mode = S_IFDIR | 0710;
        // Mode 0710 is refused as well, so even group search rights on the folder are enough to
        // reject it.
        QVERIFY(!IsPrivateFolder(status, me));
        // A link is refused even when its own mode is 0700, so the record must come from lstat and
        // not stat.
        status.st_mode = S_IFLNK | 0700;
        QVERIFY(!IsPrivateFolder(status, me));

        const std::filesystem::path temp = m_Dir->path().toStdString();
        const std::filesystem::path runtime = temp / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // The private runtime folder is used as it is.
        QCOMPARE(SingleInstanceFolder(runtime.c_str(), temp, me), std::optional(runtime));
        // A runtime folder others may write, or none: a folder of the user's own in temp.
        std::filesystem::permissions(runtime, std::filesystem::perms::all);
        // The fallback folder sits in the temporary folder under a name that ends with the user
        // id.
        const std::filesystem::path own = temp / ("pictamber-" + std::to_string(me));
        QCOMPARE(SingleInstanceFolder(runtime.c_str(), temp, me), std::optional(own));
        QCOMPARE(SingleInstanceFolder(nullptr, temp, me), std::optional(own));
        // lstat is used so that a link at the fallback name would be seen as a link; the folder
        // made must pass the private check.
        QVERIFY(IsPrivateFolder([&] {
            struct stat made {};
            ::lstat(own.c_str(), &made);
            return made;
        }(), me));
        // One that someone opened up, or a link planted at its name, is not used.
        std::filesystem::permissions(own, std::filesystem::perms::all);
        // Once the fallback folder is opened to everyone, no folder is used at all, and it is not
        // repaired.
        QCOMPARE(SingleInstanceFolder(nullptr, temp, me), std::nullopt);
        std::filesystem::remove(own);
        std::filesystem::create_directory_symlink(runtime, own);
        // A directory link planted at the fallback name is likewise refused, even though it points
        // to a private folder.
        QCOMPARE(SingleInstanceFolder(nullptr, temp, me), std::nullopt);
        // With no folder the program runs alone.
        QVERIFY(SingleInstanceLock(std::filesystem::path(), "lock").Acquired());
    }

    // A clip in the list: dropped like a picture, previewed by its first frame at the start, made
    // into its frames by the conversion with the 视频 tab's settings, which are remembered.
    void VideoEntriesPreviewConvertAndRemember() {
        // A one-second clip of 64 × 48 at 25 frames per second.
        QVERIFY(test_files::MakeClip(FilePath("clip.mp4"), 64, 48, 25, 1));
        Open();
        DropFiles(List()->viewport(), {QString::fromStdString(FilePath("clip.mp4"))});
        QCOMPARE(List()->count(), 1);
        QVERIFY(m_Dialogs.Messages.empty());
        Select(0);
        m_Window->BitmapListBoxClick();
        QVERIFY(m_Dialogs.Errors.empty());
        // The preview shows the clip's first frame at the clip's own size.
        QCOMPARE(Get<ZoomView>("ImageEnView1")->Image().size(), QSize(64, 48));
        QCOMPARE(Get<QLabel>("lbl1")->text(), QString("图像大小:64*48"));

        Get<QDoubleSpinBox>("FpsBox")->setValue(10);
        Get<QDoubleSpinBox>("StartBox")->setValue(0.5);
        Get<QCheckBox>("AllFramesBox")->setChecked(true);
        m_Dialogs.SaveNames.push_back(FilePath("out.gif"));
        Get<QPushButton>("btn2")->click();
        QVERIFY2(m_Dialogs.Errors.empty(), m_Dialogs.Errors.empty() ? "" : qPrintable(m_Dialogs.Errors[0]));
        TGIFImage result;
        result.LoadFromFile(FilePath("out.gif"));
        // Starting at 0.5 s of a 1 s clip at 10 frames per second gives (1 − 0.5) × 10 = 5 frames.
        QCOMPARE(result.Frames().ItemCount(), 5);

        // The end before the start is said so, and nothing runs.
        Get<QDoubleSpinBox>("EndBox")->setValue(0.2);
        m_Dialogs.SaveNames.push_back(FilePath("out2.gif"));
        Get<QPushButton>("btn2")->click();
        QCOMPARE(m_Dialogs.Errors.size(), size_t{1});
        QVERIFY(m_Dialogs.Errors[0].startsWith("视频的结束时间必须在开始时间之后!"));
        QVERIFY(!std::filesystem::exists(FilePath("out2.gif")));

        m_Window->close();
        const std::string settings = ReadText(SettingsPath());
        // The Video section stores the values with two decimals. The refused end time is saved as
        // it stands in the field.
        QVERIFY(settings.find("[Video]\nAllFrames=1\nFps=10.00\nStart=0.50\nEnd=0.20\n") != std::string::npos);
        Open();
        QCOMPARE(Get<QDoubleSpinBox>("FpsBox")->value(), 10.0);
        QCOMPARE(Get<QDoubleSpinBox>("StartBox")->value(), 0.5);
        QVERIFY(Get<QCheckBox>("AllFramesBox")->isChecked());
    }

    // Ctrl+V on the list appends the files a file manager copied; anything else is said so.
    void PastedFilesAreAppended() {
        WritePicture("a.png", 4, 3, Qt::red);
        WritePicture("b.png", 4, 3, Qt::blue);
        TForm1& window = Open();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(FilePath("a.png"))),
                       QUrl::fromLocalFile(QString::fromStdString(FilePath("b.png")))});
        QGuiApplication::clipboard()->setMimeData(data);
        List()->setFocus();
        // Ctrl+V with the list focused appends the copied files in clipboard order.
        QTest::keyClick(List(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Lines(*List()),
                 (QStringList{QString::fromStdString(FilePath("a.png")), QString::fromStdString(FilePath("b.png"))}));
        // Plain text holds no files: nothing is added and one message says so.
        QGuiApplication::clipboard()->setText("just some words");
        QTest::keyClick(List(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(List()->count(), 2);
        QCOMPARE(m_Dialogs.Messages.size(), size_t{1});
        QCOMPARE(m_Dialogs.Messages[0].Text, QString("剪贴板中没有文件。"));
    }

    // The result player copies the GIF (the stream and a picture) and says where the file is
    // when no file manager can open its folder.
    void ResultPlayerCopiesAndShowsTheFolder() {
        WriteGif(FilePath("result.gif"), {{0, 0, 4, 4, 0}, {0, 0, 4, 4, 1}});
        Open();
        QtDialogs dialogs;
        // With no file manager available, the folder button must fall back to a message box.
        dialogs.FileManagerAvailable = [] { return false; };
        dialogs.OfferResult(m_Window.get(), FilePath("result.gif"));
        // OfferResult opens the player as a child dialog of the window, so findChild reaches it.
        QDialog* player = m_Window->findChild<QDialog*>("Player");
        QVERIFY(player != nullptr);
        QGuiApplication::clipboard()->clear();
        player->findChild<QAction*>("copy")->trigger();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied != nullptr && copied->hasFormat("image/gif") && copied->hasImage());
        // The copy holds the GIF file's exact bytes under image/gif, plus a decoded image.
        QCOMPARE(copied->data("image/gif"), QByteArray::fromStdString(ReadText(FilePath("result.gif"))));
        QCOMPARE(player->findChild<QAction*>("copy")->shortcut(), QKeySequence(QKeySequence::Copy));

        for (QPushButton* button : player->findChildren<QPushButton*>())
            if (button->text() == "打开所在文件夹") button->click();
        auto* box = player->findChild<QMessageBox*>("NoFileManager");
        QVERIFY(box != nullptr);
        // The message ends with the folder that holds the result.
        QVERIFY(box->text().endsWith(m_Dir->path()));
        player->close();
    }

    void StandardDialogsSpeakChinese() {
        // The Chinese translations are installed first, then standard button and file dialog texts
        // are checked.
        QVERIFY(InstallChineseTranslations());
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("查找范围："));
    }
};

int main(int argc, char** argv) {
    // The offscreen platform is used unless the caller chose another one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    WindowTest test;
    // qExec runs every private slot in order, with init and cleanup around each, and returns 0
    // only when all of them pass.
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
