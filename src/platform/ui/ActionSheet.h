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

#include "platform/ui/DialogView.h"

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, long buttonIndex) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, long buttonIndex) {}
};

class ActionSheet : public DialogView {
public:
    static std::shared_ptr<ActionSheet> make(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index) { cancelIndex_ = index; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(long index) { destructiveIndex_ = index; }
    long firstOtherButtonIndex() const;

    // Shows the sheet over the window that shows `view` (the key window when it has none).
    void showInView(const std::shared_ptr<View>& view);
    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets() { return shown<ActionSheet>(); }

    Rect buttonRect(long index) const override;
    void draw(Painter& painter, const Rect& rect) override;

    ActionSheet() = default;

private:
    void didClick(long index) override;
    void didDismiss(long index) override;
    // The rows from the top: the buttons in index order, the cancel button moved last.
    std::vector<long> rowOrder() const;
    double titleHeight() const;

    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    long cancelIndex_ = -1;
    long destructiveIndex_ = -1;
};

}  // namespace ui
