/*
 * Tests a button that lays out its image centred on top with a full-width centred title below, the
 * auto-layout view factory, and the per-button index path store. Positions are only read after a
 * frame is set and layoutIfNeeded has run.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/Application.h"
#include "platform/ui/QtBridge.h"
#include "util/UIView_AutoLayoutView.h"
#include "util/UIButton_IndexPath.h"
#include "util/VerLayoutButton.h"

// A 65-point button with a 44-point image:
//
//   |      [image 44]      |   y 0 .. 44
//   |                      |   gap 8
//   |[------ title ------] |   y 52, full width, centred text
TEST(VerLayoutButton, ImageCentredOnTopTitleAcrossBelow) {
    ui::Application::ensure();
    QImage bitmap(88, 88, QImage::Format_ARGB32);
    bitmap.fill(Qt::green);
    auto button = VerLayoutButton::make();
    // The 88-pixel bitmap at scale 2.0 is 44 points. Its centre lands at 65 / 2 = 32.5 and 44 / 2
    // = 22, and the title starts at 44 + 8 = 52.
    button->setImage(ui::makeImage(bitmap, 2.0));
    button->setTitle("微信朋友圈");
    button->setFrame({0, 0, 65, 80});
    button->layoutIfNeeded();

    EXPECT_EQ(button->imageView()->center(), ui::Point(32.5, 22));
    EXPECT_EQ(button->imageView()->frame().height(), 44);
    const ui::Rect title = button->titleLabel()->frame();
    EXPECT_EQ(title.y(), 52);
    EXPECT_EQ(title.x(), 0);
    EXPECT_EQ(title.width(), 65);
    EXPECT_GT(title.height(), 0);
    EXPECT_EQ(button->titleLabel()->textAlignment(), ui::TextAlignment::Center);
}

TEST(AutoLayoutView, IsPlacedByConstraintsOnly) {
    // The factory turns off autoresizing-mask constraints, so the view is placed by constraints
    // alone. The untyped form gives a bare view with no subviews.
    auto view = newAutoLayoutView<VerLayoutButton>();
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
    EXPECT_TRUE(newAutoLayoutView()->subviews().empty());
}

TEST(ButtonIndexPath, KeptPerButtonAndGoneWithIt) {
    auto a = ui::Button::make();
    auto b = ui::Button::make();
    EXPECT_FALSE(indexPath(*a));
    setIndexPath(*a, ui::IndexPath::forRow(3, 1));
    setIndexPath(*b, ui::IndexPath::forRow(0, 0));
    // A second set on the same button replaces the first, and each button keeps its own value.
    setIndexPath(*b, ui::IndexPath::forRow(5, 2));
    EXPECT_EQ(indexPath(*a), ui::IndexPath::forRow(3, 1));
    EXPECT_EQ(indexPath(*b), ui::IndexPath::forRow(5, 2));
    a.reset();
    // A button made after the first one went never sees its index path.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(indexPath(*ui::Button::make()));
}
