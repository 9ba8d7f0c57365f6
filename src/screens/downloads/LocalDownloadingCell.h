#pragma once
// One row of the downloads screen: title and episode, fetched and total size with a progress
// bar, a state indicator (caching, waiting, paused) and an info button for the video's detail.
// A finished row has neither indicator nor bar.
//
//   | 15 |  title (i)                       | 10 |  [image]  | 15 |
//   |    |  第12集                            |    |   缓存中   |    |
//   |    |  1.20MB / 3.60MB                  |    |           |    |
//   |    |  ================-----------      |    |           |    |

#include <memory>
#include <string>

#include "app/BaseCell.h"
#include "model/VideoCached.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ProgressView.h"
#include "screens/downloads/LocalCellDelegate.h"
#include "util/VerLayoutButton.h"

class LocalDownloadingCell : public BaseCell {
public:
    static constexpr double kActionWidth = 70;

    // Builds the views once.
    static std::shared_ptr<LocalDownloadingCell> initWithStyle(ui::TableViewCellStyle style,
                                                               const std::string& reuseIdentifier);

    // Fills the row; called for every display and every refresh.
    void valueForCell(const std::shared_ptr<VideoCached>& video);
    // The info button's action.
    void btnClick();

    std::weak_ptr<LocalCellDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<LocalCellDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<VideoCached>& vCached() const { return vCached_; }

    // --- the rules of the row, open for tests ---
    struct State {
        const char* title;
        const char* image;
    };
    static State stateFor(bool isDownloading, bool isWaiting);
    // "第12集" for a whole number, else the text as it is.
    static std::string episodeText(const std::string& numberTitle);
    // "1.00KB / 2.00KB " (a blank after the total).
    static std::string progressText(int64_t completedsize, int64_t filesize);
    // Fetched share; 0 when both sizes are 0. The bar keeps it within 0..1.
    static float progressValue(double completedsize, double filesize);

    std::shared_ptr<ui::View> view_left;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::Button> btn_info;
    std::shared_ptr<ui::Label> lb_subtitle;
    std::shared_ptr<ui::Label> lb_progress;
    std::shared_ptr<ui::ProgressView> pro_progress;
    std::shared_ptr<VerLayoutButton> btn_action;
    std::shared_ptr<ui::LayoutConstraint> btnConstraint;

    LocalDownloadingCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : BaseCell(style, std::move(reuseIdentifier)) {}

private:
    void cellsetup();

    std::shared_ptr<VideoCached> vCached_;
    std::weak_ptr<LocalCellDelegate> delegate_;
};
