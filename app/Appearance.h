#pragma once
// The program's own pictures, drawn rather than shipped: the icon, the tool strip's glyphs and the
// header; and the interface font.

#include <QFont>
#include <QIcon>
#include <QPixmap>

// A film frame with two pictures, at every size it is asked for.
QIcon AppIcon();

enum class Glyph { Add, Remove, Up, Down };
QIcon GlyphIcon(Glyph glyph);

// The header strip's stretched background and its centred title picture.
QPixmap HeaderBackground();
QPixmap HeaderTitle();

// "宋体" when installed, else an installed font that writes Chinese, 13 pixels high.
QFont InterfaceFont();

// Loads Qt's own Chinese texts (qtbase) into the application, so that the standard dialogs speak
// the window's language. False when the translations are not installed: the dialogs stay English.
bool InstallChineseTranslations();
