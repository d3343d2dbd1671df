/*
 * Draws the program's pictures at run time with QPainter instead of loading image files: the icon
 * at several sizes, 16-pixel tool glyphs, a vertical gradient for the header and a title picture.
 * HeaderTitle combines the icon with text in the interface font. InterfaceFont picks a family from
 * those installed. InstallChineseTranslations attaches Qt's own translations to the application.
 */
#include "app/Appearance.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTranslator>

namespace {

// The same shapes as resources/pictamber.svg, on a 64 x 64 grid.
QPixmap DrawIcon(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given on a 64-unit grid, and this scale maps that grid onto the pixmap.
    // At side 16 the factor is 0.25, so the 56 x 48 frame body becomes 14 x 12 pixels.
    painter.scale(side / 64.0, side / 64.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2B, 0x2F, 0x3A));
    painter.drawRoundedRect(QRectF(4, 8, 56, 48), 6, 6);
    painter.setBrush(QColor(0xF4, 0xF1, 0xE8));
    // Six holes along the top and bottom edges, 8.5 units apart. The last starts at 9 + 5 * 8.5 =
    // 51.5 and ends at 55.5, inside the frame's right edge at 60.
    for (int i = 0; i < 6; ++i) {
        painter.drawRect(QRectF(9 + i * 8.5, 11, 4, 4));
        painter.drawRect(QRectF(9 + i * 8.5, 49, 4, 4));
    }
    painter.setBrush(QColor(0xF2, 0xA5, 0x3A));
    painter.drawRect(QRectF(9, 19, 21, 26));
    painter.setBrush(QColor(0x4F, 0xB3, 0xBF));
    painter.drawRect(QRectF(34, 19, 21, 26));
    // Partly transparent white (alpha 0xD0), shared by the triangle over the left picture and the
    // circle over the right one.
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xD0));
    QPainterPath play;
    play.moveTo(16, 25);
    play.lineTo(25, 32);
    play.lineTo(16, 39);
    play.closeSubpath();
    painter.drawPath(play);
    painter.drawEllipse(QPointF(44.5, 32), 5, 5);
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    // Seven pixmaps drawn at their own sizes; QIcon hands out the closest one for a requested
    // size, so small sizes are drawn sharp rather than shrunk.
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawIcon(side));
    return icon;
}

QIcon GlyphIcon(Glyph glyph) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Up and Down share one arrow path. For Down the painter is flipped: translate(0, 16) then
    // scale(1, -1) maps y to 16 - y, so the tip at y = 2 lands at y = 14.
    switch (glyph) {
        case Glyph::Add:
            painter.setBrush(QColor(0x2E, 0x8B, 0x3C));
            painter.drawRect(QRectF(7, 2, 2, 12));
            painter.drawRect(QRectF(2, 7, 12, 2));
            break;
        case Glyph::Remove:
            painter.setBrush(QColor(0xC0, 0x30, 0x30));
            painter.drawRect(QRectF(2, 7, 12, 2));
            break;
        case Glyph::Up:
        case Glyph::Down: {
            painter.setBrush(QColor(0x2F, 0x5F, 0xB0));
            QPainterPath arrow;
            arrow.moveTo(8, 2);
            arrow.lineTo(14, 9);
            arrow.lineTo(10, 9);
            arrow.lineTo(10, 14);
            arrow.lineTo(6, 14);
            arrow.lineTo(6, 9);
            arrow.lineTo(2, 9);
            arrow.closeSubpath();
            if (glyph == Glyph::Down) {
                painter.translate(0, 16);
                painter.scale(1, -1);
            }
            painter.drawPath(arrow);
            break;
        }
    }
    return QIcon(pixmap);
}

QPixmap HeaderBackground() {
    // Only the height carries the gradient; the 8-pixel width is a strip meant to be stretched
    // across the header.
    QPixmap pixmap(8, 41);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, 41);
    gradient.setColorAt(0, QColor(0xFB, 0xF9, 0xF3));
    gradient.setColorAt(1, QColor(0xE2, 0xDD, 0xCF));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

QPixmap HeaderTitle() {
    QFont font = InterfaceFont();
    font.setPixelSize(18);
    font.setBold(true);
    const QString title = "Pictamber";
    const int textWidth = QFontMetrics(font).horizontalAdvance(title);
    // The width is the 32-pixel icon plus an 8-pixel gap plus the measured text, which is why the
    // text rectangle starts at x = 40.
    QPixmap pixmap(32 + 8 + textWidth, 41);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // At y = 4 the 32-pixel icon sits about centred in the 41-pixel height.
    painter.drawPixmap(0, 4, AppIcon().pixmap(32, 32));
    painter.setFont(font);
    painter.setPen(QColor(0x2B, 0x2F, 0x3A));
    painter.drawText(QRect(40, 0, textWidth, 41), Qt::AlignVCenter | Qt::AlignLeft, title);
    return pixmap;
}

QFont InterfaceFont() {
    const QStringList families = QFontDatabase::families();
    QString chosen;
    // Both names are checked without a break, so when both are installed the second one in the
    // list is the one chosen.
    for (const QString& wanted : {QString("宋体"), QString("SimSun")})
        if (families.contains(wanted)) chosen = wanted;
    if (chosen.isEmpty()) {
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        // A proportional face reads better than the monospaced variants that come with it.
        for (const QString& family : chinese)
            if (chosen.isEmpty() && !QFontDatabase::isFixedPitch(family)) chosen = family;
        // Only when every Chinese family is fixed-pitch does a monospaced one get used.
        if (chosen.isEmpty() && !chinese.isEmpty()) chosen = chinese.front();
    }
    // With no Chinese family found at all, the first wanted name is still requested, and Qt's font
    // matching picks a substitute.
    QFont font(chosen.isEmpty() ? QString("宋体") : chosen);
    font.setPixelSize(13);
    return font;
}

bool InstallChineseTranslations() {
    // Owned by the application, which outlives every dialog.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Looks in Qt's translations folder for the qtbase file for the zh_CN locale, trying the more
    // general locale names when the exact one is absent.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator that failed to load is deleted rather than left as an idle child of the
        // application.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
