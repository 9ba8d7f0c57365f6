#pragma once
// A view made ready for constraints: its frame is not turned into constraints, so the caller
// places it with constraints only.
//
//   auto lb_title = newAutoLayoutView<ui::Label>();

#include <memory>

#include "platform/ui/View.h"

template <class V = ui::View>
std::shared_ptr<V> newAutoLayoutView() {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}
