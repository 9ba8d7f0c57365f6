#pragma once
// WebAddressProblem: why WebAddress::parse refuses a text, in words a user can act on (a setting
// that names an address is checked at launch and refused with this).
//
//   WebAddressProblem::of("ftp://h/")        "its scheme is \"ftp\", not http or https"
//   WebAddressProblem::of("http://h:99999/") "its port is not a number from 1 to 65535"
//   WebAddressProblem::of("http://h/")       nothing: WebAddress takes it
//
// WebAddress alone decides what an address is; this only words its refusal.

#include <optional>
#include <string>
#include <string_view>

namespace base {

class WebAddressProblem {
public:
    static std::optional<std::string> of(std::string_view text);
};

}  // namespace base
