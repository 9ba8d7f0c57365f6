#pragma once
// What the app delegate asks of the player screen while it is on screen: to pick up again after
// the app returns to the foreground, and to close when the user leaves from the network alert.
// The player screen implements it and registers itself as the app delegate's `player`.

class LivePlayer {
public:
    virtual ~LivePlayer() = default;
    virtual void playerDidBecomeActive() {}
    virtual void event_touch_close() {}
};
