#pragma once
// A storyboard made in code: screens registered under their identifiers, and named segues
// from a screen (or from any screen) to a destination identifier.
//
//   auto main = ScreenRegistry::named("Main");
//   main->registerScreen("DetailView", [] { return std::make_shared<DetailViewController>(); });
//   main->registerSegue("toDetail", "DetailView", SegueKind::Push);          // from any screen
//   main->registerSegue("HomeView", "toWeb", "WebNav", SegueKind::Modal);    // from one screen
//   auto detail = main->instantiateViewControllerWithIdentifier("DetailView");
//
// A screen made here remembers its registry and identifier; its segues are looked up first
// under its own identifier, then among the segues from any screen.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/StoryboardSegue.h"

namespace ui {

class ViewController;

class ScreenRegistry : public std::enable_shared_from_this<ScreenRegistry> {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;

    // The registry of that name, made on first ask and kept for the process.
    static std::shared_ptr<ScreenRegistry> named(const std::string& name);
    const std::string& name() const { return name_; }

    void registerScreen(const std::string& identifier, Factory factory);
    void setInitialScreen(const std::string& identifier) { initial_ = identifier; }
    void registerSegue(const std::string& segue, const std::string& destination, SegueKind kind);
    void registerSegue(const std::string& source, const std::string& segue, const std::string& destination,
                       SegueKind kind);

    // A new screen, or none for an unknown identifier.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // A segue ready to run from `source`, its destination made; none when there is no such segue.
    std::unique_ptr<StoryboardSegue> segueNamed(const std::string& segue, const std::shared_ptr<ViewController>& source);

    // Forgets every screen and segue (tests).
    void clear();

    explicit ScreenRegistry(std::string name) : name_(std::move(name)) {}

private:
    struct SegueSpec {
        std::string destination;
        SegueKind kind;
    };
    std::string name_;
    std::map<std::string, Factory> screens_;
    std::string initial_;
    // Keyed by (source identifier or "", segue name).
    std::map<std::pair<std::string, std::string>, SegueSpec> segues_;
};

}  // namespace ui
