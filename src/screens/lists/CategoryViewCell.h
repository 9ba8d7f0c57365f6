#pragma once
// A channel row: icon, title and subtitle, and the ad signs when the row shows a native ad item.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/BaseCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class CategoryViewCell : public BaseCell {
public:
    static std::shared_ptr<CategoryViewCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    static double customHeightForCell() { return 80; }

    // Fills the row from a channel map {"title", "subtitle", "icon_url"}.
    void valueForCell(const nlohmann::json& channel);
    // Fills the row from a GDT native ad item {"title", "desc", "icon"} and shows the ad signs.
    void valueForAdItem(const nlohmann::json& item);

    bool showAd() const { return showAd_; }
    void setShowAd(bool showAd);

    std::shared_ptr<ui::ImageView> img_icon;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::Label> lb_desc;
    std::shared_ptr<ui::Label> lb_ad_sign;
    std::shared_ptr<ui::ImageView> img_ad_sign;

    CategoryViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : BaseCell(style, std::move(reuseIdentifier)) {}

private:
    void cellsetup();
    bool showAd_ = false;
};
