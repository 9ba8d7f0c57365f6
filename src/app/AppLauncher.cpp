#include "app/AppLauncher.h"

#include "app/MainStoryboard.h"
#include "net/ApiServerConfig.h"
#include "pipeline/M3u8Parser.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"
#include "platform/web/WebEngine.h"
#include "player/PlayerAds.h"
#include "player/PlayerAdSlots.h"

namespace {

// Quoted as JSON, so that a line break or a stray byte in the text stays on the line.
std::string jsonQuoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> AppLauncher::settingsProblem() {
    // A settings file that gives no values would leave the app on addresses that reach no server.
    if (auto file = base::Settings::fileProblem()) return "APP_CONFIG " + jsonQuoted(file->path) + ": " + file->problem;
    struct Check {
        const char* key;
        std::optional<std::string> (*problem)(const std::string&);
    };
    const Check checks[] = {
        {"frontend_base", &ApiServerConfig::baseProblem},
        {"backend_base", &ApiServerConfig::baseProblem},
        {"resolver_address", &M3u8Parser::resolverProblem},
    };
    for (const auto& check : checks) {
        const auto value = base::Settings::find(check.key);
        if (!value) continue;
        if (auto problem = check.problem(*value)) {
            return base::Settings::origin(check.key) + " " + jsonQuoted(*value) + ": " + *problem;
        }
    }
    return std::nullopt;
}

void AppLauncher::prepareProcess() {
    web::WebEngine::prepare();
    ui::Application::ensure();
}

std::shared_ptr<AppDelegate> AppLauncher::launch(const nlohmann::json& launchOptions,
                                                 std::shared_ptr<AppDelegate> delegate) {
    // A write killed part-way leaves its temporary file, as large as the list it was writing.
    base::Sandbox::removeStaleTemporaryFiles();
    if (!delegate) delegate = std::make_shared<AppDelegate>();
    AppDelegate::setShared(delegate);
    auto& application = ui::SharedApplication::shared();
    PlayerAdSlots::setFactory(PlayerAds::make);

    // What the storyboard gives before launch: the window and its root, the root's view not loaded.
    delegate->setWindow(std::make_shared<ui::Window>(ui::Screen::main().bounds()));
    delegate->setRootViewController(MainStoryboard::load()->instantiateInitialViewController());

    application.setApplicationState(ui::ApplicationState::Inactive);
    delegate->applicationDidFinishLaunchingWithOptions(application, launchOptions);
    // The shell's view loads here, after the start-up reply has been applied.
    delegate->makeWindowKeyAndVisible();
    application.setApplicationState(ui::ApplicationState::Active);
    delegate->applicationDidBecomeActive(application);
    return delegate;
}
