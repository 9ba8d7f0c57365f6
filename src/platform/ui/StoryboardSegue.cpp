/*
 * Holds one segue's source, destination and kind, and shows the destination when performed. A push
 * goes onto the source's navigation stack. A modal segue, a destination that is itself a
 * navigation controller, or a source with no stack is presented modally instead.
 */
#include "platform/ui/StoryboardSegue.h"

#include "platform/ui/NavigationController.h"

namespace ui {

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                                 std::shared_ptr<ViewController> destination, SegueKind kind)
    : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)), kind_(kind) {}

std::shared_ptr<ViewController> StoryboardSegue::destinationTopViewController() const {
    // A navigation controller destination yields the screen on top of its stack rather than the
    // stack itself.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(destination_)) return nav->topViewController();
    return destination_;
}

void StoryboardSegue::perform() {
    if (!source_ || !destination_) return;
    // A destination that is a navigation controller skips the push and falls through to
    // presentation.
    if (kind_ == SegueKind::Push && !std::dynamic_pointer_cast<NavigationController>(destination_)) {
        if (auto nav = source_->navigationController()) {
            nav->pushViewController(destination_, animated_);
            return;
        }
    }
    source_->presentViewController(destination_, animated_);
}

}  // namespace ui
