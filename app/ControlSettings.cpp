/*
 * Saves and restores the state of a window's controls through TIniFile, in one section named after
 * the window's object name, with keys taken from each component's object name. SaveComponent and
 * RestoreComponent test the component against a fixed list of kinds with qobject_cast; the first
 * kind that matches decides, so a class derived from an earlier kind is handled as that kind. The
 * skip tag is a dynamic Qt property. SaveControls writes the frame geometry, then the components,
 * then the file. RestoreControls reads from a const TIniFile.
 */
#include "app/ControlSettings.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <string>

#include "app/RadioGroup.h"
#include "app/SidePanel.h"
#include "app/ZoomView.h"
#include "toolkit/Settings.h"

namespace {

// A dynamic property; on a component that never had it set, the invalid QVariant's toInt() gives
// 0.
constexpr const char* kTagProperty = "tag";

std::string Name(const QObject& object) { return object.objectName().toStdString(); }
std::string Text(const QString& text) { return text.toStdString(); }

// 0x00BBGGRR, the settings file's colour form.
int ColorValue(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }
// Inverse of ColorValue: pure red is stored as 0x0000FF, and here 0xFF becomes red 255 with green
// and blue 0.
QColor FromColorValue(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

void SaveComponent(TIniFile& ini, const std::string& section, const QObject& component) {
    const std::string name = Name(component);
    if (const auto* edit = qobject_cast<const QLineEdit*>(&component)) {
        const std::string text = Text(edit->text());
        // An edit that hides its input is stored through ScrambleText. On restore, UnscrambleText
        // giving nothing leaves the edit's text unchanged.
        ini.WriteString(section, name, edit->echoMode() == QLineEdit::Normal ? text : ScrambleText(text));
    } else if (const auto* spin = qobject_cast<const QSpinBox*>(&component)) {
        ini.WriteString(section, name, Text(spin->text()));
    } else if (const auto* combo = qobject_cast<const QComboBox*>(&component)) {
        // An editable combo may hold typed text that is no item, so its text is kept; a fixed list
        // keeps only the index.
        if (combo->isEditable())
            ini.WriteString(section, name, Text(combo->currentText()));
        else
            ini.WriteInteger(section, name, combo->currentIndex());
    } else if (const auto* check = qobject_cast<const QCheckBox*>(&component)) {
        ini.WriteBool(section, name, check->isChecked());
    } else if (const auto* group = qobject_cast<const RadioGroup*>(&component)) {
        ini.WriteInteger(section, name, group->ItemIndex());
    } else if (const auto* radio = qobject_cast<const QRadioButton*>(&component)) {
        ini.WriteBool(section, name, radio->isChecked());
    } else if (const auto* tool = qobject_cast<const QToolButton*>(&component)) {
        // Only auto-raised tool buttons are written, and RestoreComponent has no tool-button
        // branch, so this value is never read back.
        if (tool->autoRaise()) ini.WriteString(section, name, Text(tool->toolTip()));
    } else if (const auto* slider = qobject_cast<const QSlider*>(&component)) {
        ini.WriteInteger(section, name, slider->value());
    } else if (const auto* colour = qobject_cast<const QColorDialog*>(&component)) {
        ini.WriteInteger(section, name, ColorValue(colour->currentColor()));
    } else if (const auto* panel = qobject_cast<const SidePanel*>(&component)) {
        // Both sizes are written, but only the width is read back on restore.
        ini.WriteInteger(section, name + "_width", panel->width());
        ini.WriteInteger(section, name + "_height", panel->height());
    } else if (const auto* view = qobject_cast<const ZoomView*>(&component)) {
        ini.WriteFloat(section, name, view->Zoom());
    } else if (const auto* menu = qobject_cast<const QMenu*>(&component)) {
        // One key per non-separator action, made from the menu's and the action's object names: a
        // menu "view" with an item "grid" gives the key "view_grid".
        for (const QAction* item : menu->actions())
            if (!item->isSeparator()) ini.WriteBool(section, name + "_" + Name(*item), item->isChecked());
    } else if (const auto* tabs = qobject_cast<const QTabWidget*>(&component)) {
        ini.WriteInteger(section, name, tabs->currentIndex());
    }
}

void RestoreComponent(const TIniFile& ini, const std::string& section, QObject& component, bool pages) {
    const std::string name = Name(component);
    // Find returns nothing for a missing key. This lets the branches below tell a missing key from
    // one that holds the default.
    const std::optional<std::string> stored = ini.Find(section, name);
    if (auto* edit = qobject_cast<QLineEdit*>(&component)) {
        if (!stored) return;
        if (edit->echoMode() == QLineEdit::Normal)
            edit->setText(QString::fromStdString(*stored));
        else if (const std::optional<std::string> text = UnscrambleText(*stored))
            edit->setText(QString::fromStdString(*text));
    } else if (auto* spin = qobject_cast<QSpinBox*>(&component)) {
        // A value the box does not accept is damaged: the box keeps its own.
        const std::optional<int32_t> value = stored ? TryStrToInt(*stored) : std::nullopt;
        // Example: a stored "500" in a box whose maximum is 100 is ignored, and so is text that is
        // not a number.
        if (value && *value >= spin->minimum() && *value <= spin->maximum()) spin->setValue(*value);
    } else if (auto* combo = qobject_cast<QComboBox*>(&component)) {
        if (combo->isEditable()) {
            if (stored) combo->setCurrentText(QString::fromStdString(*stored));
            return;
        }
        // -1, no item, reads as the first; an index beyond the items leaves none chosen.
        const int index = std::max(0, ini.ReadInteger(section, name, 0));
        combo->setCurrentIndex(index < combo->count() ? index : -1);
    } else if (auto* check = qobject_cast<QCheckBox*>(&component)) {
        check->setChecked(ini.ReadBool(section, name, check->isChecked()));
    } else if (auto* group = qobject_cast<RadioGroup*>(&component)) {
        group->SetItemIndex(ini.ReadInteger(section, name, group->ItemIndex()));
    } else if (auto* radio = qobject_cast<QRadioButton*>(&component)) {
        radio->setChecked(ini.ReadBool(section, name, radio->isChecked()));
    } else if (auto* slider = qobject_cast<QSlider*>(&component)) {
        slider->setValue(ini.ReadInteger(section, name, slider->value()));
    } else if (auto* colour = qobject_cast<QColorDialog*>(&component)) {
        // Checked against the raw lookup first, because ReadInteger's default of 0 would otherwise
        // turn a missing key into black.
        if (stored) colour->setCurrentColor(FromColorValue(ini.ReadInteger(section, name, 0)));
    } else if (auto* panel = qobject_cast<SidePanel*>(&component)) {
        // The height follows the panel's alignment; only the width is the user's.
        panel->SetPanelWidth(ini.ReadInteger(section, name + "_width", panel->width()));
    } else if (auto* view = qobject_cast<ZoomView*>(&component)) {
        view->Clear();
        const double zoom = ini.ReadFloat(section, name, view->Zoom());
        // A zoom outside the view's own limits is dropped and the view keeps its current zoom.
        if (zoom >= ZoomView::kMinZoom && zoom <= ZoomView::kMaxZoom) view->SetZoom(zoom);
    } else if (auto* menu = qobject_cast<QMenu*>(&component)) {
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) continue;
            item->setChecked(ini.ReadBool(section, name + "_" + Name(*item), item->isChecked()));
        }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(&component)) {
        // The upper bound is max(0, count - 1) because std::clamp needs low <= high, and a widget
        // with no tabs would otherwise give -1. A stored 9 with three tabs selects tab 2.
        if (pages)
            tabs->setCurrentIndex(std::clamp(ini.ReadInteger(section, name, 0), 0, std::max(0, tabs->count() - 1)));
    }
}

}  // namespace

