#pragma once
// Something that answers touches and keys, or hands them to its next responder.

#include <string>

#include "platform/ui/Touch.h"

namespace ui {

enum class Key { Other, Left, Right, Up, Down, Return, Escape, Backspace, Tab, Space };

struct KeyEvent {
    Key key = Key::Other;
    // The text the key types, in UTF-8 (empty for keys that type nothing).
    std::string text;
    bool shift = false;
    bool control = false;
};

class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }

    // Each passes the touches on to the next responder unless overridden.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Returns whether someone in the chain took the key.
    virtual bool keyPressed(const KeyEvent& key);
    virtual bool canBecomeFirstResponder() const { return false; }
};

}  // namespace ui
