/*
 * Runs the home tab: a tap-only search bar, a notice strip, and a table whose header is the focus
 * carousel and whose rows are list sections, with an optional ad footer. viewDidLoad builds the
 * views, then loadData sends the focus and list requests through one Communication, each keyed by
 * its address. Each reply replaces its data, redraws its view and only then asks its ad slot to
 * load. The first slot's GDT items go into the carousel data. The second slot fills the table
 * footer from GDT or Baidu, and footerShows_ says which network the footer's taps go to.
 */
#include "screens/home/HomeViewController.h"

#include <cmath>

#include "ads/AdHandle.h"
#include "app/AppDelegate.h"
#include "app/DeepLinkTarget.h"
#include "model/ApiResponse.h"
#include "model/Notice.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/AdNativeLoader.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/VisualFormat.h"
#include "screens/home/IndexViewCell.h"
#include "screens/search/SearchViewController.h"
#include "screens/web/WebViewController.h"
#include "util/CommonFunction.h"
#include "util/Reply.h"
#include "util/UIColor_Hex.h"
#include "util/UIView_AutoLayoutView.h"


namespace {

// Only the elements that are maps: a reply element of another shape is skipped.
nlohmann::json objectsOf(const Reply& array) {
    nlohmann::json out = nlohmann::json::array();
    for (const Reply& item : array.objects()) out.push_back(item.json());
    return out;
}

}  // namespace

std::shared_ptr<HomeViewController> HomeViewController::self() {
    return std::static_pointer_cast<HomeViewController>(shared_from_this());
}

void HomeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Both data sets start empty, so the table and carousel can ask for counts before any reply.
    focusData_.assign(nlohmann::json::array());
    listData_ = nlohmann::json::array();

    auto favorite = ui::Button::make();
    favorite->setFrame({0, 0, 22, 22});
    favorite->setImage(ui::Image::named("icon_favorite_selecetd"));
    favorite->setIdentifier("home_favorite");
    std::weak_ptr<HomeViewController> weak = self();
    // Each control action captures the screen weakly: the controls belong to the screen's views,
    // and a strong capture would make a cycle that keeps the screen alive.
    favorite->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->btn_event_tofavorite();
    });
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(favorite));

    buildWebAdButton();
    // The Communication must exist before loadData, which sends through it.
    comm = Communication::init(self());
    viewsetup();
    loadData();

    // Each slot asks for its sources once the reply it belongs to is in. Native slots present
    // nothing of their own, so they need no root screen.
    ad = AdHandle::initWithConfig("native_index_focus", 0);
    ad->setDelegate(weak);
    ad2 = AdHandle::initWithConfig("native_index_below", 0);
    ad2->setDelegate(weak);
}

void HomeViewController::buildWebAdButton() {
    auto app = AppDelegate::shared();
    if (!app) return;
    // The web-ad button is built only when the app's ad page has an "index" map; without one there
    // is no button, no badge, and homeWebAd_ keeps its value.
    const Reply index = Reply(app->adWebPage())["index"];
    if (!index.isObject()) return;
    homeWebAd_ = index.json();

    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, 34, 34});
    btn_webAd = ui::Button::make();
    btn_webAd->setFrame({0, 0, 34, 34});
    btn_webAd->setTitle("荐");
    btn_webAd->titleLabel()->setFont(ui::Font::boldSystemFont(15));
    btn_webAd->setTitleColor(ui::Color::rgb(35, 179, 255));
    btn_webAd->layer().setCornerRadius(17);
    btn_webAd->layer().setBorderWidth(1);
    btn_webAd->layer().setBorderColor(ui::Color::rgb(35, 179, 255));
    std::weak_ptr<HomeViewController> weak = self();
    btn_webAd->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->btn_event_toWebAd();
    });
    container->addSubview(btn_webAd);

    auto& defaults = base::UserDefaults::standard();
    const bool stale = !defaults.has(kWebAdClickTimeKey) ||
                       base::Clock::now() - std::trunc(defaults.doubleForKey(kWebAdClickTimeKey)) >= kBadgeInterval;
    if (stale) {
        btn_badge = ui::Button::make();
        btn_badge->setFrame({28, -2, 18, 18});
        btn_badge->setBackgroundColor(ui::Color::red_());
        btn_badge->layer().setCornerRadius(9);
        // The badge's title is the ad's "title" text.
        btn_badge->setTitle(Reply(homeWebAd_)["title"].text());
        btn_badge->titleLabel()->setFont(ui::Font::systemFont(11));
        btn_badge->setUserInteractionEnabled(false);
        container->addSubview(btn_badge);
    }
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(container));
}

