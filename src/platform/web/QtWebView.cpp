#include "platform/web/QtWebView.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/NativeViewPrivate.h"
#include "platform/web/WebEngine.h"

namespace web {

namespace {

// The page hands every navigation to the view before the engine starts it.
class NavigationPage : public QWebEnginePage {
public:
    using Ask = std::function<bool(const QUrl&, QWebEnginePage::NavigationType, bool)>;

    NavigationPage(QWebEngineProfile* profile, Ask ask) : QWebEnginePage(profile), ask_(std::move(ask)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return ask_ ? ask_(url, type, isMainFrame) : true;
    }

private:
    Ask ask_;
};

NavigationType navigationTypeOf(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked: return NavigationType::LinkClicked;
        case QWebEnginePage::NavigationTypeFormSubmitted: return NavigationType::FormSubmitted;
        case QWebEnginePage::NavigationTypeBackForward: return NavigationType::BackForward;
        case QWebEnginePage::NavigationTypeReload: return NavigationType::Reload;
        default: return NavigationType::Other;
    }
}

// A script's value as the text a page's own string conversion would give; nothing becomes "".
std::string scriptValueText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    switch (value.typeId()) {
        case QMetaType::QString: return value.toString().toStdString();
        case QMetaType::Bool: return value.toBool() ? "true" : "false";
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toStdString();
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
            return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact).toStdString();
        default: return value.toString().toStdString();
    }
}

}  // namespace

struct QtWebView::Engine {
    // The profile outlives its page: members are destroyed in reverse order.
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<NavigationPage> page;
    QString engineUserAgent;
    bool loading = false;
    // Set by loadHTMLString: the engine navigates to a data address holding the whole text, which
    // the delegate must not judge; it sees the base address (or "about:blank") instead.
    bool htmlPending = false;
    std::string htmlAddress;
    // The engine still reports a start and a failure for a main-frame navigation the delegate
    // refused; the page never left, so the view reports neither.
    bool lastMainFrameRefused = false;
    bool swallowingLoad = false;
    // Counts the loads the view was asked for: a notice that belongs to one page carries its
    // number and is dropped once another load has started.
    uint64_t loadNumber = 0;
};

QtWebView::QtWebView() : engine_(std::make_unique<Engine>()) {}

std::shared_ptr<QtWebView> QtWebView::make() {
    if (!QCoreApplication::instance()) {
        base::log("web view: no application object, no web view made");
        return nullptr;
    }
    if (!WebEngine::available()) {
        base::log("web view: the web engine cannot start here, no web view made");
        return nullptr;
    }
    std::shared_ptr<QtWebView> view(new QtWebView());
    auto& engine = *view->engine_;
    // A profile without a storage name is private and kept in memory only.
    engine.profile = std::make_unique<QWebEngineProfile>();
    engine.engineUserAgent = engine.profile->httpUserAgent();
    std::weak_ptr<QtWebView> weak = view;
    engine.page = std::make_unique<NavigationPage>(
        engine.profile.get(), [weak, raw = view.get()](const QUrl& url, QWebEnginePage::NavigationType type, bool mainFrame) {
            // Asked synchronously by the engine; the view is alive while its page is.
            return raw->navigationRequested(url.toString(QUrl::FullyEncoded).toStdString(), navigationTypeOf(type),
                                            mainFrame, url.scheme() == QLatin1String("data"));
        });
    view->setMediaPlaybackRequiresUserAction(true);
    view->connectSignals();
    view->applyUserAgent();
    return view;
}

QtWebView::~QtWebView() {
    if (engine_->page) {
        QObject::disconnect(engine_->page.get(), nullptr, nullptr, nullptr);
        engine_->page->triggerAction(QWebEnginePage::Stop);
    }
    engine_->page.reset();
    engine_->profile.reset();
}

