/*
 * Runs one channel's paged list: viewDidLoad builds the table, the order segment header, the
 * pull-down refresh and the paging footer, then asks for the first page. loadData opens a new
 * client for each request and records its offset and order in pending_; both reply callbacks act
 * only on the current client while pending_ is set. A first page replaces dataArray_ and ends the
 * pull-down, while a later page is appended through tabLoadMore_; either way the page size decides
 * whether dragging may load more. A change of order restarts the refresh control, and the refresh
 * callback reloads from offset 0.
 */
#include "screens/lists/ListViewController.h"

#include "ads/AdHandle.h"
#include "app/DeepLinkTarget.h"
#include "model/ApiResponse.h"
#include "net/Communication.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/VisualFormat.h"
#include "screens/detail/ListViewCell.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

std::shared_ptr<ListViewController> ListViewController::self() {
    return std::static_pointer_cast<ListViewController>(shared_from_this());
}

// For example, segment 1 gives "id", while segment 0, 5 or -1 gives "orders".
std::string ListViewController::orderForSegment(int segment) {
    switch (segment) {
        case 1: return "id";
        case 2: return "rating";
        default: return "orders";
    }
}

void ListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);
    // The title is set only here, so setShowTitle has to come before the view loads for it to
    // show.
    setTitle(showTitle_);

    tb_list = newAutoLayoutView<ui::TableView>();
    tb_list->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tb_list->setDataSource(self());
    tb_list->setDelegate(self());
    view()->addSubview(tb_list);
    const ui::VisualFormat::Views views{{"tb_list", tb_list}, {"bottomGuide", bottomLayoutGuide()}};
    view()->addConstraints(ui::VisualFormat::constraints("|[tb_list]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:[tb_list][bottomGuide]", 0, {}, views));
    tbConstraintTop = ui::LayoutConstraint::make(tb_list, ui::LayoutAttribute::Top, ui::LayoutRelation::Equal,
                                                 topLayoutGuide(), ui::LayoutAttribute::Bottom);
    view()->addConstraint(tbConstraintTop);
    // Built after the table is added and constrained, because buildTableHeader lays out the view
    // to read the table's width.
    tb_list->setTableHeaderView(buildTableHeader());
    std::weak_ptr<ListViewController> weak = self();
    refreshHeader = ui::RefreshControl::addToScrollView(
        tb_list, [weak] { if (auto s = weak.lock()) s->headerRereshing(); }, "list_view");

    // Paging stays off until a first page of kPageSize items turns it on.
    tabLoadMore_.setLoadTarget(weak, [weak] { if (auto s = weak.lock()) s->loadMore(); });
    tabLoadMore_.setTableView(tb_list);
    tabLoadMore_.setAllowLoad(false);

    // The order and offset are reset before the first page is asked for, which goes out as offset
    // 0 in "orders".
    order_ = "orders";
    dataArray_ = nlohmann::json::array();
    currentOffset_ = 0;
    loadData(0);

    // The banner slot sits at kBannerPosition (2).
    ad = AdHandle::initWithConfig("banner", kBannerPosition);
    ad->setDelegate(weak);
    ad->setRootViewController(self());
    ad->setAutoNext(true);
    ad->loadAdConfig();
}

std::shared_ptr<ui::View> ListViewController::buildTableHeader() {
    // Layout runs first so the table's width is known; if it is still 0, the view's width is used.
    view()->layoutIfNeeded();
    const double width = tb_list->bounds().width() > 0 ? tb_list->bounds().width() : view()->bounds().width();
    // 39 points tall: the segment starts 10 from the top and is 29 high, with 15 points of inset
    // on each side.
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, width, 39});
    segment = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"按热门", "按更新", "按评分"});
    segment->setTintColor(ui::Color::grey(182 / 255.0));
    segment->setSelectedSegmentIndex(0);
    segment->setFrame({15, 10, width - 30, 29});
    std::weak_ptr<ListViewController> weak = self();
    segment->addAction(ui::ControlEvent::ValueChanged, [weak](ui::Control& control) {
        // The cast holds because this action is attached only to the segmented control.
        if (auto s = weak.lock()) s->changeOrder(static_cast<ui::SegmentedControl&>(control).selectedSegmentIndex());
    });
    header->addSubview(segment);
    return header;
}

void ListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The page view is logged as begun here and as ended in viewWillDisappear.
    logPageView(kPageName, true);
}

void ListViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    logPageView(kPageName, false);
    // Popped: the slot lets the screen go.
    if (isMovingFromParentViewController() && ad) ad->cancelAll();
}

void ListViewController::loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) {
    banner_.loaded(*this, slot, error, {tbConstraintTop});
}

void ListViewController::adViewDidClose(AdHandle&) { banner_.closed({tbConstraintTop}); }

void ListViewController::changeOrder(int segmentIndex) {
    // This only stores the new order and starts the refresh control; no request is sent from here.
    order_ = orderForSegment(segmentIndex);
    refreshHeader->beginRefreshing();
}