void HomeViewController::viewsetup() {
    const double W = ui::Screen::main().bounds().width();
    std::weak_ptr<HomeViewController> weak = self();

    view_search = newAutoLayoutView<ui::View>();
    view_search->setUserInteractionEnabled(true);
    view_search->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->toSearchView();
    }));
    bar_search = newAutoLayoutView<ui::SearchBar>();
    bar_search->setPlaceholder("输入关键字，你懂的！");
    bar_search->setBarTintColor(ui::Color::rgb(239, 239, 239));
    // The bar takes no touches, so a tap falls through to view_search and opens the search screen
    // instead of editing here.
    bar_search->setUserInteractionEnabled(false);
    // Two 0.6-point hairlines, at the top and at 43.4, the bottom edge of the bar, which the
    // screen's constraints make 44 tall.
    bar_search->layer().addSublayer(CommonFunction::layerBorder({0, 0, W, 0.6}, ui::Color::rgb(229, 229, 229)));
    bar_search->layer().addSublayer(CommonFunction::layerBorder({0, 43.4, W, 0.6}, ui::Color::rgb(229, 229, 229)));
    view_search->addSubview(bar_search);
    const ui::VisualFormat::Views barViews{{"bar_search", bar_search}};
    view_search->addConstraints(ui::VisualFormat::constraints("|[bar_search]|", 0, {}, barViews));
    view_search->addConstraints(ui::VisualFormat::constraints("V:|[bar_search]|", 0, {}, barViews));

    view_notices = newAutoLayoutView<ui::View>();
    view_notices->setClipsToBounds(true);
    lb_notices = newAutoLayoutView<ui::Label>();
    lb_notices->setFont(ui::Font::systemFont(13));
    lb_notices->setNumberOfLines(2);
    lb_notices->setPreferredMaxLayoutWidth(W - 45);
    btn_close_notices = newAutoLayoutView<ui::Button>();
    btn_close_notices->setImage(ui::Image::named("ad_cancel"));
    btn_close_notices->setIdentifier("home_close_notice");
    btn_close_notices->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->closeNotice();
    });
    view_notices->addSubview(lb_notices);
    view_notices->addSubview(btn_close_notices);
    const ui::VisualFormat::Views noticeViews{{"lb_notices", lb_notices}, {"btn_close_notices", btn_close_notices}};
    view_notices->addConstraints(ui::VisualFormat::constraints(
        "|-view_notices_padding-[lb_notices]-view_notices_padding-[btn_close_notices(==15)]-view_notices_padding-|",
        0, {{"view_notices_padding", 10}}, noticeViews));
    view_notices->addConstraint(ui::LayoutConstraint::make(btn_close_notices, ui::LayoutAttribute::Height,
                                                           ui::LayoutRelation::Equal, 15));
    view_notices->addConstraint(ui::LayoutConstraint::make(lb_notices, ui::LayoutAttribute::CenterY,
                                                           ui::LayoutRelation::Equal, view_notices,
                                                           ui::LayoutAttribute::CenterY));
    view_notices->addConstraint(ui::LayoutConstraint::make(btn_close_notices, ui::LayoutAttribute::CenterY,
                                                           ui::LayoutRelation::Equal, view_notices,
                                                           ui::LayoutAttribute::CenterY));
    // This constraint is the strip's height: 0 hides the notice, and decideNotice and closeNotice
    // set it.
    noticeConstraint = ui::LayoutConstraint::make(view_notices, ui::LayoutAttribute::Height, ui::LayoutRelation::Equal, 0);
    view_notices->addConstraint(noticeConstraint);

    tableview = newAutoLayoutView<ui::TableView>();
    tableview->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableview->setAllowsSelection(false);
    tableview->setDataSource(self());
    tableview->setDelegate(self());
    // The carousel is 0.48 of the screen width tall; a 375-point screen gives 180.
    imgWall = ImageWall::initWithFrame({0, 0, W, 0.48 * W});
    imgWall->setBackgroundColor(ui::Color::rgb(239, 239, 239));
    imgWall->dataSource = self();
    imgWall->delegate = self();
    tableview->setTableHeaderView(imgWall);
    refreshHeader = ui::RefreshControl::addToScrollView(
        tableview, [weak] { if (auto s = weak.lock()) s->headerRereshing(); }, "home_view");

    view()->addSubview(view_search);
    view()->addSubview(view_notices);
    view()->addSubview(tableview);
    const ui::VisualFormat::Views views{{"topGuide", topLayoutGuide()},     {"bottomGuide", bottomLayoutGuide()},
                                        {"view_search", view_search},       {"view_notices", view_notices},
                                        {"tableview", tableview}};
    // Stacks the search bar (44), the notice strip and the table from the top guide to the bottom
    // guide; the table takes the height that is left.
    view()->addConstraints(ui::VisualFormat::constraints(
        "V:[topGuide][view_search(==view_search_h)][view_notices][tableview][bottomGuide]",
        0, {{"view_search_h", 44}}, views));
    view()->addConstraints(ui::VisualFormat::constraints("|[view_search]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("|[view_notices]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("|[tableview]|", 0, {}, views));
    // Runs last because it sets noticeConstraint and the notice views built above.
    decideNotice();
}

