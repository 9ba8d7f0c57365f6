/*
 * Gives each event a default of passing it to nextResponder, so an event climbs the chain until an
 * override handles it. With no next responder, touches stop silently and keyPressed reports false,
 * meaning no one took the key.
 */
#include "platform/ui/Responder.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& t, const Event& e) {
    if (auto* next = nextResponder()) next->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
    if (auto* next = nextResponder()) next->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
    if (auto* next = nextResponder()) next->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
    if (auto* next = nextResponder()) next->touchesCancelled(t, e);
}
bool Responder::keyPressed(const KeyEvent& key) {
    if (auto* next = nextResponder()) return next->keyPressed(key);
    return false;
}

}  // namespace ui
