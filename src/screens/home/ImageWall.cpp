/*
 * Builds and runs the paging carousel. showWall asks the data source for a count, sizes the scroll
 * view's content to one width per page, and builds the current page and its two neighbours. Each
 * scroll report goes through pageForOffset, which moves the current index, caption and indicator
 * and builds the next neighbours, reusing page views that lie two or more pages away. A repeating
 * timer moves the offset to the next page and is stopped while the user drags. A show asked for
 * before the scroll view has a width is kept in pendingShow_ and run again by layoutSubviews.
 */
#include "screens/home/ImageWall.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Timer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/UIView_AutoLayoutView.h"

// The wall is made with make_shared before viewsetup runs, because viewsetup passes
// shared_from_this to the scroll view, and that needs the wall already owned by a shared_ptr.
std::shared_ptr<ImageWall> ImageWall::initWithFrame(const ui::Rect& frame) {
    auto wall = std::make_shared<ImageWall>();
    wall->setFrame(frame);
    wall->viewsetup();
    return wall;
}

// The timer is stopped here because its callback holds only a weak pointer and cannot keep the
// wall alive.
ImageWall::~ImageWall() { cancelCarousel(); }

void ImageWall::viewsetup() {
    setClipsToBounds(true);
    // The pages are placed by the scroll view's width, so it takes its frame at once.
    scrollview = std::make_shared<ui::ScrollView>(bounds());
    scrollview->setPagingEnabled(true);
    scrollview->setShowsHorizontalScrollIndicator(false);
    scrollview->setShowsVerticalScrollIndicator(false);
    scrollview->setDelegate(std::static_pointer_cast<ImageWall>(shared_from_this()));
    addSubview(scrollview);

    // A 40-high caption strip along the bottom edge; layoutSubviews moves it whenever the size
    // changes.
    view_bottom = std::make_shared<ui::View>(ui::Rect{0, bounds().height() - 40, bounds().width(), 40});
    view_bottom->setBackgroundColor(ui::Color::grey(0, 0.5));
    addSubview(view_bottom);
    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setTextColor(ui::Color::white());
    lb_title->setFont(ui::Font::boldSystemFont(15));
    page_control = newAutoLayoutView<ui::PageControl>();
    page_control->setCurrentPageIndicatorTintColor(ui::Color::white());
    page_control->setHidesForSinglePage(true);
    view_bottom->addSubview(lb_title);
    view_bottom->addSubview(page_control);

    const ui::VisualFormat::Views views{
        {"scrollview", scrollview}, {"view_bottom", view_bottom}, {"lb_title", lb_title}, {"page_control", page_control}};
    // The caption takes 65% of the screen width less 15: on a 375-wide screen, (375 − 15) × 0.65 =
    // 234. The leading 5 has priority 800, so it gives way before the fixed width does. The page
    // indicator takes what is left.
    const float lbWidth = static_cast<float>((ui::Screen::main().bounds().width() - 15) * 0.65);
    const ui::VisualFormat::Metrics metrics{{"lb_w", lbWidth}};
    view_bottom->addConstraints(
        ui::VisualFormat::constraints("|-5@800-[lb_title(==lb_w)]-10-[page_control]|", 0, metrics, views));
    view_bottom->addConstraints(ui::VisualFormat::constraints("V:|[lb_title]|", 0, {}, views));
    view_bottom->addConstraints(ui::VisualFormat::constraints("V:|[page_control]|", 0, {}, views));
}

// Taking half a width off and adding one page rounds to the nearest page. At width 320, x = 150
// gives floor(−0.03) + 1 = 0 and x = 170 gives floor(0.03) + 1 = 1, so the page changes once the
// next one is more than half in view. x = −100 gives −1, which is raised to 0. With 3 pages, x =
// 800 gives 3, which is lowered to 2.
uint64_t ImageWall::pageForOffset(double x, double width, uint64_t count) {
    if (count == 0 || width <= 0) return 0;
    const double page = std::floor((x - width / 2) / width) + 1;
    // An overscrolled drag reaches past either edge: the page stays within the pages.
    return static_cast<uint64_t>(std::clamp(page, 0.0, static_cast<double>(count - 1)));
}

