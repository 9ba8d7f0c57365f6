#pragma once
// Whether a text from outside is a web address: a page the app may load or fetch. A "file:"
// address, another scheme or a bare host must never reach the web engine or the HTTP client.

#include <optional>
#include <string>

namespace base {

class WebAddress {
public:
    // The text, blanks around it dropped, when it is an http or https address with something
    // after "://"; nothing otherwise.
    static std::optional<std::string> of(const std::string& text);
};

}  // namespace base
