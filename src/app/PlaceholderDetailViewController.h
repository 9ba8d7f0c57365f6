#pragma once
// Stands as the "DetailView" screen until the detail screen itself is written: it takes the
// video id a push opens it with and shows it.

#include <string>

#include "app/BaseViewController.h"
#include "app/DeepLinkTarget.h"
#include "platform/ui/Label.h"

class PlaceholderDetailViewController : public BaseViewController, public DeepLinkTarget {
public:
    void setVid(const std::string& vid) override;
    const std::string& vid() const { return vid_; }

    void viewDidLoad() override;

private:
    std::string vid_;
    std::shared_ptr<ui::Label> lb_vid;
};
