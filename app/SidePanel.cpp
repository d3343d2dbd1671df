/*
 * Sets the pane's width within its two-pane splitter, or by resizing it directly when the pane is
 * not inside a splitter.
 */
#include "app/SidePanel.h"

#include <QSplitter>

#include <algorithm>
#include <numeric>

void SidePanel::SetPanelWidth(int width) {
    auto* splitter = qobject_cast<QSplitter*>(parentWidget());
    if (splitter == nullptr) {
        // Outside a splitter, the pane is resized but never below its minimum width.
        resize(std::max(width, minimumWidth()), height());
        return;
    }
    QList<int> sizes = splitter->sizes();
    const int index = splitter->indexOf(this);
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    // Only a two-pane splitter whose panes already have sizes is changed; anything else is left as
    // is.
    if (index < 0 || sizes.size() != 2 || total <= 0) return;
    const int other = 1 - index;
    const int otherMinimum = splitter->widget(other)->minimumSizeHint().width();
    // For example, with a total of 1000, another pane needing 300 and a minimum of 150: 800
    // becomes 700 and 100 becomes 150. The outer max keeps the upper bound at or above the
    // minimum.
    sizes[index] = std::clamp(width, minimumWidth(), std::max(minimumWidth(), total - otherMinimum));
    sizes[other] = total - sizes[index];
    splitter->setSizes(sizes);
}
