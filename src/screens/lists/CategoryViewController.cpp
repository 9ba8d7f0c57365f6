/*
 * Drives the channel list screen: viewDidLoad builds the table, the pull-down refresh and two ad
 * slots, then loadData asks the channel endpoint through comm. A successful array reply replaces
 * rows_ and only then asks the native slot for its config, whose loadNativeAdCompleted splices GDT
 * items into the same rows_ and reloads the table from a posted task. The table callbacks read
 * rows_ by index and branch on isAd: ad rows go to the stored gdtNative loader, and channel rows
 * open the "toListView" segue, whose prepareForSegue hands the title and apiurl to a
 * ListViewController.
 */
#include "screens/lists/CategoryViewController.h"

#include "ads/AdHandle.h"
#include "model/ApiResponse.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "platform/services/AdNativeLoader.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/VisualFormat.h"
#include "screens/lists/CategoryViewCell.h"
#include "screens/lists/ListViewController.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

std::shared_ptr<CategoryViewController> CategoryViewController::self() {
    return std::static_pointer_cast<CategoryViewController>(shared_from_this());
}

void CategoryViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);
    // The bar names the tab, as the storyboard screen did.
    navigationItem()->setTitle("排行");
    // Starts from an empty list, so the table has no rows before the first reply.
    rows_.assign(nlohmann::json::array());
    // The client reports back through the RequestDelegate callbacks of this controller.
    comm = Communication::init(self());

    tb_data = newAutoLayoutView<ui::TableView>();
    // No separators while the table is empty; apiRequestDidSucceed switches them on once rows
    // arrive.
    tb_data->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tb_data->setDataSource(self());
    tb_data->setDelegate(self());
    view()->addSubview(tb_data);
    const ui::VisualFormat::Views views{{"tb_data", tb_data}, {"bottomGuide", bottomLayoutGuide()}};
    view()->addConstraints(ui::VisualFormat::constraints("|[tb_data]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:[tb_data][bottomGuide]", 0, {}, views));
    // The top edge is its own constraint, kept in constraintTop so it can be handed to banner_
    // when the banner loads or closes.
    constraintTop = ui::LayoutConstraint::make(tb_data, ui::LayoutAttribute::Top, ui::LayoutRelation::Equal,
                                               topLayoutGuide(), ui::LayoutAttribute::Bottom);
    view()->addConstraint(constraintTop);
    // Callbacks capture a weak pointer so the refresh control and the ad slots do not keep the
    // controller alive; a callback that fires after it is gone does nothing.
    std::weak_ptr<CategoryViewController> weak = self();
    refreshHeader = ui::RefreshControl::addToScrollView(
        tb_data, [weak] { if (auto s = weak.lock()) s->headerRereshing(); }, "category_view");
    loadData();

    // The banner slot sits at kBannerPosition (1) and loads its config at once.
    ad = AdHandle::initWithConfig("banner", kBannerPosition);
    ad->setDelegate(weak);
    ad->setRootViewController(self());
    ad->setAutoNext(true);
    ad->loadAdConfig();
    // Asked after every channel reply, so its items go among the fresh rows.
    ad2 = AdHandle::initWithConfig("native_typelist", 0);
    ad2->setDelegate(weak);
    // No config load here: apiRequestDidSucceed calls loadAdConfig after the rows have been
    // replaced, so the ad items land among rows already in place.
    ad2->setRootViewController(self());
}

void CategoryViewController::loadData() {
    // The URL also serves as the request key.
    const auto url = ApiServerConfig::sharedInstance().API_Channel();
    comm->startRequestGet(url, url);
}

// There is no paging on this screen, so a pull-down simply asks for the whole channel list again.
void CategoryViewController::headerRereshing() { loadData(); }

void CategoryViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                                  const std::shared_ptr<Communication>&) {
    // The spinner is ended first, so it stops even when the reply is dropped below.
    refreshHeader->endRefreshing();
    static const nlohmann::json kNoRecord;
    // A null response reads as the default json value, which is null and not an array, so it takes
    // the early return.
    const Reply data(response ? response->data : kNoRecord);
    // No record, or data that is not a list: the rows stay.
    if (!data.isArray()) return;
    nlohmann::json channels = nlohmann::json::array();
    for (const Reply& channel : data.objects()) channels.push_back(channel.json());
    // The new list is built from the channel entries alone; the native slot is asked again on the
    // next lines to put ads back among them.
    rows_.assign(std::move(channels));
    tb_data->reloadData();
    tb_data->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    ad2->loadAdConfig();
}

void CategoryViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&,
                                                 const std::shared_ptr<Communication>&) {
    // A failure only ends the spinner; the rows and separators stay as they were.
    refreshHeader->endRefreshing();
}

void CategoryViewController::loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) {
    // banner_ handles both the success and the error case and gets the table's top constraint to
    // work with.
    banner_.loaded(*this, slot, error, {constraintTop});
}

void CategoryViewController::adViewDidClose(AdHandle&) { banner_.closed({constraintTop}); }

void CategoryViewController::loadNativeAdCompleted(AdHandle& slot,
                                                   const std::shared_ptr<services::AdNativeLoader>& adObject,
                                                   const nlohmann::json& adData,
                                                   const std::optional<base::Error>& error) {
    // Only the native slot counts, and only a successful GDT reply: the banner slot, a missing
    // loader, an error or any other network leaves the rows untouched.
    if (&slot != ad2.get() || !adObject || error || adObject->network() != services::AdNetwork::GDT) return;
    // Kept so that cells and taps can reach the loader that produced these items.
    gdtNative = adObject;
    nlohmann::json items = nlohmann::json::array();
    for (const Reply& item : Reply(adData).objects()) items.push_back(item.json());
    // A position at or past the end, or a negative one (taken as unsigned), puts the ads on top.
    const auto& config = slot.currentAdConfig();
    const uint64_t position = config ? static_cast<uint64_t>(config->position) : 0;
    // With 5 rows, a position of 3 puts the ads before row 3; a position of 5 or 7 goes to 0, and
    // so does a config position of -1, which becomes 2^64-1.
    rows_.insertAds(position < rows_.size() ? position : 0, items);
    std::weak_ptr<CategoryViewController> weak = self();
    // The reload runs as a task posted to tasks_ instead of inside the ad callback; the weak
    // capture lets a closed screen skip it.
    tasks_.post([weak] {
        if (auto s = weak.lock()) s->tb_data->reloadData();
    });
}

long CategoryViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    // The count includes the ad items mixed into rows_.
    return static_cast<long>(rows_.size());
}

std::shared_ptr<ui::TableViewCell> CategoryViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                         const ui::IndexPath& path) {
    // A dequeued cell of another class casts to null, and a fresh CategoryViewCell is built
    // instead.
    auto cell = std::dynamic_pointer_cast<CategoryViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = CategoryViewCell::initWithStyle(ui::TableViewCellStyle::Default, kCellIdentifier);
    const auto row = static_cast<size_t>(path.row);
    // An ad row is filled from its item and then attached to the loader; the attach is skipped
    // while no loader has been stored.
    if (rows_.isAd(row)) {
        cell->valueForAdItem(rows_.at(row));
        if (gdtNative) gdtNative->attachAd(rows_.at(row), cell);
    } else {
        cell->valueForCell(rows_.at(row));
    }
    return cell;
}

std::optional<double> CategoryViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return CategoryViewCell::customHeightForCell();
}

void CategoryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const auto row = static_cast<size_t>(path.row);
    // A tapped ad row reports the click to the loader and to the slot, then leaves rows_ before
    // its table row is deleted, so the count matches when the table asks again.
    if (rows_.isAd(row)) {
        if (gdtNative) gdtNative->clickAd(rows_.at(row));
        ad2->reportClick();
        rows_.erase(row);
        tb_data->deleteRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Bottom);
        return;
    }
    const Reply channel(rows_.at(row));
    // An entry that is not an object opens nothing; the channel map itself travels as the segue's
    // sender.
    if (channel.isObject()) performSegueWithIdentifier("toListView", channel.json());
}

void CategoryViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "toListView") return;
    // any_cast on a pointer yields null when the sender holds something other than json, so a
    // wrong sender or destination leaves the list unset.
    const auto* channel = std::any_cast<nlohmann::json>(&sender);
    auto list = std::dynamic_pointer_cast<ListViewController>(segue.destinationViewController());
    if (!list || !channel) return;
    const Reply map(*channel);
    list->setShowTitle(map["title"].text());
    list->setApiUrl(map["apiurl"].text());
}
