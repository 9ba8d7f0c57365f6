#pragma once
// A modal alert over the whole window: a title, a message and a row or column of buttons.
//
// Button indices: the cancel button is 0 when there is one; the other buttons follow in the
// order given, then the ones added with addButtonWithTitle. A tap on a button tells the
// delegate its index (clicked, then did-dismiss) and takes the alert away.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {}
    virtual void willPresentAlertView(AlertView& alert) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, long buttonIndex) {}
};

class AlertView : public View {
public:
    static std::shared_ptr<AlertView> make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           const std::vector<std::string>& otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::string& message() const { return message_; }
    void setMessage(const std::string& message);
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The new button's index.
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    long firstOtherButtonIndex() const;

    // Shows the alert above everything in the key window.
    void show();
    bool isVisible() const { return visible_; }
    // What a tap on the button does: clicked, then the alert goes and did-dismiss follows.
    void clickButtonAtIndex(long index);
    // Takes the alert away from code: only did-dismiss is told.
    void dismissWithClickedButtonIndex(long index, bool animated);
    // The alerts on screen, oldest first (tests answer them).
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

    // Where a button is, in the alert's bounds (after layout).
    Rect buttonRect(long index) const;
    Rect panelRect() const;

    void draw(Painter& painter, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override {}
    void touchesMoved(const TouchSet& touches, const Event& event) override {}
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override {}

    AlertView() = default;

private:
    double panelHeight() const;
    double textHeight() const;

    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    bool visible_ = false;
    Font titleFont_ = Font::boldSystemFont(17);
    Font messageFont_ = Font::systemFont(13);
    Font buttonFont_ = Font::systemFont(17);
};

}  // namespace ui
