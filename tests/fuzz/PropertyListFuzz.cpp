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
    // What reads must dump and be written, what is written must read again, and the second
    // writing must be the first.
    (void)value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto written = base::PropertyList::serialize(*value);
    if (!written) std::abort();
    const auto again = base::PropertyList::parse(*written);
    if (!again || base::PropertyList::serialize(*again) != written) std::abort();
    return 0;
}
