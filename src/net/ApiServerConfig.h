#pragma once
// ApiServerConfig: the two base addresses of the backend and the full address of each endpoint.
//
// The content side ("front end") and the report side ("back end") start from the settings
// "frontend_base" and "backend_base" (env APP_FRONTEND_BASE, APP_BACKEND_BASE), checked at launch
// and given a closing "/" when they lack one; the start-up reply may move either base later, to
// another http(s) address. API_Init stays on the base the configuration was made with.
// Every other accessor joins the current base and the file name with no separator, so a base
// must end with "/".

#include <mutex>
#include <optional>
#include <string>

class ApiServerConfig {
public:
    static ApiServerConfig& sharedInstance();
    // Makes the shared instance afresh from the current settings (tests only). References to
    // the instance stay valid.
    static void resetForTesting();

    std::string host_frontend() const;
    std::string host_backend() const;
    // A base is replaced only by an absolute http(s) address (a missing trailing "/" is added);
    // any other text leaves it as it was and gives false.
    bool setHost_frontend(const std::string& base);
    bool setHost_backend(const std::string& base);
    // The text as a base address ending in "/", or nothing when it is none.
    static std::optional<std::string> baseAddress(const std::string& text);
    // Why the text is no base address, in words; nothing when it is one.
    static std::optional<std::string> baseProblem(const std::string& text);

    // Content endpoints (front end).
    std::string API_Init() const;
    std::string API_Index_Focus() const;
    std::string API_Index_List() const;
    std::string API_Channel() const;
    std::string API_Search() const;
    std::string API_AC() const;
    std::string API_Detail() const;
    std::string API_VNotice() const;
    std::string API_Ad_Config() const;
    std::string API_Inmobi_Splash() const;
    // Report endpoints (back end).
    std::string API_Ad_Send() const;
    std::string API_Token_Send() const;
    std::string API_Fav_Send() const;
    std::string API_Movie_View_Send() const;

    // Hosts under the reserved .invalid domain, so an unconfigured build never reaches a real one.
    static constexpr const char* kDefaultFrontendBase = "http://api.reelcache.invalid/";
    static constexpr const char* kDefaultBackendBase = "http://report.reelcache.invalid:8888/";

private:
    ApiServerConfig();
    ApiServerConfig(const ApiServerConfig&) = delete;
    ApiServerConfig& operator=(const ApiServerConfig&) = delete;
    void load();
    std::string front(const char* file) const;
    std::string back(const char* file) const;

    // The bases are written once at start-up on the main thread and read from any thread.
    mutable std::mutex mutex_;
    std::string host_frontend_;
    std::string host_backend_;
    std::string api_init_;
};
