/*
 * Hands a NativeView its widget and keeps it hidden, deleting any replaced widget and, when the
 * view goes, its last one.
 */
#include "platform/ui/NativeView.h"

#include "platform/ui/NativeViewPrivate.h"

namespace ui {

void NativeView::Native::setWidget(QWidget* w) {
    // Returning early keeps the widget being handed in from being deleted as the earlier one.
    if (widget == w) return;
    delete widget.data();
    widget = w;
    if (widget) widget->hide();
}

NativeView::NativeView() : native_(std::make_unique<Native>()) {}

NativeView::~NativeView() { native_->setWidget(nullptr); }

bool NativeView::hasNativeWidget() const { return native_->widget != nullptr; }

}  // namespace ui
