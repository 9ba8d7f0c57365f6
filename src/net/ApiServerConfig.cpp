#include "net/ApiServerConfig.h"

#include <cctype>

#include "platform/base/Settings.h"

std::optional<std::string> ApiServerConfig::baseAddress(const std::string& text) {
    size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    std::string scheme = text.substr(0, schemeEnd);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const size_t hostStart = schemeEnd + 3;
    const size_t hostEnd = text.find('/', hostStart);
    if (hostEnd == hostStart || hostStart >= text.size()) return std::nullopt;
    // File names are joined on directly: a query, a fragment, a space or a control character
    // would carry them off the path.
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7f || c == '?' || c == '#' || c == '\\') return std::nullopt;
    }
    return text.ends_with('/') ? text : text + "/";
}

ApiServerConfig& ApiServerConfig::sharedInstance() {
    // Made once, even when first asked from two threads; never destroyed.
    static ApiServerConfig* instance = new ApiServerConfig();
    return *instance;
}

void ApiServerConfig::resetForTesting() { sharedInstance().load(); }

ApiServerConfig::ApiServerConfig() { load(); }

void ApiServerConfig::load() {
    const std::string frontend = base::Settings::value("frontend_base", kDefaultFrontendBase);
    const std::string backend = base::Settings::value("backend_base", kDefaultBackendBase);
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
