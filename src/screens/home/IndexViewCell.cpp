/*
 * Builds the table row for one home section. A 25-high top strip holds the section title on the
 * left and a page indicator on the right, with a GalleryWall of posters below it. The cell is the
 * gallery's data source and answers from imageArray, while taps and page changes go to the
 * delegate passed in at creation. valueForCell refills imageArray from a section and redraws the
 * gallery. customHeightForCell gives the matching row height without needing a cell.
 */
#include "screens/home/IndexViewCell.h"

#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

// The delegate is stored before cellsetup, which copies it into the gallery. make_shared is needed
// because cellsetup passes shared_from_this as the gallery's data source.
std::shared_ptr<IndexViewCell> IndexViewCell::initReuseIdentifier(const std::string& reuseIdentifier,
                                                                  std::weak_ptr<GalleryWallDeletegate> galleryWallDelegate) {
    auto cell = std::make_shared<IndexViewCell>(reuseIdentifier);
    cell->galleryWallDelegate = std::move(galleryWallDelegate);
    cell->cellsetup();
    return cell;
}

// Both the gallery and the row height use this, so the two agree: 5 posters a page on a pad, 3
// elsewhere.
uint64_t IndexViewCell::tilesPerPage() {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? 5 : 3;
}

// The height is the gallery's item height at the width the gallery is created with (screen width
// less 16), plus 40, the offset where cellsetup places the gallery.
double IndexViewCell::customHeightForCell() {
    const float width = static_cast<float>(ui::Screen::main().bounds().width() - 16);
    return GalleryWall::calcItemSize(tilesPerPage(), width).height + 40;
}

void IndexViewCell::cellsetup() {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double W = ui::Screen::main().bounds().width();
    view_top = newAutoLayoutView<ui::View>();
    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setFont(ui::Font::boldSystemFont(17));
    lb_title->setTextColor(ui::Color::rgb(253, 132, 36));
    page_control = newAutoLayoutView<ui::PageControl>();
    page_control->setCurrentPageIndicatorTintColor(ui::Color::rgb(253, 132, 36));
    page_control->setPageIndicatorTintColor(ui::Color::grey(0, 0.5));
    page_control->setHidesForSinglePage(false);
    view_top->addSubview(lb_title);
    view_top->addSubview(page_control);
    const ui::VisualFormat::Views views{{"view_top", view_top}, {"lb_title", lb_title}, {"page_control", page_control}};
    // The top strip has 8 on each side with a width of screen width less 16. It sits 10 below the
    // top with height 25, so it ends at 35, above the gallery at 40.
    const ui::VisualFormat::Metrics metrics{{"view_h_space", 8}, {"topWidth", static_cast<float>(W - 16)}};
    view_top->addConstraints(ui::VisualFormat::constraints("|[lb_title]", 0, {}, views));
    view_top->addConstraints(ui::VisualFormat::constraints("[page_control]|", 0, {}, views));
    view_top->addConstraints(ui::VisualFormat::constraints("V:|[lb_title]|", 0, {}, views));
    view_top->addConstraints(ui::VisualFormat::constraints("V:|[page_control]|", 0, {}, views));

    gallery = GalleryWall::initWithFrame({8, 40, W - 16, 0}, tilesPerPage());
    gallery->dataSource = std::static_pointer_cast<IndexViewCell>(shared_from_this());
    gallery->delegate = galleryWallDelegate;
    addSubview(view_top);
    addSubview(gallery);
    addConstraints(ui::VisualFormat::constraints("|-view_h_space-[view_top(==topWidth)]-view_h_space-|", 0, metrics, views));
    addConstraints(ui::VisualFormat::constraints("V:|-10-[view_top(==25)]", 0, {}, views));
}

// Cells are reused, so imageArray is rebuilt from the section's data each time. show reads the
// posters through the data source methods below, so it must come after the refill. The page count
// is taken from the gallery only after show.
void IndexViewCell::valueForCell(const nlohmann::json& section) {
    const Reply reply(section);
    lb_title->setText(reply["title"].text());
    imageArray = nlohmann::json::array();
    for (const Reply& item : reply["data"].objects()) imageArray.push_back(item.json());
    page_control->setCurrentPage(0);
    gallery->show();
    page_control->setNumberOfPages(static_cast<int>(gallery->allPages()));
    page_control->setCurrentPage(0);
}

int64_t IndexViewCell::numberOfGalleryItems(GalleryWall&) { return static_cast<int64_t>(imageArray.size()); }

std::string IndexViewCell::placeholderOfGalleryImageStr(GalleryWall&) { return "poster_placeholder"; }

// Looks up the poster at the index in imageArray through Reply and returns its img text; the title
// lookup below does the same with title.
std::string IndexViewCell::imageUrlAtGalleryIndex(GalleryWall&, uint64_t imageIndex) {
    return Reply(imageArray)[static_cast<size_t>(imageIndex)]["img"].text();
}

std::optional<std::string> IndexViewCell::titleAtGalleryIndex(GalleryWall&, uint64_t imageIndex) {
    return Reply(imageArray)[static_cast<size_t>(imageIndex)]["title"].text();
}
