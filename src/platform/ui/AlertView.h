#pragma once
// A modal alert over the whole window: a title, a message and a row or column of buttons.
//
// Button indices: the cancel button is 0 when there is one; the other buttons follow in the
// order given, then the ones added with addButtonWithTitle. A tap on a button tells the
// delegate its index (clicked, then did-dismiss) and takes the alert away (see DialogView).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DialogView.h"

namespace ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {}
    virtual void willPresentAlertView(AlertView& alert) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, long buttonIndex) {}
};

class AlertView : public DialogView {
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

    long cancelButtonIndex() const { return cancelIndex_; }
    long firstOtherButtonIndex() const;

    // Shows the alert above everything in the app's (else the key) window.
    void show() { present(nullptr); }
    // The alerts on screen, oldest first (tests answer them).
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts() { return shown<AlertView>(); }

    Rect buttonRect(long index) const override;
    Rect panelRect() const;

    void draw(Painter& painter, const Rect& rect) override;

    AlertView() = default;

private:
    void willPresent() override;
    void didClick(long index) override;
    void didDismiss(long index) override;
    double panelHeight() const;
    double textHeight() const;

    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    long cancelIndex_ = -1;
};

}  // namespace ui