void QtWebView::connectSignals() {
    std::weak_ptr<QtWebView> weak = weak_from_this();
    auto* page = engine_->page.get();
    // Events go through the main run loop, so a delegate may drop the view while handling them
    // without pulling the page out from under the engine's own signal.
    QObject::connect(page, &QWebEnginePage::loadStarted, page, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& engine = *self->engine_;
        engine.swallowingLoad = engine.lastMainFrameRefused;
        engine.lastMainFrameRefused = false;
        if (engine.swallowingLoad) return;
        engine.loading = true;
        base::postToMain([weak] {
            if (auto view = weak.lock()) view->notifyDidStartLoad();
        });
    });
    QObject::connect(page, &QWebEnginePage::loadProgress, page, [weak](int percent) {
        auto self = weak.lock();
        if (!self || self->engine_->swallowingLoad) return;
        base::postToMain([weak, percent] {
            if (auto view = weak.lock()) view->notifyProgress(percent / 100.0);
        });
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [weak](bool ok) {
        auto self = weak.lock();
        if (!self) return;
        auto& engine = *self->engine_;
        if (engine.swallowingLoad) {
            engine.swallowingLoad = false;
            return;
        }
        engine.loading = false;
        // The end belongs to its load: one started before the notice arrives must not hear it.
        base::postToMain([weak, ok, load = engine.loadNumber] {
            auto view = weak.lock();
            if (!view || view->engine_->loadNumber != load) return;
            if (ok) view->notifyDidFinishLoad();
            else view->notifyDidFailLoad(base::Error{WebView::kErrorDomain, WebView::kErrorLoadFailed, "load failed"});
        });
    });
    // A renderer that ends takes the page with it: nothing in it loads or answers any more, and
    // the engine reports no failed load for a page that had already finished. The delegate hears
    // of it as a failure of its own kind, whatever the status: a normal end while the page is in
    // use leaves it just as dead. The end that belongs to the page closing never gets here, as
    // the destructor cuts the page's signals first.
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [weak](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
        auto self = weak.lock();
        if (!self) return;
        const char* how = status == QWebEnginePage::NormalTerminationStatus    ? "normally"
                          : status == QWebEnginePage::CrashedTerminationStatus ? "crashed"
                          : status == QWebEnginePage::KilledTerminationStatus  ? "killed"
                                                                               : "abnormally";
        base::log("web view: the page's renderer ended (%s, code %d)", how, exitCode);
        self->engine_->loading = false;
        self->engine_->swallowingLoad = false;
        // The notice belongs to the page that died: a load started before it arrives (the next
        // page of a parse) runs in a new renderer and must not hear of the old one's end.
        base::postToMain([weak, load = self->engine_->loadNumber] {
            auto view = weak.lock();
            if (!view || view->engine_->loadNumber != load) return;
            view->notifyDidFailLoad(base::Error{WebView::kErrorDomain, WebView::kErrorPageGone, "the page's renderer ended"});
        });
    });
}

void QtWebView::applyUserAgent() {
    const auto registered = registeredUserAgent();
    const QString agent = registered ? QString::fromStdString(*registered) : engine_->engineUserAgent;
    if (engine_->profile->httpUserAgent() != agent) engine_->profile->setHttpUserAgent(agent);
}

bool QtWebView::navigationRequested(const std::string& url, NavigationType type, bool mainFrame, bool isData) {
    std::string address = url;
    if (engine_->htmlPending && mainFrame && isData) {
        engine_->htmlPending = false;
        address = engine_->htmlAddress;
    }
    const bool allowed = askShouldStartLoad(URLRequest{address, mainFrame}, type);
    if (mainFrame) engine_->lastMainFrameRefused = !allowed;
    return allowed;
}

void QtWebView::loadRequest(const URLRequest& request) {
    applyUserAgent();
    ++engine_->loadNumber;
    engine_->htmlPending = false;
    engine_->page->load(QUrl(QString::fromStdString(request.url)));
}

void QtWebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    applyUserAgent();
    const bool hasBase = baseURL && !baseURL->empty();
    ++engine_->loadNumber;
    engine_->htmlPending = true;
    engine_->htmlAddress = hasBase ? *baseURL : "about:blank";
    engine_->page->setHtml(QString::fromStdString(html), hasBase ? QUrl(QString::fromStdString(*baseURL)) : QUrl());
}

void QtWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    std::weak_ptr<QtWebView> weak = weak_from_this();
    engine_->page->runJavaScript(QString::fromStdString(script), [weak, completion](const QVariant& value) {
        if (!completion) return;
        base::postToMain([weak, completion, text = scriptValueText(value)] {
            if (weak.lock()) completion(text);
        });
    });
}

void QtWebView::showIn(ui::NativeView& view) {
    auto* widget = new QWebEngineView();
    widget->setPage(engine_->page.get());
    view.native().setWidget(widget);
}

void QtWebView::stopLoading() { engine_->page->triggerAction(QWebEnginePage::Stop); }

bool QtWebView::isLoading() const { return engine_->loading; }

void QtWebView::setMediaPlaybackRequiresUserAction(bool on) {
    WebView::setMediaPlaybackRequiresUserAction(on);
    engine_->page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, on);
}

std::string QtWebView::userAgent() const { return engine_->profile->httpUserAgent().toStdString(); }

std::string QtWebView::currentUrl() const { return engine_->page->url().toString(QUrl::FullyEncoded).toStdString(); }

int64_t QtWebView::renderProcessPid() const { return engine_->page->renderProcessPid(); }

}  // namespace web