void ListViewController::headerRereshing() {
    // The offset goes back to 0 so later pages count from the new first page.
    currentOffset_ = 0;
    loadData(0);
}

void ListViewController::loadMore() {
    // A first page still on its way decides whether there is a next one.
    if (pending_ && pending_->offset == 0) {
        tabLoadMore_.endLoading();
        return;
    }
    // Pages step by kPageSize: the first drag asks for offset 20, and the next one for 40.
    currentOffset_ += kPageSize;
    loadData(currentOffset_);
}

void ListViewController::loadData(int64_t offset) {
    // A first page replaces whatever was asked before it: the footer of a dropped page ends now.
    if (offset == 0 && tabLoadMore_.loading()) tabLoadMore_.endLoading();
    // The new client drops the one before it together with its reply.
    comm = Communication::init(self());
    // pending_ records the offset and order sent, so the reply can tell a first page from a later
    // one even after currentOffset_ has moved on.
    pending_ = Pending{offset, order_};
    Communication::Params params = Communication::Params::object();
    params["order"] = order_;
    // The offset and limit are sent as decimal strings.
    params["offset"] = std::to_string(offset);
    params["limit"] = std::to_string(kPageSize);
    comm->startRequestGet(apiUrl_, kRequestKey, params);
}

void ListViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                              const std::shared_ptr<Communication>& communication) {
    // A reply from an older client, or one that arrives after the request is settled, is ignored.
    if (communication != comm || !pending_) return;
    // Copied out before pending_ is reset below.
    const Pending request = *pending_;
    static const nlohmann::json kNoRecord;
    const Reply data(response ? response->data : kNoRecord);
    if (!data.isArray()) {
        // No record, or data of the wrong shape: a failure.
        requestEnded(request);
        return;
    }
    pending_.reset();
    nlohmann::json items = nlohmann::json::array();
    for (const Reply& item : data.objects()) items.push_back(item.json());
    // A later page is inserted at the end through addRows. A reply with fewer than kPageSize
    // entries, for example 13 of 20, turns paging off. The count is taken from the whole reply,
    // not from the object entries kept in items.
    if (request.offset != 0) {
        tabLoadMore_.addRows(dataArray_, items);
        tabLoadMore_.setAllowLoad(data.size() >= static_cast<size_t>(kPageSize));
        tabLoadMore_.endLoading();
    } else {
        // A first page replaces everything shown and also ends the pull-down spinner.
        dataArray_ = std::move(items);
        refreshHeader->endRefreshing();
        tb_list->reloadData();
        tabLoadMore_.setAllowLoad(data.size() >= static_cast<size_t>(kPageSize));
    }
    // Separators come on after any successful page.
    tb_list->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
}

void ListViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&,
                                             const std::shared_ptr<Communication>& communication) {
    if (communication != comm || !pending_) return;
    // Checked the same way as a success before the pending request is ended.
    requestEnded(*pending_);
}

// False before the first request, when comm is still null.
bool ListViewController::isRequestRunning() const { return comm && comm->isRunning(); }

void ListViewController::requestEnded(const Pending& request) {
    // Both spinners are ended, whichever one started the request. For example, if the page at
    // offset 40 fails while currentOffset_ is 40, the offset steps back to 20 and the next drag
    // asks for 40 again; a failed first page leaves the offset alone.
    pending_.reset();
    refreshHeader->endRefreshing();
    tabLoadMore_.endLoading();
    // The failed page is asked again by the next drag instead of being skipped.
    if (request.offset != 0 && currentOffset_ == request.offset) currentOffset_ -= kPageSize;
}

long ListViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataArray_.size());
}

std::shared_ptr<ui::TableViewCell> ListViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<ListViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, kCellIdentifier);
    cell->valueForCell(Reply(dataArray_)[static_cast<size_t>(path.row)].json());
    return cell;
}

std::optional<double> ListViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return ListViewCell::customHeightForCell();
}

void ListViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const Reply item = Reply(dataArray_)[static_cast<size_t>(path.row)];
    // The item's id travels as a string sender, which is the type prepareForSegue casts to.
    if (item.isObject()) performSegueWithIdentifier("toDetail", item["id"].text());
}

void ListViewController::scrollViewDidScroll(ui::ScrollView&) {
    // Every scroll is forwarded to the footer; tb_list is null until viewDidLoad has run.
    if (tb_list) tabLoadMore_.scrolling(*tb_list);
}

void ListViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "toDetail") return;
    // A sender that is not a string, or a destination that is not a DeepLinkTarget, leaves the
    // detail screen without a vid.
    const auto* vid = std::any_cast<std::string>(&sender);
    if (auto detail = std::dynamic_pointer_cast<DeepLinkTarget>(segue.destinationViewController()); detail && vid) {
        detail->setVid(*vid);
    }
}
