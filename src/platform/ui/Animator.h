#pragma once
// Property animations of views on the main run loop's clock.
//
// View::animate opens a capture; each animatable setter asks the Animator first, which keeps
// the value being shown as the start of a track on that view. The model value changes at once;
// the painter asks for presentation values, which follow the track's curve until it ends.
// In tests the clock is the manual loop's, so an animation is checked by advancing it.

#include <functional>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace ui {

struct AnimationTrack {
    double start = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool active = false;
};

struct AnimationState {
    AnimationTrack center, bounds, alpha, transform, background;
    Point centerFrom;
    Rect boundsFrom;
    double alphaFrom = 1;
    AffineTransform transformFrom;
    Color backgroundFrom;
};

class Animator {
public:
    enum class Property { Center, Bounds, Alpha, Transform, Background };

    static void begin(double duration, const View::AnimationOptions& options, bool enabled);
    static void commit(std::function<void(bool)> completion);
    // Called by a setter just before it changes `property`.
    static void willChange(View& view, Property property);
    // The eased share of the track that has run, 0 to 1; 1 once it is over or inactive.
    static double progress(const AnimationTrack& track);
    // True while any animation is still moving (the window keeps repainting).
    static bool hasRunningAnimations();
    static double now();
};

}  // namespace ui
