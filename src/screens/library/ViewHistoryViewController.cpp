/*
 * Turns the stored watch history into table rows, and into what the player or the detail screen
 * needs. The list is read again in viewDidAppear. Selecting a row sends its record as the segue
 * sender, and prepareForSegue takes the record back out, either to set the detail screen's vid or
 * to hand the player a PlayInputs built from it.
 */
#include "screens/library/ViewHistoryViewController.h"

#include <cmath>
#include <cstdio>

#include "app/DeepLinkTarget.h"
#include "app/PlayerInputs.h"
#include "pipeline/SqliteHandle.h"
#include "player/PlayerViewController.h"
#include "platform/ui/Font.h"
#include "platform/ui/StoryboardSegue.h"
#include "util/CommonFunction.h"

namespace {

// The whole-number value of the stored episode number; one that is missing, negative or not
// finite reads as 0.
int64_t episodeNumber(const VideoHistory& record) {
    const double number = record.number.value_or(0);
    // The upper bound keeps the value below 2^53, where doubles still hold every whole number, and
    // well inside int64_t. A fraction is cut off, so 3.7 reads as episode 3.
    if (!std::isfinite(number) || number < 0 || number > 9.0e15) return 0;
    return static_cast<int64_t>(number);
}

}  // namespace

void ViewHistoryViewController::viewDidLoad() {
    LibraryListViewController::viewDidLoad();
    listsetup("观看记录");
}

void ViewHistoryViewController::viewDidAppear(bool animated) {
    LibraryListViewController::viewDidAppear(animated);
    // An entry the player added or updated while it was up shows on the way back.
    listData.load();
    // The reload follows the load, so row counts and cells come from the new records.
    dataTable->reloadData();
}

void ViewHistoryViewController::cleanHistory() { askToClean("是否删除所有观看记录？"); }

std::string ViewHistoryViewController::titleText(const VideoHistory& record) {
    const std::string numberTitle = record.numberTitle.value_or("");
    // A purely numeric episode title becomes "第3集" from "3"; any other text is shown as it is.
    const std::string episode = CommonFunction::isPureInt(numberTitle) ? "第" + numberTitle + "集" : numberTitle;
    // The space is always added, so a record with no movie title starts with one.
    return record.movieTitle.value_or("") + " " + episode;
}

std::string ViewHistoryViewController::detailText(const VideoHistory& record) {
    const std::string source = record.isLocal ? "本地" : record.isPage ? "网页 " : "在线";
    const std::string when = CommonFunction::intervalSinceNow(record.date.value_or(""));
    // A positive playtime shows where watching stopped; zero or less reads 观看完成.
    if (record.playtime > 0) {
        return when + "[" + source + "]观看至" + CommonFunction::intervalHuman(record.playtime);
    }
    return when + "[" + source + "]观看完成";
}

ViewHistoryViewController::PlayInputs ViewHistoryViewController::playInputs(const VideoHistory& record) {
    PlayInputs inputs;
    inputs.videoInfo = std::make_shared<VideoInfo>();
    inputs.videoInfo->title = record.movieTitle;
    inputs.videoInfo->vid = record.movieid;
    const int64_t number = episodeNumber(record);
    inputs.videoPlay = std::make_shared<VideoPlay>();
    // episodeNumber never returns a value below 0, so the cast to uint64_t keeps the value.
    inputs.videoPlay->number = static_cast<uint64_t>(number);
    inputs.videoPlay->vodurl = record.playUrl;
    inputs.videoPlay->title = record.numberTitle;
    inputs.videoPlay->isMp4 = record.isMp4;
    inputs.siteInfo = std::make_shared<SiteInfo>();
    inputs.siteInfo->site = record.site;
    inputs.isLocal = true;
    char text[32];
    // The database is looked up with the episode number as decimal text, so 3 becomes "3". A
    // missing vid or site is passed as an empty string.
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(number));
    inputs.localCompleted =
        SqliteHandle::completedByVideo(record.movieid.value_or(""), record.site.value_or(""), text);
    return inputs;
}

long ViewHistoryViewController::tableViewNumberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(listData.size());
}

std::shared_ptr<ui::TableViewCell> ViewHistoryViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellId);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kCellId);
        // Style, accessory and fonts are set only when a cell is created; a reused cell keeps
        // them.
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setFont(ui::Font::boldSystemFont(16));
        cell->textLabel()->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
        cell->detailTextLabel()->setFont(ui::Font::systemFont(14));
        cell->detailTextLabel()->setTextColor(ui::Color::gray());
    }
    // at returns null for a row past the list, so no record is read out of range.
    if (auto record = listData.at(static_cast<size_t>(path.row))) {
        cell->textLabel()->setText(titleText(*record));
        cell->detailTextLabel()->setText(detailText(*record));
    }
    return cell;
}

std::optional<double> ViewHistoryViewController::tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                                                  const ui::IndexPath&) {
    return kRowHeight;
}

void ViewHistoryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    auto record = listData.at(static_cast<size_t>(path.row));
    if (!record) return;
    // The record itself travels as the sender, and prepareForSegue reads it back.
    performSegueWithIdentifier(record->isLocal ? "toPlay" : "toDetail", record);
}

void ViewHistoryViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    const auto* found = std::any_cast<std::shared_ptr<VideoHistory>>(&sender);
    // A segue started without a VideoHistory sender, or with a null one, gets nothing set.
    if (!found || !*found) return;
    const VideoHistory& record = **found;
    if (segue.identifier() == "toDetail") {
        // The detail screen is reached through the destination's top view controller. Only a
        // DeepLinkTarget is given the vid, and a missing vid is sent as an empty string.
        if (auto detail = std::dynamic_pointer_cast<DeepLinkTarget>(segue.destinationTopViewController())) {
            detail->setVid(record.movieid.value_or(""));
        }
        return;
    }
    if (segue.identifier() == "toPlay") {
        const auto destination = segue.destinationTopViewController();
        // One generic lambda serves both destination types, which share the setter names. The
        // inputs are built only once a matching destination is found.
        auto hand = [&record](auto& player) {
            const PlayInputs inputs = playInputs(record);
            player.setVideoInfo(inputs.videoInfo);
            player.setVideoPlay(inputs.videoPlay);
            player.setSiteInfo(inputs.siteInfo);
            player.setIsLocal(inputs.isLocal);
            player.setLocalCompleted(inputs.localCompleted);
        };
        // PlayerInputs is tried before PlayerViewController, so a destination that is both gets
        // the inputs through the PlayerInputs interface.
        if (auto inputs = std::dynamic_pointer_cast<PlayerInputs>(destination)) {
            hand(*inputs);
        } else if (auto player = std::dynamic_pointer_cast<PlayerViewController>(destination)) {
            hand(*player);
        }
    }
}
