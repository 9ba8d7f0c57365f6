#pragma once
// The "更多" tab: four switches for the user's download and network choices, links to the search
// history, watch history and favourites screens, the about screen and the store's rating page.
// In review mode the switch section is left out.
//
// Of the values stored here only the non-WiFi choice ("Wifi3GConfig.plist") changes anything
// elsewhere: the download manager's network gate reads it at its next check.

#include <cstdint>
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "app/BaseViewController.h"
#include "platform/ui/TableView.h"
#include "screens/library/SettingCellDelegate.h"

class SettingViewController : public BaseViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public SettingCellDelegate {
public:
    static constexpr const char* kStoryboardId = "SettingViewController";
    static constexpr const char* kPageName = "Setting";
    static constexpr const char* kBackgroundDownloadKey = "BackgroundDownload";
    static constexpr const char* kBackgroundDownloadAbortedKey = "BackgroundDownloadAborted";
    static constexpr const char* kWifi3GConfigFile = "Wifi3GConfig.plist";
    static constexpr const char* kDownloadWhilePlayFile = "DownloadWhilePlay.plist";
    // The section number of the switches in review mode: no such section.
    static constexpr unsigned long kNoSection = 99;

    // The boolean a switch row shows.
    bool switchValueByRow(const ui::IndexPath& indexPath) const;
    void didSwitchChanged(bool isOn, const ui::IndexPath& cellIndexPath) override;

    // The first entry of a one-value settings file as the network gate reads it: a boolean, or a
    // number other than 0. A missing, empty or unreadable file, or an entry of another kind, is off.
    static bool firstFlag(const std::string& file);
    // The store's page for rating the app.
    static std::string reviewPageURL();

    unsigned long SETTING_SECTION_CONFIG = 0;
    unsigned long SETTING_SECTION_FUNCTION = 1;
    unsigned long SETTING_SECTION_INFO = 2;
    std::shared_ptr<ui::TableView> dataTable;
    std::shared_ptr<AppDelegate> myapp;

    // Life cycle -----------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    // Table ----------------------------------------------------------------------------------
    std::optional<long> numberOfSectionsInTableView(ui::TableView& table) override;
    long tableViewNumberOfRowsInSection(ui::TableView& table, long section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView& table, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

private:
    void viewsetup();
    bool inReview() const;
};
