#pragma once
// The about screen: the app's version with a fixed "up to date" note, a disclaimer, a short
// description and a contact line. Every mention of the app uses its display name.

#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "platform/ui/Label.h"

class AboutUsViewController : public BaseViewController {
public:
    static constexpr const char* kStoryboardId = "AboutUsViewController";

    // The contact address shown on the last line (setting "contact_email").
    static std::string contactEmail();

    std::shared_ptr<ui::Label> lb_version;
    std::shared_ptr<ui::Label> lb_version_desc;
    std::shared_ptr<ui::Label> title1;
    std::shared_ptr<ui::Label> content1;
    std::shared_ptr<ui::Label> title2;
    std::shared_ptr<ui::Label> content2;
    std::shared_ptr<ui::Label> title3;

    void viewDidLoad() override;

private:
    void viewsetup();
};
