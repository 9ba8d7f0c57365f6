/*
 * Draws a filled triangle over the view's whole bounds in the fill colour, pointing up from the
 * bottom edge.
 */
#include "screens/detail/CornersView.h"

#include "platform/ui/Painter.h"
#include "platform/ui/Path.h"

void CornersView::draw(ui::Painter& painter, const ui::Rect&) {
    const ui::Rect b = bounds();
    ui::Path path;
    // For the 12 by 8 frame the detail screen gives it, the corners are (6, 0), (0, 8) and (12,
    // 8).
    path.moveTo({b.width() / 2, 0});
    path.lineTo({0, b.height()});
    path.lineTo({b.width(), b.height()});
    path.close();
    painter.fillPath(path, fillColor_);
}
