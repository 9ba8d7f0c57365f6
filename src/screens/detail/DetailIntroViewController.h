#pragma once
// One video's full description in one scrolling column: title, stars with score and votes, the
// seven information lines and the whole synopsis. The detail screen hands it the video it holds.

#include <memory>

#include "app/BaseViewController.h"
#include "model/VideoInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "screens/detail/StarLabel.h"

class DetailIntroViewController : public BaseViewController {
public:
    void setVideoInfo(std::shared_ptr<VideoInfo> videoInfo) { videoInfo_ = std::move(videoInfo); }
    const std::shared_ptr<VideoInfo>& videoInfo() const { return videoInfo_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    std::shared_ptr<ui::ScrollView> pager;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::View> view_rating;
    std::shared_ptr<StarLabel> starLabel;
    std::shared_ptr<ui::Label> lb_rating;
    std::shared_ptr<ui::Label> lb_area, lb_year, lb_director, lb_performer, lb_genres, lb_publish, lb_alias;
    std::shared_ptr<ui::Label> lb_intro;

private:
    void viewValues();
    void layoutContent();

    std::shared_ptr<VideoInfo> videoInfo_;
};
