#include "platform/base/WebAddress.h"

#include "platform/base/Text.h"

namespace base {

std::optional<std::string> WebAddress::of(const std::string& text) {
    std::string address = Text::trim(text);
    const std::string lower = Text::toLower(address);
    const size_t rest = lower.find("://");
    if (rest == std::string::npos || rest + 3 >= lower.size()) return std::nullopt;
    const std::string scheme = lower.substr(0, rest);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return address;
}

}  // namespace base
