#pragma once
// The Qt side of a NativeView, for platform code only (the window host and the views that make
// widgets): the app never includes this header.

#include <QPointer>
#include <QWidget>

#include "platform/ui/NativeView.h"

namespace ui {

struct NativeView::Native {
    // Owned by the view; the window host only borrows it as its child and gives it back (parent
    // null, hidden) when the view leaves the window or the host goes.
    QPointer<QWidget> widget;
    // Hands the view its widget, deleting any earlier one.
    void setWidget(QWidget* w);
};

}  // namespace ui
