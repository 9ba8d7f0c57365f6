/*
 * Builds the settings table from three section numbers that review mode remaps. Each switch is
 * read from the user defaults or a one-value plist when its row is drawn, and written back when
 * its cell reports a change. Function rows and info rows open their screens by segue, and the last
 * info row opens the store's rating page.
 */
#include "screens/library/SettingViewController.h"

#include "platform/base/Bundle.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/StoryboardSegue.h"
#include "screens/library/LibraryStoryboard.h"
#include "screens/library/SettingCell.h"
#include "store/PListHandle.h"
#include "util/Reply.h"
#include "screens/library/LibraryTable.h"

namespace {

// Indexed by row within the switch section, so the order must match the cases of switchValueByRow
// and didSwitchChanged.
constexpr const char* kSwitchTitles[] = {"允许后台缓存", "夜间勿扰模式", "非WiFi允许播放/缓存", "边播边存"};
// Titles and segues are indexed by the same function row, so the two arrays must keep the same
// order and the same length of 3.
constexpr const char* kFunctionTitles[] = {"搜索记录", "观看记录", "我的收藏"};
constexpr const char* kFunctionSegues[] = {LibraryStoryboard::kToSearchHistory, LibraryStoryboard::kToViewHistory,
                                           LibraryStoryboard::kToMyFav};

}  // namespace

bool SettingViewController::firstFlag(const std::string& file) {
    const nlohmann::json values = PListHandle::getAllValues(file, -1);
    const Reply first = Reply(values)[0];
    if (first.json().is_boolean()) return first.json().get<bool>();
    return first.isNumber() && first.number() != 0;
}

std::string SettingViewController::reviewPageURL() {
    return "itms-apps://" + base::Settings::value("app_store_host", "itunes.apple.com") +
           "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" +
           base::Settings::value("app_store_id", "1000000001");
}

void SettingViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    viewsetup();
}

void SettingViewController::viewsetup() {
    setAutomaticallyAdjustsScrollViewInsets(false);
    myapp = AppDelegate::shared();
    // In review mode the sections shift down: function becomes 0, info becomes 1, and the switch
    // section takes 99, which numberOfSectionsInTableView, returning 2, never reaches.
    if (inReview()) {
        SETTING_SECTION_CONFIG = kNoSection;
        SETTING_SECTION_FUNCTION = 0;
        SETTING_SECTION_INFO = 1;
    }
    setTitle("更多");

    // The table is built with this screen passed in, after myapp is set, because the section
    // counts it asks for depend on inReview.
    dataTable = LibraryTable::make(std::static_pointer_cast<SettingViewController>(shared_from_this()),
                                   ui::TableViewStyle::Grouped);
}

// With no app delegate the screen counts as not in review and shows all three sections.
bool SettingViewController::inReview() const { return myapp && myapp->inReview(); }

void SettingViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    logPageView(kPageName, true);
    // The switches show what is stored now, whoever wrote it last.
    dataTable->reloadData();
}

void SettingViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Ends the page-view log that viewWillAppear started.
    logPageView(kPageName, false);
}

void SettingViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    // Every destination hides the tab bar, whatever the segue.
    if (segue.destinationViewController()) segue.destinationViewController()->setHidesBottomBarWhenPushed(true);
}

// Switches --------------------------------------------------------------------------------------

bool SettingViewController::switchValueByRow(const ui::IndexPath& indexPath) const {
    auto& defaults = base::UserDefaults::standard();
    switch (indexPath.row) {
        case 0: return defaults.boolForKey(kBackgroundDownloadKey);
        // The stored key holds the opposite of the switch, so a key that reads false shows the
        // switch on.
        case 1: return !defaults.boolForKey(kBackgroundDownloadAbortedKey);
        case 2: return firstFlag(kWifi3GConfigFile);
        case 3: return firstFlag(kDownloadWhilePlayFile);
        default: return false;
    }
}

