#pragma once
// Items of one size in lines: along the width for vertical scrolling (lines go down), along
// the height for horizontal scrolling (lines go right). Items of a full line spread out so the
// line fills the room between the section insets; the spacings are minimums.

#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

enum class ScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;

    // Frames of `counts[s]` items in each section s, for a view of `size`; the content size.
    std::vector<std::vector<Rect>> layout(const std::vector<long>& counts, const Size& size, Size* contentSize) const;
};

}  // namespace ui
