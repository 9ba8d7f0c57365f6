/*
 * Places equal-sized items section after section. Each section starts after its leading inset and
 * fills lines of `perLine` items. The next section begins after the last line and the trailing
 * inset. All math runs on the across/along axes and only turns into x/y when a Rect is built.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::vector<std::vector<Rect>> CollectionViewFlowLayout::layout(const std::vector<long>& counts, const Size& size,
                                                                Size* contentSize) const {
    const bool vertical = scrollDirection == ScrollDirection::Vertical;
    // Work in (across, along): across is the axis items fill, along the one lines advance on.
    const double itemAcross = vertical ? itemSize.width : itemSize.height;
    const double itemAlong = vertical ? itemSize.height : itemSize.width;
    const double insetBefore = vertical ? sectionInset.left : sectionInset.top;
    const double insetAfter = vertical ? sectionInset.right : sectionInset.bottom;
    const double room = (vertical ? size.width : size.height) - insetBefore - insetAfter;
    // The count is at least 1, even when an item is wider than the room. Example: width 320, no
    // insets, item 50, spacing 10: floor(330/60) = 5 per line.
    const long perLine =
        std::max(1L, static_cast<long>(std::floor((room + minimumInteritemSpacing) / (itemAcross + minimumInteritemSpacing))));
    // The spare room spreads into the gaps. Example: (320 - 250) / 4 = 17.5, so items start at 0,
    // 67.5, 135, 202.5 and 270, and the last ends at 320.
    const double gap = perLine > 1 ? std::max(minimumInteritemSpacing, (room - perLine * itemAcross) / (perLine - 1))
                                   : minimumInteritemSpacing;

    std::vector<std::vector<Rect>> frames;
    double along = 0;
    for (long count : counts) {
        along += vertical ? sectionInset.top : sectionInset.left;
        std::vector<Rect> section;
        // Ceiling division. An empty section has 0 lines but still adds both insets to `along`.
        const long lines = count > 0 ? (count + perLine - 1) / perLine : 0;
        for (long i = 0; i < count; ++i) {
            const long line = i / perLine;
            const long place = i % perLine;
            const double a = insetBefore + static_cast<double>(place) * (itemAcross + gap);
            const double b = along + static_cast<double>(line) * (itemAlong + minimumLineSpacing);
            section.push_back(vertical ? Rect(a, b, itemSize.width, itemSize.height) : Rect(b, a, itemSize.width, itemSize.height));
        }
        // There is no line spacing after the last line. Example: 12 items at 5 per line give 3
        // lines, 3*50 + 2*10 = 170.
        if (lines > 0) along += static_cast<double>(lines) * itemAlong + static_cast<double>(lines - 1) * minimumLineSpacing;
        along += vertical ? sectionInset.bottom : sectionInset.right;
        frames.push_back(std::move(section));
    }
    // The across size always equals the view's size, so only the along axis scrolls.
    if (contentSize) *contentSize = vertical ? Size(size.width, along) : Size(along, size.height);
    return frames;
}

}  // namespace ui