void ImageWall::layoutSubviews() {
    ui::View::layoutSubviews();
    // Only a size change moves the scroll view and the caption strip, so ordinary layout passes
    // leave the scroll offset alone.
    if (scrollview->frame().size != bounds().size) {
        scrollview->setFrame(bounds());
        view_bottom->setFrame({0, bounds().height() - 40, bounds().width(), 40});
    }
    // A show that showWall put off is run again once layout gives the scroll view a width.
    if (pendingShow_ && scrollview->bounds().width() > 0) {
        const int64_t index = *pendingShow_;
        pendingShow_.reset();
        showWall(index);
    }
}

void ImageWall::showWall(int64_t index) {
    // A new show replaces any show still waiting, and every page view is thrown away, so reuse
    // starts over from the new count.
    pendingShow_.reset();
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>(scrollview->subviews())) view->removeFromSuperview();
    items_.clear();
    auto source = dataSource.lock();
    const int64_t count = source ? source->numberOfImages(*this) : 0;
    // A negative count from the data source is treated as empty.
    allCount_ = count > 0 ? static_cast<uint64_t>(count) : 0;
    currentIndex_ = 0;
    if (allCount_ == 0) {
        // Nothing to show: no dots and no caption of a list that is gone.
        page_control->setNumberOfPages(0);
        lb_title->setText("");
        return;
    }
    // Layout is forced first, so that a frame set just before this call is seen in the width
    // below.
    layoutIfNeeded();
    const ui::Size size = scrollview->bounds().size;
    if (size.width <= 0) {
        // Pages placed at width 0 would all stand at page 0: wait for the first layout.
        pendingShow_ = index;
        return;
    }
    // The requested page is clamped: with 3 pages, 7 shows page 2 and −1 shows page 0. The content
    // is one scroll-view width per page, and the offset is placed on that page.
    currentIndex_ = static_cast<uint64_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(allCount_) - 1));
    scrollview->setContentSize({size.width * static_cast<double>(allCount_), bounds().height()});
    scrollview->setContentOffset({static_cast<double>(currentIndex_) * size.width, 0});
    page_control->setNumberOfPages(static_cast<int>(allCount_));
    page_control->setCurrentPage(static_cast<int>(currentIndex_));
    showCaption(currentIndex_);
    loadNearby(static_cast<int64_t>(currentIndex_));
    // The delegate's answer is kept. With no delegate or no answer, the previous setting stays,
    // and it starts out false.
    if (auto d = delegate.lock()) {
        if (auto allow = d->allowCarousel(*this)) allowCarousel_ = *allow;
    }
    if (allowCarousel_) beginCarousel();
}

void ImageWall::showCaption(uint64_t index) {
    auto source = dataSource.lock();
    if (!source) return;
    if (auto title = source->showTitleAtIndex(*this, index)) lb_title->setText(*title);
}

// Building the page and both neighbours means a swipe either way finds its picture already in
// place. buildItem skips indices that are out of range or already built.
void ImageWall::loadNearby(int64_t index) {
    buildItem(index - 1);
    buildItem(index);
    buildItem(index + 1);
}

bool ImageWall::requireToSetPageViewForIndex(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= allCount_) return false;
    return std::none_of(items_.begin(), items_.end(), [index](const auto& item) { return item->page == index; });
}

// Returns the first view two or more pages from the current one. On page 4 with views on pages 2,
// 3 and 4, building page 5 takes the view from page 2. nullptr means every view is still near, so
// a new one is made.
std::shared_ptr<WallImageItem> ImageWall::usablePhotoItem() const {
    for (const auto& item : items_) {
        // Signed: a page behind the current one is far away too.
        if (std::llabs(item->page - static_cast<int64_t>(currentIndex_)) > 1) return item;
    }
    return nullptr;
}

