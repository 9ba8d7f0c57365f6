#pragma once
// A search field with an optional cancel button. It takes keys from the window while it is
// the first responder: typed text (Chinese arrives as committed strings) goes in at the end,
// Backspace removes the last character, Return is the search button.
//
// Every change is first offered to the delegate as a UTF-16 range and its replacement (the
// way the app counts text); a refusal leaves the text as it was.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextInputResponder.h"
#include "platform/ui/View.h"

namespace ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar& bar) {}
    virtual void searchBarTextDidEndEditing(SearchBar& bar) {}
    // `location` and `length` count UTF-16 units of the current text.
    virtual std::optional<bool> searchBarShouldChangeTextInRange(SearchBar& bar, size_t location, size_t length,
                                                                 const std::string& replacement) {
        return std::nullopt;
    }
    virtual void searchBarTextDidChange(SearchBar& bar, const std::string& text) {}
    virtual void searchBarSearchButtonClicked(SearchBar& bar) {}
    virtual void searchBarCancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View, public TextInputResponder {
public:
    static constexpr double kHeight = 44;

    SearchBar();

    const std::string& text() const { return text_; }
    // Sets the text from code; the delegate is not asked.
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows);
    // The cancel button among the bar's views; titled "Cancel" until the app retitles it.
    const std::shared_ptr<Button>& cancelButton() const;
    Color barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c);
    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

    // Replaces the UTF-16 range by `replacement`, asking the delegate first; true when done.
    bool replaceText(size_t location, size_t length, const std::string& replacement);
    // Typed or committed text at the end.
    bool insertText(const std::string& text);
    bool deleteBackward();

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    bool canBecomeFirstResponder() const override { return true; }
    bool keyPressed(const KeyEvent& key) override;

    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;
    void didMoveToSuperview() override { cancelButton(); }
    void touchesBegan(const TouchSet& touches, const Event& event) override {}
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    Rect fieldRect() const;

private:
    std::string text_;
    std::string placeholder_;
    bool showsCancel_ = false;
    Color barTint_ = Color::rgb(201, 201, 206);
    Font font_ = Font::systemFont(14);
    mutable std::shared_ptr<Button> cancel_;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace ui
