/*
 * Keeps the front-end and back-end base addresses behind one mutex, and forms each endpoint
 * address by appending a file name to the current base. load reads both settings, normalises them
 * with baseAddress and fixes API_Init from the front-end base, so a later setHost_frontend moves
 * every content endpoint except that one. The setters accept only text in which baseProblem finds
 * no fault.
 */
#include "net/ApiServerConfig.h"

#include "platform/base/Settings.h"
#include "platform/base/WebAddress.h"

std::optional<std::string> ApiServerConfig::baseAddress(const std::string& text) {
    if (baseProblem(text)) return std::nullopt;
    return text.ends_with('/') ? text : text + "/";
}

std::optional<std::string> ApiServerConfig::baseProblem(const std::string& text) {
    // Refuses blanks and control characters, another scheme, a missing host and a bad port.
    const auto address = base::WebAddress::parse(text);
    if (!address) return base::WebAddress::problem(text);
    // File names are joined on directly: a query or a fragment would carry them off the path, and
    // a backslash may be read as a "/" on the way.
    if (address->hasQuery()) return "it has a query, and the endpoints' file names go after a base's path";
    if (address->hasFragment()) return "it has a fragment, and the endpoints' file names go after a base's path";
    if (text.find('\\') != std::string::npos) return "it holds a backslash";
    return std::nullopt;
}

ApiServerConfig& ApiServerConfig::sharedInstance() {
    // Made once, even when first asked from two threads; never destroyed.
    static ApiServerConfig* instance = new ApiServerConfig();
    return *instance;
}

// Reloads the existing object in place, so any base moved by a setter returns to what the settings
// give.
void ApiServerConfig::resetForTesting() { sharedInstance().load(); }

ApiServerConfig::ApiServerConfig() { load(); }

void ApiServerConfig::load() {
    // The launch has refused a bad setting already; a good one may lack its closing "/".
    const std::string frontendSetting = base::Settings::value("frontend_base", kDefaultFrontendBase);
    const std::string backendSetting = base::Settings::value("backend_base", kDefaultBackendBase);
    // value_or keeps the raw setting when it is no base address, so such a setting is still used
    // as it stands.
    const std::string frontend = baseAddress(frontendSetting).value_or(frontendSetting);
    const std::string backend = baseAddress(backendSetting).value_or(backendSetting);
    // Both settings are read before the lock is taken, so the lock is held only for the three
    // assignments.
    std::lock_guard<std::mutex> lock(mutex_);
    host_frontend_ = frontend;
    host_backend_ = backend;
    api_init_ = frontend + "init.php";
}

std::string ApiServerConfig::host_frontend() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_frontend_;
}

bool ApiServerConfig::setHost_frontend(const std::string& base) {
    // The base is checked before locking; a refused base leaves the stored one unchanged.
    const auto address = baseAddress(base);
    if (!address) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    host_frontend_ = *address;
    return true;
}

std::string ApiServerConfig::host_backend() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_backend_;
}

bool ApiServerConfig::setHost_backend(const std::string& base) {
    const auto address = baseAddress(base);
    if (!address) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    host_backend_ = *address;
    return true;
}

// Each join reads the base under its own lock, so two endpoints fetched in a row may rest on
// different bases if a setter runs between them.
std::string ApiServerConfig::front(const char* file) const { return host_frontend() + file; }
std::string ApiServerConfig::back(const char* file) const { return host_backend() + file; }

std::string ApiServerConfig::API_Init() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return api_init_;
}

std::string ApiServerConfig::API_Index_Focus() const { return front("index_focus.php"); }
std::string ApiServerConfig::API_Index_List() const { return front("index_lists.php"); }
std::string ApiServerConfig::API_Channel() const { return front("channel.php"); }
std::string ApiServerConfig::API_Search() const { return front("search.php"); }
std::string ApiServerConfig::API_AC() const { return front("ac.php"); }
std::string ApiServerConfig::API_Detail() const { return front("detail.php"); }
std::string ApiServerConfig::API_VNotice() const { return front("vnotice.php"); }
std::string ApiServerConfig::API_Ad_Config() const { return front("adv_config_v3.php"); }
std::string ApiServerConfig::API_Inmobi_Splash() const { return front("inmobi_splash_request.php"); }

std::string ApiServerConfig::API_Ad_Send() const { return back("ad_clicked_dovenkar.php"); }
std::string ApiServerConfig::API_Token_Send() const { return back("add_device_dovenkar.php"); }
std::string ApiServerConfig::API_Fav_Send() const { return back("add_fav_dovenkar.php"); }
std::string ApiServerConfig::API_Movie_View_Send() const { return back("movieview.php"); }
