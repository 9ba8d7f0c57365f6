#pragma once
// The bar of tabs along the bottom: one slot per item, the selected one in the tint colour;
// a tap on a slot asks the owner to select it.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"

namespace ui {

class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    TabBar();
    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items);
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    Color barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c);
    // Runs with the index of a tapped slot.
    void setSelectHandler(std::function<void(size_t)> handler) { onSelect_ = std::move(handler); }

    // The slot of an item, in the bar's bounds.
    Rect slotRect(size_t index) const;
    // The colour the item's title is drawn in now.
    Color titleColorForItem(size_t index) const;

    void draw(Painter& painter, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override {}
    void touchesMoved(const TouchSet& touches, const Event& event) override {}
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override {}

private:
    std::vector<std::shared_ptr<TabBarItem>> items_;
    int selected_ = -1;
    Color barTint_ = Color::rgb(247, 247, 247);
    Font titleFont_ = Font::systemFont(10);
    std::function<void(size_t)> onSelect_;
};

}  // namespace ui
