/*
 * Keeps a stack of open animation captures: begin pushes one, commit pops it and schedules the
 * completion, and willChange, called by a setter between the two, records the shown value and a
 * new track on the view for the innermost capture. progress turns a track into an eased fraction
 * from the main run loop's clock. gLatestEnd keeps the furthest end time of any track, so
 * hasRunningAnimations can tell when every track is done.
 */
#include "platform/ui/Animator.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/RunLoop.h"

namespace ui {

namespace {
// One open animation block; blocks nest, and only the innermost (back) one applies to setters.
// seen holds each view and property already given a track in this block, so a second change of the
// same property keeps the first start value.
struct Capture {
    double duration;
    View::AnimationOptions options;
    bool enabled;
    std::set<std::pair<const View*, int>> seen;
};
std::vector<Capture>& captures() {
    static std::vector<Capture> c;
    return c;
}
// Latest end time of any track started so far, on the run loop clock; it only grows, and -1 means
// none yet.
double gLatestEnd = -1;
}  // namespace

double Animator::now() {
    auto loop = base::RunLoop::main();
    // With no main run loop the clock stands at 0.
    return loop ? loop->now() : 0.0;
}

void Animator::begin(double duration, const View::AnimationOptions& options, bool enabled) {
    // Animation is on only when asked for, with a positive duration and a main run loop; a
    // disabled capture is still pushed so the matching commit pops the right entry.
    captures().push_back({duration, options, enabled && duration > 0 && base::RunLoop::main() != nullptr, {}});
}

void Animator::commit(std::function<void(bool)> completion) {
    // Copied before the pop, since pop_back destroys the entry; each commit pairs with the begin
    // before it.
    const Capture c = captures().back();
    captures().pop_back();
    if (!completion) return;
    // The completion waits for delay plus duration, e.g. a 0.2 s delay and 0.3 s duration give 0.5
    // s; it always reports true, even for a disabled capture.
    const double wait = c.options.delay + c.duration;
    // Without a run loop to post to, the completion runs at once, inside commit.
    if (!base::RunLoop::main()) {
        completion(true);
        return;
    }
    base::postToMainDelayed(std::max(0.0, wait), [completion = std::move(completion)] { completion(true); });
}

void Animator::willChange(View& view, Property property) {
    if (captures().empty()) return;
    Capture& c = captures().back();
    if (!c.enabled) return;
    // insert reports false for a repeat, so only the first change in the block records the start
    // value.
    if (!c.seen.insert({&view, static_cast<int>(property)}).second) return;
    if (!view.animation_) view.animation_ = std::make_unique<AnimationState>();
    AnimationState& s = *view.animation_;
    AnimationTrack track{now() + c.options.delay, c.duration, c.options.curve, true};
    switch (property) {
    case Property::Center:
        s.centerFrom = view.presentationCenter();
        s.center = track;
        break;
    case Property::Bounds:
        s.boundsFrom = view.presentationBounds();
        s.bounds = track;
        break;
    case Property::Alpha:
        s.alphaFrom = view.presentationAlpha();
        s.alpha = track;
        break;
    case Property::Transform:
        s.transformFrom = view.presentationTransform();
        s.transform = track;
        break;
    case Property::Background:
        s.backgroundFrom = view.presentationBackgroundColor();
        s.background = track;
        break;
    }
    // Keeps the furthest end: a 0.3 s track starting at 10.0 makes gLatestEnd at least 10.3.
    gLatestEnd = std::max(gLatestEnd, track.start + track.duration);
}

double Animator::progress(const AnimationTrack& track) {
    if (!track.active || track.duration <= 0) return 1;
    // Example: start 10, duration 0.4, now 10.1 gives t 0.25; EaseIn then gives 0.0625, EaseOut
    // 0.4375 and EaseInOut 0.15625.
    const double t = std::clamp((now() - track.start) / track.duration, 0.0, 1.0);
    switch (track.curve) {
    case AnimationCurve::Linear: return t;
    case AnimationCurve::EaseIn: return t * t;
    case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
    case AnimationCurve::EaseInOut: return t * t * (3 - 2 * t);
    }
    return t;
}

bool Animator::hasRunningAnimations() { return now() < gLatestEnd; }

}  // namespace ui
