#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace {

// A composite view that builds its parts in its constructor, as cells and custom buttons do.
class Composite : public ui::View {
public:
    Composite() {
        title = std::make_shared<ui::Label>();
        addSubview(title);
    }
    std::shared_ptr<ui::Label> title;
};

}  // namespace

TEST(ViewTree, SubviewsAddedInAConstructorAreAttachedAndDetachedWhenTheParentGoes) {
    auto composite = std::make_shared<Composite>();
    ASSERT_EQ(composite->subviews().size(), 1u);
    EXPECT_EQ(composite->title->superview(), composite);
    auto title = composite->title;
    composite.reset();
    EXPECT_EQ(title->superview(), nullptr);
}
