#pragma once
// Numbers from outside (replies, headers, stored rows, the media engine) narrowed to a narrower
// type. A plain cast of a value beyond the target's range is undefined: a Content-Length of
// 2^63 - 1 kept as a double is 2^63, one past int64_t, and 1e300 has no float. Every such
// conversion goes through clamped(), which holds the value to the target's range.
//
//   base::Numbers::clamped<int64_t>(9223372036854775808.0)   // INT64_MAX
//   base::Numbers::clamped<float>(1e300)                     // FLT_MAX
//   base::Numbers::clamped<int32_t>(std::nan(""), -1)        // -1

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace base {

class Numbers {
public:
    // The value held to To's range: a value beyond either end (an infinity too) gives that end,
    // a fraction going to an integer is cut toward zero, and NaN gives `fallback`.
    template <class To, class From>
    static To clamped(From value, To fallback = To{});
};

template <class To, class From>
To Numbers::clamped(From value, To fallback) {
    static_assert(std::is_arithmetic_v<To> && std::is_arithmetic_v<From>);
    static_assert(!std::is_same_v<To, bool> && !std::is_same_v<From, bool>);
    using Limits = std::numeric_limits<To>;
    if constexpr (std::is_floating_point_v<From>) {
        if (std::isnan(value)) return fallback;
        const double v = static_cast<double>(value);
        if constexpr (std::is_integral_v<To>) {
            const double truncated = std::trunc(v);
            // max() may round up to a double above it: compare with the first value out of range,
            // a power of two and so exact.
            const double upper = static_cast<double>(Limits::max() / 2 + 1) * 2.0;
            if (truncated >= upper) return Limits::max();
            if (truncated <= static_cast<double>(Limits::min())) return Limits::min();
            return static_cast<To>(truncated);
        } else {
            if (v >= static_cast<double>(Limits::max())) return Limits::max();
            if (v <= static_cast<double>(Limits::lowest())) return Limits::lowest();
            return static_cast<To>(v);
        }
    } else if constexpr (std::is_integral_v<To>) {
        if (std::cmp_less(value, Limits::min())) return Limits::min();
        if (std::cmp_greater(value, Limits::max())) return Limits::max();
        return static_cast<To>(value);
    } else {
        // Every integer lies within a float's range; it is only rounded.
        return static_cast<To>(value);
    }
}

}  // namespace base