void HomeViewController::decideNotice() {
    auto app = AppDelegate::shared();
    auto current = app ? app->notice() : nullptr;
    auto stored = Notice::initWithDic(base::UserDefaults::standard().objectForKey(kNoticeReadKey));
    // Hidden when the app has no notice or the stored read notice has the same id, so a notice
    // with a new id shows again after a close.
    if (!current || (stored && stored->noticeid == current->noticeid)) {
        noticeConstraint->setConstant(0);
        btn_close_notices->setHidden(true);
        return;
    }
    noticeConstraint->setConstant(kNoticeHeight);
    lb_notices->setText(current->message.value_or(""));
    view_notices->setBackgroundColor(colorWithHexString(current->bgcolor.value_or(""), 1));
    lb_notices->setTextColor(colorWithHexString(current->textcolor.value_or(""), 1));
}

void HomeViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    logPageView(kPageName, true);
}

void HomeViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    logPageView(kPageName, false);
}

void HomeViewController::loadData() {
    const auto& config = ApiServerConfig::sharedInstance();
    // Each address is also its request's key, which apiRequestDidSucceed compares to tell the two
    // replies apart.
    comm->startRequestGet(config.API_Index_Focus(), config.API_Index_Focus());
    comm->startRequestGet(config.API_Index_List(), config.API_Index_List());
}

// Pull to refresh resends both requests; any reply or failure ends the refresh.
void HomeViewController::headerRereshing() { loadData(); }

void HomeViewController::btn_event_tofavorite() { performSegueWithIdentifier("toFavorite"); }

void HomeViewController::btn_event_toWebAd() {
    // The badge exists only if it was due when the button was built. The first click removes it
    // and stores the time, which restarts the interval; clicks without a badge store nothing.
    if (btn_badge) {
        btn_badge->removeFromSuperview();
        // Kept in full: a single-precision time of today rounds to steps of 128 seconds.
        auto& defaults = base::UserDefaults::standard();
        defaults.setObject(kWebAdClickTimeKey, base::Clock::now());
        defaults.synchronize();
    }
    performSegueWithIdentifier("toWeb");
}

void HomeViewController::toSearchView() { performSegueWithIdentifier("toSearch"); }

void HomeViewController::closeNotice() {
    // Stores the whole current notice as read; decideNotice compares only its id on the next
    // build.
    btn_close_notices->setHidden(true);
    noticeConstraint->setConstant(0);
    lb_notices->setText("");
    auto app = AppDelegate::shared();
    if (app && app->notice()) {
        auto& defaults = base::UserDefaults::standard();
        defaults.setObject(kNoticeReadKey, app->notice()->toDictionary());
        defaults.synchronize();
    }
}

std::shared_ptr<IndexViewCell> HomeViewController::recursionSuperView(const ui::View& view) {
    // Walks up from the view's parent and returns the nearest IndexViewCell, or none when the view
    // is not inside one.
    for (auto parent = view.superview(); parent; parent = parent->superview()) {
        if (auto cell = std::dynamic_pointer_cast<IndexViewCell>(parent)) return cell;
    }
    return nullptr;
}

void HomeViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    // A string sender carries an item id for toDetail; any other sender gives null, and no id is
    // set.
    const auto* text = std::any_cast<std::string>(&sender);
    if (segue.identifier() == "toDetail") {
        if (auto detail = std::dynamic_pointer_cast<DeepLinkTarget>(segue.destinationViewController())) {
            if (text) detail->setVid(*text);
        }
    } else if (segue.identifier() == "toWeb") {
        if (auto web = std::dynamic_pointer_cast<WebViewController>(segue.destinationTopViewController())) {
            web->setUrlStr(Reply(homeWebAd_)["link"].text());
        }
    } else if (segue.identifier() == "toSearch") {
        if (auto search = std::dynamic_pointer_cast<SearchViewController>(segue.destinationViewController())) {
            search->setShowKeyboard(true);
        }
    }
}

void HomeViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                              const std::shared_ptr<Communication>&) {
    // Ends the refresh before any check, so even a reply without a key stops the spinner.
    refreshHeader->endRefreshing();
    if (!response || !response->requestKey) return;
    const auto& config = ApiServerConfig::sharedInstance();
    const Reply data(response->data);
    if (*response->requestKey == config.API_Index_Focus()) {
        // A reply whose data is not a list keeps the carousel as it is.
        if (!data.isArray()) return;
        focusData_.assign(objectsOf(data));
        imgWall->cancelCarousel();
        imgWall->showWall(0);
        // The slot loads after every focus reply, refreshes included, so it asks again once the
        // new list is in.
        ad->loadAdConfig();
    } else if (*response->requestKey == config.API_Index_List()) {
        if (!data.isArray()) return;
        // objectsOf drops elements that are not maps, so the row count counts maps only.
        listData_ = objectsOf(data);
        tableview->reloadData();
        ad2->loadAdConfig();
    }
}

void HomeViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&, const std::shared_ptr<Communication>&) {
    refreshHeader->endRefreshing();
}

bool HomeViewController::isLoading() const { return comm && comm->isRunning(); }

int64_t HomeViewController::numberOfImages(ImageWall&) { return static_cast<int64_t>(focusData_.size()); }

std::string HomeViewController::imageUrlAtIndex(ImageWall&, uint64_t imageIndex) {
    const auto index = static_cast<size_t>(imageIndex);
    // The network counts an ad as shown each time its page is built.
    if (focusData_.isAd(index) && gdtNative) gdtNative->attachAd(focusData_.at(index), imgWall);
    // The GDT image key is read for every item, ad or not.
    return Reply(focusData_.at(index))[services::AdNativeLoader::kGdtImageKey].text();
}

std::optional<std::string> HomeViewController::showTitleAtIndex(ImageWall&, uint64_t imageIndex) {
    return Reply(focusData_.at(static_cast<size_t>(imageIndex)))["title"].text();
}

std::optional<bool> HomeViewController::itemIsShowAd(ImageWall&, uint64_t itemIndex) {
    return focusData_.isAd(static_cast<size_t>(itemIndex));
}

void HomeViewController::imageItemDidClick(ImageWall&, uint64_t imageIndex) {
    const auto index = static_cast<size_t>(imageIndex);
    const Reply item(focusData_.at(index));
    if (!item.isObject()) return;
    // An ad tap goes to its network and the slot's click report and opens no detail screen.
    if (focusData_.isAd(index)) {
        if (gdtNative) gdtNative->clickAd(item.json());
        ad->reportClick();
        return;
    }
    performSegueWithIdentifier("toDetail", item["id"].text());
}

long HomeViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(listData_.size());
}

std::optional<double> HomeViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    // The cell's own height plus 10.
    return IndexViewCell::customHeightForCell() + 10;
}

std::shared_ptr<ui::TableViewCell> HomeViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<IndexViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = IndexViewCell::initReuseIdentifier(kCellIdentifier, self());
    // The row number picks the section map from listData_.
    const Reply section = Reply(listData_)[static_cast<size_t>(path.row)];
    cell->valueForCell(section.json());
    return cell;
}

