#pragma once
// A column of choices that rises from the bottom of the window: a title, the buttons, and the
// cancel button set apart at the bottom. A destructive button is drawn in red.
//
// Indices: made with titles, the destructive button is 0, the others follow, and the cancel
// button comes last; addButtonWithTitle appends, and setCancelButtonIndex or
// setDestructiveButtonIndex mark any button afterwards.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, long buttonIndex) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, long buttonIndex) {}
};

class ActionSheet : public View {
public:
    static std::shared_ptr<ActionSheet> make(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index) { cancelIndex_ = index; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(long index) { destructiveIndex_ = index; }
    long firstOtherButtonIndex() const;

    // Shows the sheet over the window that shows `view` (the key window when it has none).
    void showInView(const std::shared_ptr<View>& view);
    bool isVisible() const { return visible_; }
    void clickButtonAtIndex(long index);
    void dismissWithClickedButtonIndex(long index, bool animated);
    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();

    Rect buttonRect(long index) const;
    void draw(Painter& painter, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override {}
    void touchesMoved(const TouchSet& touches, const Event& event) override {}
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override {}

    ActionSheet() = default;

private:
    // The rows from the top: the buttons in index order, the cancel button moved last.
    std::vector<long> rowOrder() const;
    double titleHeight() const;

    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    long destructiveIndex_ = -1;
    bool visible_ = false;
    Font font_ = Font::systemFont(20);
    Font titleFont_ = Font::systemFont(13);
};

}  // namespace ui
