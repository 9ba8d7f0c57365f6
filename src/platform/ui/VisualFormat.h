#pragma once
// Constraints from the visual format language:
//
//   [H:|V:] [|connection] [view] (connection [view])* [connection|]
//   view        [name] or [name(predicates)]      e.g. [poster(==poster_w)], [b(>=50@750,<=a)]
//   connection  nothing (touching), - (standard: 8 between views, 20 to the superview edge),
//               -10-, -metric-, -10@800-, -(>=20)-, -(>=8,<=40@250)-
//   predicate   [== | <= | >=] (number | metric | view name) [@ priority]
//
// Names of views come from `views`, of numbers from `metrics`. `|` is the superview of the view
// next to it. Align-all options add equal constraints for that edge across the views of the
// format. Any mistake in a format throws std::invalid_argument naming it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/LayoutConstraint.h"

namespace ui {

using FormatOptions = uint32_t;
namespace FormatOption {
constexpr FormatOptions None = 0;
constexpr FormatOptions AlignAllLeft = 1u << 1;
constexpr FormatOptions AlignAllRight = 1u << 2;
constexpr FormatOptions AlignAllTop = 1u << 3;
constexpr FormatOptions AlignAllBottom = 1u << 4;
constexpr FormatOptions AlignAllLeading = 1u << 5;
constexpr FormatOptions AlignAllTrailing = 1u << 6;
constexpr FormatOptions AlignAllCenterX = 1u << 9;
constexpr FormatOptions AlignAllCenterY = 1u << 10;
constexpr FormatOptions AlignAllBaseline = 1u << 11;
}  // namespace FormatOption

class VisualFormat {
public:
    using Metrics = std::map<std::string, double>;
    using Views = std::map<std::string, std::shared_ptr<View>>;

    static constexpr double kStandardSpacing = 8;
    static constexpr double kStandardSuperviewSpacing = 20;

    static std::vector<std::shared_ptr<LayoutConstraint>> constraints(const std::string& format, FormatOptions options,
                                                                      const Metrics& metrics, const Views& views);
};

}  // namespace ui
