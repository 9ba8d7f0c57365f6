#pragma once
// Named notifications delivered synchronously, on the posting thread, to every observer.
//
// An observer is registered with a token; removing the token (or destroying the Observation that
// holds it) guarantees no later delivery.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace base {

class NotificationCenter {
public:
    using Handler = std::function<void(const std::string& name, const nlohmann::json& userInfo)>;
    using Token = uint64_t;

    static NotificationCenter& defaultCenter();

    Token addObserver(const std::string& name, Handler handler);
    void removeObserver(Token token);
    void post(const std::string& name, const nlohmann::json& userInfo = nullptr);

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::map<Token, Entry> observers_;
    Token next_ = 1;
};

// Removes its observer when destroyed: hold one as a member of the observing object.
class Observation {
public:
    Observation() = default;
    Observation(const std::string& name, NotificationCenter::Handler handler,
                NotificationCenter& center = NotificationCenter::defaultCenter());
    ~Observation();
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

}  // namespace base
