/*
 * Keeps factories and segue specs in maps. Instantiating a screen calls its factory and stamps the
 * new screen with this registry and its identifier. segueNamed uses that identifier to pick the
 * source-specific entry before the any-screen one, then builds the destination.
 */
#include "platform/ui/ScreenRegistry.h"

#include "platform/ui/ViewController.h"

namespace ui {

std::shared_ptr<ScreenRegistry> ScreenRegistry::named(const std::string& name) {
    static std::map<std::string, std::shared_ptr<ScreenRegistry>> registries;
    // operator[] inserts an empty pointer for a new name, which the next line fills; later calls
    // return the same registry.
    auto& r = registries[name];
    if (!r) r = std::make_shared<ScreenRegistry>(name);
    return r;
}

void ScreenRegistry::registerScreen(const std::string& identifier, Factory factory) {
    screens_[identifier] = std::move(factory);
}

void ScreenRegistry::registerSegue(const std::string& segue, const std::string& destination, SegueKind kind) {
    // The any-screen form is stored under an empty source, so the four-argument form with source
    // "" writes the same entry.
    segues_[{"", segue}] = {destination, kind};
}

void ScreenRegistry::registerSegue(const std::string& source, const std::string& segue, const std::string& destination,
                                   SegueKind kind) {
    segues_[{source, segue}] = {destination, kind};
}

std::shared_ptr<ViewController> ScreenRegistry::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    auto it = screens_.find(identifier);
    // An unknown identifier, an empty factory and a factory that returns null all give null.
    if (it == screens_.end() || !it->second) return nullptr;
    auto screen = it->second();
    if (!screen) return nullptr;
    screen->storyboard_ = weak_from_this();
    screen->storyboardId_ = identifier;
    return screen;
}

std::shared_ptr<ViewController> ScreenRegistry::instantiateInitialViewController() {
    return initial_.empty() ? nullptr : instantiateViewControllerWithIdentifier(initial_);
}

std::unique_ptr<StoryboardSegue> ScreenRegistry::segueNamed(const std::string& segue,
                                                            const std::shared_ptr<ViewController>& source) {
    if (!source) return nullptr;
    auto it = segues_.find({source->storyboardIdentifier(), segue});
    if (it == segues_.end()) it = segues_.find({"", segue});
    if (it == segues_.end()) return nullptr;
    auto destination = instantiateViewControllerWithIdentifier(it->second.destination);
    if (!destination) return nullptr;
    return std::make_unique<StoryboardSegue>(segue, source, destination, it->second.kind);
}

void ScreenRegistry::clear() {
    screens_.clear();
    segues_.clear();
    // The registry itself stays in the named map, so named() returns this same emptied object.
    initial_.clear();
}

}  // namespace ui
