#pragma once
// What alerts and action sheets share: a dimmed view over the whole window holding a list of
// button titles, shown above everything, and its life cycle. A tap on a button clicks it: the
// kind's delegate hears of the click, the dialog goes, then did-dismiss follows. Dismissing from
// code tells did-dismiss only. Each kind draws itself and says where its buttons are.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class Window;

class DialogView : public View {
public:
    // The new button's index.
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    std::string buttonTitleAtIndex(long index) const;

    bool isVisible() const { return visible_; }
    void clickButtonAtIndex(long index);
    void dismissWithClickedButtonIndex(long index, bool animated);

    // Where a button is, in the dialog's bounds (after layout); empty for no such button.
    virtual Rect buttonRect(long index) const = 0;

    void touchesBegan(const TouchSet& touches, const Event& event) override {}
    void touchesMoved(const TouchSet& touches, const Event& event) override {}
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override {}

protected:
    DialogView();
    // Shows the dialog over `window`, or the app's window, or the key window.
    void present(std::shared_ptr<Window> window);
    // The dialogs of kind T on screen, oldest first.
    template <class T>
    static std::vector<std::shared_ptr<T>> shown() {
        std::vector<std::shared_ptr<T>> out;
        for (auto& d : shownDialogs()) {
            if (auto t = std::dynamic_pointer_cast<T>(d)) out.push_back(std::move(t));
        }
        return out;
    }

    // What each kind tells its delegate.
    virtual void willPresent() {}
    virtual void didClick(long index) {}
    virtual void didDismiss(long index) {}

    const std::vector<std::string>& buttons() const { return buttons_; }

private:
    static std::vector<std::shared_ptr<DialogView>> shownDialogs();

    std::vector<std::string> buttons_;
    bool visible_ = false;
};

}  // namespace ui
