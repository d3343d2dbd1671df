#pragma once
// A pane of a splitter whose width the user drags and the settings file keeps.

#include <QWidget>

class SidePanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    int PanelWidth() const { return width(); }
    // Moves the splitter handle so that the pane is width wide, within what the splitter allows;
    // the other pane takes the rest.
    void SetPanelWidth(int width);
};