void HomeViewController::galleryWallDidChangePage(GalleryWall& wall, uint64_t pageIndex) {
    // The page control of the cell that holds the wall follows the wall's page.
    if (auto cell = recursionSuperView(wall)) cell->page_control->setCurrentPage(static_cast<int>(pageIndex));
}

void HomeViewController::galleryWallSubItemDidClick(GalleryWall& wall, int64_t index) {
    auto cell = recursionSuperView(wall);
    if (!cell || index < 0) return;
    auto path = tableview->indexPathForCell(*cell);
    if (!path) return;
    // The row shows only the section's map items, so the index counts those.
    const auto items = Reply(listData_)[static_cast<size_t>(path->row)]["data"].objects();
    // An index past the section's map items is ignored.
    if (static_cast<size_t>(index) >= items.size()) return;
    performSegueWithIdentifier("toDetail", items[static_cast<size_t>(index)]["id"].text());
}

void HomeViewController::loadNativeAdCompleted(AdHandle& slot, const std::shared_ptr<services::AdNativeLoader>& adObject,
                                               const nlohmann::json& adData, const std::optional<base::Error>& error) {
    // An error or a missing loader leaves the slot's place as it was.
    if (error || !adObject) return;
    std::weak_ptr<HomeViewController> weak = self();
    const auto items = Reply(adData).objects();
    if (&slot == ad.get()) {
        // The focus slot takes only GDT; other networks' items are dropped.
        if (adObject->network() != services::AdNetwork::GDT) return;
        gdtNative = adObject;
        nlohmann::json ads = nlohmann::json::array();
        for (const Reply& item : items) ads.push_back(item.json());
        // A position past the end appends them.
        const auto& config = slot.currentAdConfig();
        const uint64_t position = config ? static_cast<uint64_t>(config->position) : 0;
        // The position is clamped to the list size: position 3 with 2 items inserts at 2, the end.
        focusData_.insertAds(std::min<uint64_t>(position, focusData_.size()), ads);
        // The carousel restart is posted to the task queue; the weak capture lets a screen that is
        // gone skip it.
        tasks_.post([weak] {
            if (auto s = weak.lock()) {
                s->imgWall->cancelCarousel();
                s->imgWall->showWall(0);
            }
        });
    } else if (&slot == ad2.get()) {
        // The footer uses the first item only.
        if (items.empty()) return;
        if (adObject->network() == services::AdNetwork::GDT) {
            gdtNative2 = adObject;
            belowAdData = items.front().json();
            tasks_.post([weak] {
                if (auto s = weak.lock()) s->buildGDTBelowAd();
            });
        } else if (adObject->network() == services::AdNetwork::Baidu) {
            baiduNative = adObject;
            baiduNativeObject = items.front().json();
            // The Baidu footer is built here at once, while the GDT one goes through the task
            // queue.
            buildBaiduBelowAd();
        }
    }
}

void HomeViewController::buildBelowAdFrame(double h, const char* signImage, const ui::Rect& signFrame) {
    const double W = ui::Screen::main().bounds().width();
    // Lays out the footer: the picture 10 in from each side and 10 shorter, a close button at the
    // top right, a "广告" label at the bottom left, and the network's sign.
    tb_footer_ad = std::make_shared<ui::View>(ui::Rect{0, 0, W, h});
    tb_footer_ad->setIdentifier("home_below_ad");
    adImage = std::make_shared<ui::ImageView>();
    adImage->setFrame({10, 0, W - 20, h - 10});
    adImage->setBackgroundColor(ui::Color::grey(229 / 255.0));
    std::weak_ptr<HomeViewController> weak = self();
    auto close = ui::Button::make();
    close->setFrame({W - 40, 10, 20, 20});
    close->setImage(ui::Image::named("ad_cancel"));
    close->setIdentifier("home_below_ad_close");
    close->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->closeBlowAd();
    });
    auto label = std::make_shared<ui::Label>();
    label->setFrame({10, h - 28, 35, 18});
    label->setText("广告");
    label->setBackgroundColor(ui::Color::rgb(150, 150, 150, 0.8));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(12));
    auto sign = std::make_shared<ui::ImageView>(ui::Image::named(signImage));
    sign->setFrame(signFrame);
    tb_footer_ad->addSubview(adImage);
    tb_footer_ad->addSubview(close);
    tb_footer_ad->addSubview(label);
    tb_footer_ad->addSubview(sign);
    tableview->setTableFooterView(tb_footer_ad);
}

