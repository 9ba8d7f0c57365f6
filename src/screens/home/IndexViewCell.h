#pragma once
// A home section as a table row: the heading with a page indicator, and the section's posters
// on a paging wall (3 a page on a phone, 5 on a tablet). The row is its wall's data source.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/BaseCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "screens/home/GalleryWall.h"

class IndexViewCell : public BaseCell, public GalleryWallDataSource {
public:
    static std::shared_ptr<IndexViewCell> initReuseIdentifier(const std::string& reuseIdentifier,
                                                              std::weak_ptr<GalleryWallDeletegate> galleryWallDelegate);
    // The row's height without the screen's gap below it.
    static double customHeightForCell();
    static uint64_t tilesPerPage();

    // Fills the row from a home section {"title", "data": [{"id", "img", "title"}]}.
    void valueForCell(const nlohmann::json& section);

    int64_t numberOfGalleryItems(GalleryWall& wall) override;
    std::string placeholderOfGalleryImageStr(GalleryWall& wall) override;
    std::string imageUrlAtGalleryIndex(GalleryWall& wall, uint64_t imageIndex) override;
    std::optional<std::string> titleAtGalleryIndex(GalleryWall& wall, uint64_t imageIndex) override;

    // The poster items now shown: only the elements that are maps.
    nlohmann::json imageArray = nlohmann::json::array();
    std::shared_ptr<ui::View> view_top;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::PageControl> page_control;
    std::shared_ptr<GalleryWall> gallery;
    std::weak_ptr<GalleryWallDeletegate> galleryWallDelegate;

    explicit IndexViewCell(std::string reuseIdentifier)
        : BaseCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

private:
    void cellsetup();
};
