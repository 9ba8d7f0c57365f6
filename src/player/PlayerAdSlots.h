#pragma once
// The player's three ad slots (pre-roll, pause, episode switch) as the player sees them. The ads
// code installs a factory; without one the player runs with no slot at all, which behaves as if
// every ad failed to load.
//
// The player calls these at its moments; the slots call back into the player only through what
// it hands them (the screen itself, to present from).

#include <functional>
#include <memory>

class PlayerViewController;

class PlayerAdSlots {
public:
    using Factory = std::function<std::shared_ptr<PlayerAdSlots>(const std::shared_ptr<PlayerViewController>&)>;

    virtual ~PlayerAdSlots() = default;

    // The screen has loaded: make the slots and ask for their configurations.
    virtual void start() {}
    // The first item is ready (pre-roll), or a switched item is ready.
    virtual void firstItemReady() {}
    virtual void switchedItemReady() {}
    // An episode switch began (the switch slot loads when no interstitial shows).
    virtual void episodeSwitch() {}
    // The play button paused or resumed playback.
    virtual void paused() {}
    virtual void resumed() {}
    // The app came back to the foreground (notification), and the app delegate's own call.
    virtual void becomeActive() {}
    virtual void playerDidBecomeActive() {}
    // True while an interstitial of a slot is on screen: the player then ignores touches on the
    // video and an item's end unless the user is playing.
    virtual bool showInterstitial() const { return false; }
    // Bring a native overlay, if any, to the front.
    virtual void raiseOverlay() {}
    // The player closes: cancel and drop what must not outlive it.
    virtual void close() {}

    // The factory the player uses when it loads; none gives no slots.
    static void setFactory(Factory factory);
    static const Factory& factory();
};
