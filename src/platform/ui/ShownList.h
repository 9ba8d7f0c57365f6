#pragma once
// The dialogs of one kind that are on screen, in the order they were shown, held weakly so a
// dialog that goes away without being dismissed drops out by itself. Main thread only.

#include <algorithm>
#include <memory>
#include <vector>

namespace ui {

template <class T>
class ShownList {
public:
    void add(const std::shared_ptr<T>& item) { items_.push_back(item); }
    void remove(const T* item) {
        std::erase_if(items_, [item](const std::weak_ptr<T>& w) {
            auto s = w.lock();
            return !s || s.get() == item;
        });
    }
    std::vector<std::shared_ptr<T>> visible() const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& w : items_) {
            if (auto s = w.lock()) out.push_back(s);
        }
        return out;
    }

private:
    std::vector<std::weak_ptr<T>> items_;
};

}  // namespace ui
