// Property lists from disk (history, favourites, preferences): XML or binary, any bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto value = base::PropertyList::parse(bytes);
    if (!value) return 0;
    // What reads must dump and write out, and what we write must read again.
    (void)value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!base::PropertyList::parse(base::PropertyList::serialize(*value))) std::abort();
    return 0;
}
