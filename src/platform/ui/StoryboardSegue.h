#pragma once
// One run of a named segue: its source, its freshly made destination, and how it shows it.

#include <memory>
#include <string>

namespace ui {

class ViewController;

enum class SegueKind {
    // Pushed on the source's navigation stack (presented when it has none).
    Push,
    // Presented modally from the source.
    Modal,
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, SegueKind kind);

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }
    // The destination, or the top screen when the destination is a navigation controller.
    std::shared_ptr<ViewController> destinationTopViewController() const;
    SegueKind kind() const { return kind_; }
    bool isAnimated() const { return animated_; }
    void setAnimated(bool animated) { animated_ = animated; }

    // Shows the destination from the source.
    void perform();

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
    bool animated_ = true;
};

}  // namespace ui
