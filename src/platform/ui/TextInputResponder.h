#pragma once
// A responder that takes typed text while it is the window's first responder, and gives the
// keyboard up when asked (a scroll view dismissing the keyboard on drag asks this).

#include "platform/ui/Responder.h"

namespace ui {

class TextInputResponder {
public:
    virtual ~TextInputResponder() = default;
    virtual bool becomeFirstResponder() = 0;
    virtual bool resignFirstResponder() = 0;
    virtual bool isFirstResponder() const = 0;
};

}  // namespace ui
