#pragma once
// A button with its image centred at the top and its title across the full width below it
// (share sheet targets, download row actions).

#include <memory>

#include "platform/ui/Button.h"

class VerLayoutButton : public ui::Button {
public:
    // The gap between the image and the title.
    static constexpr double kTitleGap = 8;

    explicit VerLayoutButton(ui::ButtonType type = ui::ButtonType::Custom) : ui::Button(type) {}
    static std::shared_ptr<VerLayoutButton> make(ui::ButtonType type = ui::ButtonType::Custom) {
        return std::make_shared<VerLayoutButton>(type);
    }

    void layoutSubviews() override;
};
