/*
 * Declares the control with its selection as a signed index, so that kNoSegment can mark none,
 * while titles are read and written by size_t index.
 */
#pragma once
// A row of titled segments, one of them selected; a tap selects and sends ValueChanged.

#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace ui {

class SegmentedControl : public Control {
public:
    // What the selection becomes when all segments are removed or setSelectedSegmentIndex gets an
    // out-of-range index.
    static constexpr int kNoSegment = -1;
    explicit SegmentedControl(std::vector<std::string> items = {});

    size_t numberOfSegments() const { return items_.size(); }
    void insertSegment(const std::string& title, size_t index);
    void removeAllSegments();
    std::string titleForSegment(size_t index) const;
    void setTitle(const std::string& title, size_t index);
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);

    Size intrinsicContentSize() const override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    // Selection by touch happens here, when tracking ends.
    void endTracking(const Touch* touch, const Event& event) override;

private:
    std::vector<std::string> items_;
    int selected_ = kNoSegment;
    Font font_ = Font::systemFont(13);
};

}  // namespace ui
