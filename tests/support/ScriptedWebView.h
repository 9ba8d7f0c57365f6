#pragma once
// A web view double for logic tests (the resolver, the in-app web page): it records what it is
// told and answers scripts from the test, a little later on the main run loop as the engine does.
//
//   ScopedScriptedWebViews views;                    // web::WebView::make() now makes doubles
//   views.answer = [](const std::string&) { return std::string("http://..."); };
//   ... the code under test makes a view and evaluates ...
//   views.last()->evaluations                        // scripts run, with the loop's clock
//   views.last()->navigate("http://x/ad")            // asks the delegate as a page's link would
//
// With holdAnswers on, values wait until releaseAnswers(), to test the engine being slow.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/WebView.h"

namespace testing_support {

class ScriptedWebView : public web::WebView {
public:
    using Answer = std::function<std::string(const std::string& script)>;

    struct Evaluation {
        std::string script;
        double time;  // the main loop's clock
    };

    explicit ScriptedWebView(Answer answer);

    void loadRequest(const web::URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    void stopLoading() override;
    bool isLoading() const override { return false; }

    // Asks the delegate about a navigation the page starts; returns whether it was allowed.
    bool navigate(const std::string& url, web::NavigationType type = web::NavigationType::Other, bool mainFrame = true);
    void releaseAnswers();
    // Tells the delegate what the engine would while a page loads: its start, an estimated
    // progress, and its end, well or failed.
    void reportStart() { notifyDidStartLoad(); }
    void reportProgress(double progress) { notifyProgress(progress); }
    void reportEnd(bool ok);
    // Tells the delegate what the engine would when the process behind the page ends.
    void reportPageGone();

    bool holdAnswers = false;
    std::vector<std::string> loadedUrls;
    std::vector<std::string> loadedHtml;
    std::vector<double> htmlLoadTimes;
    std::vector<Evaluation> evaluations;
    // The User-Agent in force when the view was made and at every load, as the engine takes it.
    std::vector<std::optional<std::string>> userAgents;
    int stopCount = 0;

private:
    Answer answer_;
    std::vector<std::pair<std::string, ScriptCompletion>> held_;
};

// Makes web::WebView::make() return scripted views while it lives, and keeps each one made.
class ScopedScriptedWebViews {
public:
    ScopedScriptedWebViews();
    ~ScopedScriptedWebViews();

    std::shared_ptr<ScriptedWebView> last() const { return made.empty() ? nullptr : made.back(); }
    size_t evaluationCount() const;

    // Answers every scripted view's evaluations; "" (no candidate) when not set.
    ScriptedWebView::Answer answer;
    bool holdAnswers = false;
    std::vector<std::shared_ptr<ScriptedWebView>> made;
};

}  // namespace testing_support
