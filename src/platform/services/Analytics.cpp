/*
 * Each of the two shared instances logs every call under its own name and appends a Record under
 * its mutex; tests read or clear the list. Each public call maps to one record kind, with the
 * call's argument as the name and, for events only, the attributes as the detail.
 */
#include "platform/services/Analytics.h"

#include "platform/base/Log.h"

namespace services {

Analytics::Analytics(std::string name) : name_(std::move(name)) {}

Analytics& Analytics::umeng() {
    static Analytics instance("umeng");
    return instance;
}

Analytics& Analytics::google() {
    static Analytics instance("ga");
    return instance;
}

// Logging comes before the lock is taken. A null detail logs as an empty last field, and the
// replace handler stops invalid UTF-8 from making dump throw.
void Analytics::keep(Record record) {
    base::log("analytics %s: %s %s %s", name_.c_str(), record.kind.c_str(), record.name.c_str(),
              record.detail.is_null()
                  ? ""
                  : record.detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(record));
}

// The app key identifies the app to the service; it is not a secret, but it is not logged either.
void Analytics::startWithAppkey(const std::string&) { keep({"start", "", nullptr}); }
void Analytics::setAppVersion(const std::string& version) { keep({"version", version, nullptr}); }
// Shares the "start" kind with startWithAppkey; the two differ only by the name, "configured" here
// and empty there.
void Analytics::configure() { keep({"start", "configured", nullptr}); }
void Analytics::setReportsUncaughtExceptions(bool on) { keep({"exceptions", on ? "on" : "off", nullptr}); }
void Analytics::beginLogPageView(const std::string& page) { keep({"pageBegin", page, nullptr}); }
void Analytics::endLogPageView(const std::string& page) { keep({"pageEnd", page, nullptr}); }
void Analytics::sendScreenView(const std::string& screenName) { keep({"screen", screenName, nullptr}); }
void Analytics::event(const std::string& name, const nlohmann::json& attributes) { keep({"event", name, attributes}); }

// Returns a copy, so the caller can walk it while other threads keep appending.
std::vector<Analytics::Record> Analytics::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void Analytics::clearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

}  // namespace services
