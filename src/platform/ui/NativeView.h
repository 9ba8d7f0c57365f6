#pragma once
// A view that shows a native widget of the platform (a web page, say) in its place in the tree.
//
// The window host lays the widget over the painted tree at the view's frame in the window, shows
// it while the view and its ancestors are visible, and stacks native views in the tree's order;
// painted views that come after a native view in the tree are drawn above it. The view itself
// paints nothing; a view that is in no hosted window keeps its widget hidden.

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class NativeView : public View {
public:
    NativeView();
    ~NativeView() override;

    // Whether a widget was given to the view.
    bool hasNativeWidget() const;

    // What platform code sees of the widget (NativeViewPrivate.h); opaque to everyone else.
    struct Native;
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace ui
