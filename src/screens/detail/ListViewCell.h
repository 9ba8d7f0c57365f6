#pragma once
// The table row of one video: poster, title with year, the star strip with the rating and the
// number of raters, and the video's tags (or intro). Used by search, the ranked list, favourites.
//
//   auto cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, "ListCell");
//   cell->valueForCell(videoMap);           // a video's detail keys
//   cell->valueForCell2(*favourite);        // a stored favourite
//   ListViewCell::customHeightForCell();    // 100

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/BaseCell.h"
#include "model/VideoFavorite.h"
#include "screens/detail/StarLabel.h"

class ListViewCell : public BaseCell {
public:
    static std::shared_ptr<ListViewCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    static double customHeightForCell() { return 100; }

    // Fills the row from a map with the keys of a video detail.
    void valueForCell(const nlohmann::json& video);
    // Fills the row from a favourite; a favourite keeps no intro.
    void valueForCell2(const VideoFavorite& favorite);

    // Builds the views and constraints once; initWithStyle calls it.
    void cellsetup();

    std::shared_ptr<ui::ImageView> img_poster;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::Label> lb_rating_tip;
    std::shared_ptr<StarLabel> starLabel;
    std::shared_ptr<ui::Label> lb_rating_tip2;
    std::shared_ptr<ui::Label> lb_intro;

    ListViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier) : BaseCell(style, std::move(reuseIdentifier)) {}

    // "(暂无评分)" for a missing or empty rating, else "8.1 (523人评)".
    static std::string ratingText(const std::optional<std::string>& rating, const std::optional<std::string>& count);
    // The title, with " (2014)" when the year's whole-number value is above 0.
    static std::string titleText(const std::optional<std::string>& title, const std::optional<std::string>& year);

private:
    void fill(const std::optional<std::string>& title, const std::optional<std::string>& year,
              const std::optional<std::string>& poster, const std::string& intro,
              const std::optional<std::string>& rating, const std::optional<std::string>& ratingCount);
};
