#pragma once
// Keeping a window's settings between sessions: a walk over the components the window owns, in
// the order they were created, writing or reading each one's value by its kind to a section named
// after the window.
//
// Kinds and keys: the window's "left", "top", "width", "height"; line edits and button edits their
// text (scrambled when the edit hides its input); spin boxes their text; drop-down lists their item
// index; editable combo boxes their text; check boxes and radio buttons "1"/"0"; radio groups their
// item index; auto-raised tool buttons their hint (written only); sliders their position; colour
// dialogs their colour; side panels name + "_width" and name + "_height"; zoom views their zoom;
// menus menu + "_" + item for each item's check mark; tab widgets their page index. Other kinds,
// and components whose "tag" property equals the skip tag, are left out.

#include <QObject>

#include <filesystem>
#include <span>

class QWidget;

// The "tag" property of a component; 0 when it has none.
int ComponentTag(const QObject& component);
void SetComponentTag(QObject& component, int tag);

// Writes every value and then the file. EIniFileException "Unable to write to " + path.
void SaveControls(const QWidget& window, std::span<QObject* const> components, const std::filesystem::path& file,
                  int skipTag);

struct RestoreOptions {
    bool Placement = false;     // the window's position and size
    bool Pages = false;         // the tab widgets' pages
    bool FillWorkArea = false;  // the window covers the screen's work area
};

// Reads every value back. A missing file or key leaves the control as it is (drop-down lists and
// tab widgets go to item 0); so does a value that is no number, or a number a spin box or a zoom
// view does not accept. Radio groups clamp their index; a drop-down index beyond the items
// chooses none. Never fails.
void RestoreControls(QWidget& window, std::span<QObject* const> components, const std::filesystem::path& file,
                     int skipTag, RestoreOptions options = {});