int ComponentTag(const QObject& component) { return component.property(kTagProperty).toInt(); }

void SetComponentTag(QObject& component, int tag) { component.setProperty(kTagProperty, tag); }

void SaveControls(const QWidget& window, std::span<QObject* const> components, const std::filesystem::path& file,
                  int skipTag) {
    TIniFile ini(file);
    const std::string section = Name(window);
    // frameGeometry includes the window manager's frame; RestoreControls subtracts that frame
    // again when it resizes.
    const QRect frame = window.frameGeometry();
    ini.WriteInteger(section, "left", frame.left());
    ini.WriteInteger(section, "top", frame.top());
    ini.WriteInteger(section, "width", frame.width());
    ini.WriteInteger(section, "height", frame.height());
    for (const QObject* component : components)
        if (ComponentTag(*component) != skipTag) SaveComponent(ini, section, *component);
    // Called once, after every value has been set, so the file is written a single time.
    ini.UpdateFile();
}

void RestoreControls(QWidget& window, std::span<QObject* const> components, const std::filesystem::path& file,
                     int skipTag, RestoreOptions options) {
    const TIniFile ini(file);
    const std::string section = Name(window);
    // A window tagged with the skip tag keeps its placement, but its components are still
    // restored.
    if (ComponentTag(window) != skipTag) {
        if (options.Placement) {
            const QRect frame = window.frameGeometry();
            window.move(ini.ReadInteger(section, "left", frame.left()), ini.ReadInteger(section, "top", frame.top()));
            // The stored outer size, less the frame the window manager adds.
            const QSize border = frame.size() - window.size();
            // Example: a frame 816 wide around an 800-wide window gives a 16-pixel border, so a
            // stored width of 900 resizes the window to 884. max(1, ...) keeps the size positive.
            window.resize(std::max(1, ini.ReadInteger(section, "width", frame.width()) - border.width()),
                          std::max(1, ini.ReadInteger(section, "height", frame.height()) - border.height()));
        }
        if (options.FillWorkArea) {
            // Runs after Placement, so it overrides any stored position and size with the screen's
            // available area.
            if (const QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
        }
    }
    for (QObject* component : components)
        if (!component->objectName().isEmpty() && ComponentTag(*component) != skipTag)
            RestoreComponent(ini, section, *component, options.Pages);
}