void SettingViewController::didSwitchChanged(bool isOn, const ui::IndexPath& cellIndexPath) {
    auto& defaults = base::UserDefaults::standard();
    // A test that accepts every entry it is given.
    const PListHandle::Test first = [](const nlohmann::json&, size_t, bool&) { return true; };
    bool stored = true;
    switch (cellIndexPath.row) {
        case 0:
            stored = defaults.setBool(kBackgroundDownloadKey, isOn);
            defaults.synchronize();
            break;
        case 1:
            // Stored inverted, to match the read in switchValueByRow.
            stored = defaults.setBool(kBackgroundDownloadAbortedKey, !isOn);
            defaults.synchronize();
            break;
        case 2: stored = PListHandle::addObjectToArray(kWifi3GConfigFile, isOn, first); break;
        case 3: stored = PListHandle::addObjectToArray(kDownloadWhilePlayFile, isOn, first); break;
        // Other rows leave stored true, so no reload happens.
        default: break;
    }
    // A switch shows what is stored: one whose change could not be written turns back.
    if (!stored) dataTable->reloadData();
}

// Table -----------------------------------------------------------------------------------------

std::optional<long> SettingViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Asked at every reload, as the mode could be known only after start-up.
    return inReview() ? 2 : 3;
}

long SettingViewController::tableViewNumberOfRowsInSection(ui::TableView&, long section) {
    const auto s = static_cast<unsigned long>(section);
    // The row counts match the title tables: 4 switches, 3 function links and 2 info rows. A
    // section number that matches none of the three gets 0 rows.
    if (s == SETTING_SECTION_CONFIG) return 4;
    if (s == SETTING_SECTION_FUNCTION) return 3;
    if (s == SETTING_SECTION_INFO) return 2;
    return 0;
}

std::optional<std::string> SettingViewController::tableViewTitleForHeaderInSection(ui::TableView&, long section) {
    const auto s = static_cast<unsigned long>(section);
    if (s == SETTING_SECTION_CONFIG) return "设置";
    if (s == SETTING_SECTION_FUNCTION) return "功能";
    if (s == SETTING_SECTION_INFO) return "软件信息";
    return "";
}

std::shared_ptr<ui::TableViewCell> SettingViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& path) {
    const auto section = static_cast<unsigned long>(path.section);
    // The row bound keeps kSwitchTitles in range; any row outside it falls through to a plain row.
    if (section == SETTING_SECTION_CONFIG && path.row >= 0 && path.row < 4) {
        auto cell = std::dynamic_pointer_cast<SettingCell>(table.dequeueReusableCellWithIdentifier("tb_cell1"));
        if (!cell) cell = SettingCell::make("tb_cell1");
        // The delegate and the indexPath are set on every pass because a dequeued cell may have
        // served another row. valueForCell does not call the delegate, so setting the switch
        // before the indexPath sends nothing.
        cell->delegate = std::static_pointer_cast<SettingViewController>(shared_from_this());
        cell->lb_title->setText(kSwitchTitles[path.row]);
        cell->valueForCell(switchValueByRow(path));
        cell->indexPath = path;
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier("tb_cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "tb_cell");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    std::string text;
    if (section == SETTING_SECTION_FUNCTION && path.row >= 0 && path.row < 3) {
        text = kFunctionTitles[path.row];
    } else if (section == SETTING_SECTION_INFO) {
        // Row 0 reads "关于" followed by the app's display name; every other info row reads "去评分".
        text = path.row == 0 ? "关于" + base::Bundle::displayName() : "去评分";
    }
    cell->textLabel()->setText(text);
    return cell;
}

void SettingViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    // The row is deselected at once, so no row stays highlighted on return.
    table.deselectRowAtIndexPath(path, true);
    const auto section = static_cast<unsigned long>(path.section);
    if (section == SETTING_SECTION_FUNCTION && path.row >= 0 && path.row < 3) {
        performSegueWithIdentifier(kFunctionSegues[path.row]);
    } else if (section == SETTING_SECTION_INFO && path.row == 0) {
        performSegueWithIdentifier(LibraryStoryboard::kToAboutUs);
    } else if (section == SETTING_SECTION_INFO && path.row == 1) {
        // Opens the rating page built by reviewPageURL through the shared application.
        ui::SharedApplication::shared().openURL(reviewPageURL());
    }
}