void HomeViewController::buildGDTBelowAd() {
    if (belowAdData.is_null() || !gdtNative2) return;
    const double W = ui::Screen::main().bounds().width();
    // The footer frame is built once; later calls keep it and change only the picture and the
    // attached item.
    if (!tb_footer_ad) buildBelowAdFrame(0.56 * W, "icon_ad_sign_gdt", {W - 28, 0.56 * W - 23, 18, 13});
    // A GDT item is drawn by the screen, so the screen takes its taps; a Baidu item's view takes
    // its own, through the network.
    if (tb_footer_ad->gestureRecognizers().empty()) {
        std::weak_ptr<HomeViewController> weak = self();
        tb_footer_ad->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
            if (auto s = weak.lock()) s->clickNativeAdView();
        }));
    }
    footerShows_ = services::AdNetwork::GDT;
    auto image = adImage;
    ui::ImageLoader::shared().setImageWithURL(image, Reply(belowAdData)[services::AdNativeLoader::kGdtImageKey].text());
    gdtNative2->attachAd(belowAdData, tb_footer_ad);
}

void HomeViewController::buildBaiduBelowAd() {
    if (baiduNativeObject.is_null() || !baiduNative) return;
    const double W = ui::Screen::main().bounds().width();
    // The Baidu footer is 0.67 of the width tall; 375 gives 251.25.
    const double h = 0.67 * W;
    if (!tb_footer_ad) {
        buildBelowAdFrame(h, "icon_ad_sign_baidu", {W - 20, h - 21, 10, 11});
        // The Baidu view shows the picture and takes the impression.
        baiduNativeAdView = std::make_shared<ui::View>(ui::Rect{0, 0, W, h});
        baiduNativeAdView->addSubview(adImage);
        // Inserted at index 0, under the close button, label and sign, so those stay on top.
        tb_footer_ad->insertSubview(baiduNativeAdView, 0);
    }
    footerShows_ = services::AdNetwork::Baidu;
    auto image = adImage;
    ui::ImageLoader::shared().setImageWithURL(image, Reply(baiduNativeObject)["mainImageURLString"].text());
    // Attaches to the Baidu view when one exists, else to the footer, as when GDT built the footer
    // first or adViewDidClick took the Baidu view away.
    baiduNative->attachAd(baiduNativeObject, baiduNativeAdView ? baiduNativeAdView : tb_footer_ad);
}

void HomeViewController::closeBlowAd() {
    // A zero-size empty view replaces the footer, and the footer views are released, so the next
    // ad builds a new frame.
    tableview->setTableFooterView(std::make_shared<ui::View>(ui::Rect{0, 0, 0, 0}));
    tb_footer_ad.reset();
    baiduNativeAdView.reset();
    // With footerShows_ cleared, a stray tap on the old footer does nothing.
    footerShows_.reset();
}

void HomeViewController::clickNativeAdView() {
    // The click goes to the item the footer shows now; an item of a footer closed earlier stays
    // kept but is never clicked again.
    if (!footerShows_) return;
    if (*footerShows_ == services::AdNetwork::GDT) {
        if (gdtNative2 && !belowAdData.is_null()) gdtNative2->clickAd(belowAdData);
        // The item is dropped after its click, so buildGDTBelowAd refuses to build again until a
        // new item arrives.
        belowAdData = nullptr;
    } else {
        if (baiduNative && !baiduNativeObject.is_null()) baiduNative->clickAd(baiduNativeObject);
        baiduNativeObject = nullptr;
    }
    ad2->reportClick();
    closeBlowAd();
}

void HomeViewController::adViewDidClick(AdHandle& slot) {
    // A click through the Baidu view of source 56 takes that view away at once.
    if (slot.currentAdConfig() && slot.currentAdConfig()->adId == kBaiduNativeViewSource && baiduNativeAdView) {
        baiduNativeAdView->removeFromSuperview();
        baiduNativeAdView.reset();
    }
    // Any click reported through the second slot closes the footer.
    if (&slot == ad2.get()) closeBlowAd();
}
