#include "screens/lists/CategoryViewController.h"

#include "model/ApiResponse.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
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
    dataArray_ = nlohmann::json::array();
    comm = Communication::init(self());

    tb_data = newAutoLayoutView<ui::TableView>();
    tb_data->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tb_data->setDataSource(self());
    tb_data->setDelegate(self());
    view()->addSubview(tb_data);
    const ui::VisualFormat::Views views{{"tb_data", tb_data}, {"bottomGuide", bottomLayoutGuide()}};
    view()->addConstraints(ui::VisualFormat::constraints("|[tb_data]|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:[tb_data][bottomGuide]", 0, {}, views));
    constraintTop = ui::LayoutConstraint::make(tb_data, ui::LayoutAttribute::Top, ui::LayoutRelation::Equal,
                                               topLayoutGuide(), ui::LayoutAttribute::Bottom);
    view()->addConstraint(constraintTop);
    std::weak_ptr<CategoryViewController> weak = self();
    refreshHeader = ui::RefreshControl::addToScrollView(
        tb_data, [weak] { if (auto s = weak.lock()) s->headerRereshing(); }, "category_view");
    loadData();
}

void CategoryViewController::loadData() {
    const auto url = ApiServerConfig::sharedInstance().API_Channel();
    comm->startRequestGet(url, url);
}

void CategoryViewController::headerRereshing() { loadData(); }

void CategoryViewController::apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                                  const std::shared_ptr<Communication>&) {
    refreshHeader->endRefreshing();
    static const nlohmann::json kNoRecord;
    const Reply data(response ? response->data : kNoRecord);
    // No record, or data that is not a list: the rows stay.
    if (!data.isArray()) return;
    dataArray_ = nlohmann::json::array();
    for (const Reply& channel : data.objects()) dataArray_.push_back(channel.json());
    tb_data->reloadData();
    tb_data->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
}

void CategoryViewController::apiRequestDidFailed(const std::shared_ptr<ApiResponse>&,
                                                 const std::shared_ptr<Communication>&) {
    refreshHeader->endRefreshing();
}

long CategoryViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataArray_.size());
}

std::shared_ptr<ui::TableViewCell> CategoryViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                         const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<CategoryViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = CategoryViewCell::initWithStyle(ui::TableViewCellStyle::Default, kCellIdentifier);
    cell->valueForCell(Reply(dataArray_)[static_cast<size_t>(path.row)].json());
    return cell;
}

std::optional<double> CategoryViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return CategoryViewCell::customHeightForCell();
}

void CategoryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const Reply channel = Reply(dataArray_)[static_cast<size_t>(path.row)];
    if (channel.isObject()) performSegueWithIdentifier("toListView", channel.json());
}

void CategoryViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "toListView") return;
    const auto* channel = std::any_cast<nlohmann::json>(&sender);
    auto list = std::dynamic_pointer_cast<ListViewController>(segue.destinationViewController());
    if (!list || !channel) return;
    const Reply map(*channel);
    list->setShowTitle(map["title"].text());
    list->setApiUrl(map["apiurl"].text());
}