std::shared_ptr<WallImageItem> ImageWall::synthesizePhotoItem() {
    auto item = WallImageItem::initWithFrame(scrollview->bounds());
    item->setUserInteractionEnabled(true);
    std::weak_ptr<ImageWall> weak = std::static_pointer_cast<ImageWall>(shared_from_this());
    // The tap handler holds the wall weakly, because the wall owns the item, which owns the
    // recognizer.
    item->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->itemClick();
    }));
    items_.push_back(item);
    scrollview->addSubview(item);
    return item;
}

void ImageWall::buildItem(int64_t index) {
    if (!requireToSetPageViewForIndex(index)) return;
    auto source = dataSource.lock();
    if (!source) return;
    auto item = usablePhotoItem();
    if (!item) item = synthesizePhotoItem();
    const ui::Rect b = scrollview->bounds();
    item->page = index;
    // Each page sits one width further to the right: at width 320, page 2 starts at x = 640.
    item->setFrame({static_cast<double>(index) * b.width(), b.y(), b.width(), b.height()});
    item->imageUrlStr = source->imageUrlAtIndex(*this, static_cast<uint64_t>(index));
    item->placeholder = source->placeholderImageStr(*this);
    // A page the data source says nothing about shows no ad sign.
    item->adSignDisplay(source->itemIsShowAd(*this, static_cast<uint64_t>(index)).value_or(false));
    item->endLoading();
    item->loadingImg();
}

// Work is done only when the nearest page changes, so the caption, indicator and neighbour
// building run once per page rather than on every scroll report.
void ImageWall::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (allCount_ == 0) return;
    const uint64_t page = pageForOffset(scrollView.contentOffset().x, scrollView.frame().width(), allCount_);
    if (page == currentIndex_) return;
    currentIndex_ = page;
    loadNearby(static_cast<int64_t>(page));
    page_control->setCurrentPage(static_cast<int>(page));
    showCaption(page);
}

// Stopping the timer on a drag and starting it again when deceleration ends keeps the timer from
// moving the pictures under the user's finger. After each swipe the full interval starts over.
void ImageWall::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (allowCarousel_) cancelCarousel();
}

void ImageWall::scrollViewDidEndDecelerating(ui::ScrollView&) {
    if (allowCarousel_) beginCarousel();
}

// The interval is the delegate's answer, or 2 seconds without one; the home screen answers 5. The
// timer repeats and holds the wall weakly.
void ImageWall::beginCarousel() {
    cancelCarousel();
    double interval = kDefaultInterval;
    if (auto d = delegate.lock()) {
        if (auto seconds = d->timeOfCarousel(*this)) interval = *seconds;
    }
    std::weak_ptr<ImageWall> weak = std::static_pointer_cast<ImageWall>(shared_from_this());
    carouselTimer_ = base::Timer::scheduled(interval, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->autoplay();
    });
}

void ImageWall::cancelCarousel() {
    if (carouselTimer_) carouselTimer_->invalidate();
    carouselTimer_.reset();
}

void ImageWall::autoplay() {
    if (allCount_ == 0) return;
    // The advance wraps after the last page: with 4 pages, page 3 goes to 0. Only the offset is
    // set here; currentIndex_ is not changed in this method.
    const uint64_t target = currentIndex_ + 1 >= allCount_ ? 0 : currentIndex_ + 1;
    const float x = static_cast<float>(static_cast<double>(target) * scrollview->bounds().width());
    scrollview->setContentOffset({x, 0}, true);
}

// The tapped page comes from the current offset through pageForOffset, the same rounding the
// scroll reports use.
void ImageWall::itemClick() {
    if (allCount_ == 0) return;
    const uint64_t page = pageForOffset(scrollview->contentOffset().x, scrollview->frame().width(), allCount_);
    if (auto d = delegate.lock()) d->imageItemDidClick(*this, page);
}
