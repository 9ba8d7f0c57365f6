#pragma once
// The bar at the top of a navigation stack: the top screen's title or title view, its left and
// right items, and a back button titled after the screen below.
//
// Items sit 8 points from the edges and 8 apart (a fixed space item sets its own gap); the
// title is centred on the bar and shortened to fit between the items.

#include <functional>
#include <map>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kEdgeMargin = 8;
    static constexpr double kItemSpacing = 8;

    NavigationBar();

    // The top item and the one below it (none at the root); `back` runs on the back button.
    void setItems(std::shared_ptr<NavigationItem> top, std::shared_ptr<NavigationItem> below, std::function<void()> back);
    std::shared_ptr<NavigationItem> topItem() const { return top_; }
    std::shared_ptr<NavigationItem> backItem() const { return below_; }

    Color barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c);
    Color titleColor() const { return titleColor_; }
    void setTitleColor(const Color& c);
    const Font& titleFont() const { return titleFont_; }
    void setTitleFont(const Font& f);

    // What shows now, for the app's tests and ours.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    // The button made for an item, or the item's custom view; none for spaces and hidden items.
    std::shared_ptr<View> viewForItem(const BarButtonItem* item) const;

    // Rebuilds the item views from the items.
    void reload();

    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    void layoutSubviews() override;
    void didMoveToSuperview() override { reload(); }
    void draw(Painter& painter, const Rect& rect) override;

private:
    std::shared_ptr<View> makeItemView(const std::shared_ptr<BarButtonItem>& item);

    std::shared_ptr<NavigationItem> top_;
    std::shared_ptr<NavigationItem> below_;
    std::function<void()> back_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::pair<std::shared_ptr<BarButtonItem>, std::shared_ptr<View>>> leftViews_;
    std::vector<std::pair<std::shared_ptr<BarButtonItem>, std::shared_ptr<View>>> rightViews_;
    std::shared_ptr<View> titleView_;
    Color barTint_ = Color::rgb(247, 247, 247);
    Color titleColor_ = Color::black();
    Font titleFont_ = Font::boldSystemFont(17);
};

}  // namespace ui
