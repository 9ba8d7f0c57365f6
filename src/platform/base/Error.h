#pragma once
// An error value: a domain, a code and a description for the user or the log.

#include <string>

namespace base {

struct Error {
    std::string domain;
    long code = 0;
    std::string description;

    bool operator==(const Error&) const = default;
};

}  // namespace base
