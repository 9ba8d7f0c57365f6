// Lays out and paints a screen of list rows (about 300 views) and prints the time per frame:
// the first layout (building the constraint engine), a relayout after a constant changes, and
// a paint at the phone's scale of 2.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Painter.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/VisualFormat.h"

using namespace ui;

namespace {

// Creates a T with autoresizing-mask constraints switched off, so that only the constraints added
// below place it, and adds it under parent.
template <class T>
std::shared_ptr<T> autoView(const std::shared_ptr<View>& parent) {
    auto v = std::make_shared<T>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(v);
    return v;
}

// Holds the built screen, the 30 poster-width constraints that relayout changes each frame, and a
// count of row views that leaves out the root.
struct Screen {
    std::shared_ptr<View> root;
    std::vector<std::shared_ptr<LayoutConstraint>> posterWidths;
    int views = 0;
};

// 30 rows of 10 views each: row, poster, title, rating tip, stars, rating, intro, button, bar, line.
Screen makeScreen() {
    Screen s;
    // 375 by 667 points, which at scale 2 paints 750 by 1334 pixels.
    s.root = std::make_shared<View>(Rect{0, 0, 375, 667});
    s.root->setBackgroundColor(Color::white());
    auto poster = Image::named("list_cur");
    // The previous row, whose bottom the next row's top is pinned to; it is null only for the
    // first row.
    std::shared_ptr<View> above;
    for (int i = 0; i < 30; ++i) {
        auto row = autoView<View>(s.root);
        row->layer().setBorderWidth(0.5);
        row->layer().setBorderColor(Color::grey(0.85));
        auto img = autoView<ImageView>(row);
        img->setImage(poster);
        img->setContentMode(ContentMode::ScaleAspectFit);
        img->layer().setCornerRadius(4);
        img->setClipsToBounds(true);
        auto title = autoView<Label>(row);
        title->setText("一部电影的名字 " + std::to_string(i));
        title->setFont(Font::boldSystemFont(15));
        auto tip = autoView<Label>(row);
        tip->setText("评分:");
        tip->setFont(Font::systemFont(14));
        auto stars = autoView<View>(row);
        stars->setBackgroundColor(Color::rgb(255, 190, 0));
        auto rating = autoView<Label>(row);
        rating->setText("8.1 (523人评)");
        rating->setFont(Font::systemFont(14));
        auto intro = autoView<Label>(row);
        intro->setText("剧情 / 爱情 / 一段很长的简介文字，足够折成两行以上");
        intro->setFont(Font::systemFont(14));
        intro->setNumberOfLines(2);
        intro->setPreferredMaxLayoutWidth(255);
        auto button = autoView<Button>(row);
        button->setTitle("缓存");
        button->setTitleColor(Color::grey(0.4));
        auto bar = autoView<ProgressView>(row);
        // Cycles 0, 0.05 … 0.95 over rows 0 to 19, then starts again at row 20.
        bar->setProgress(0.05f * (i % 20));
        auto line = autoView<View>(row);
        line->setBackgroundColor(Color::grey(0.9));
        s.views += 10;

        const VisualFormat::Views v{{"row", row},     {"p", img},        {"t", title}, {"tip", tip},
                                    {"s", stars},     {"r", rating},     {"i", intro}, {"b", button},
                                    {"bar", bar},     {"line", line}};
        // Builds constraints from a visual format, with the metric rs = 30 and the row's view
        // names, and installs them on `on`.
        auto add = [&](const std::shared_ptr<View>& on, const char* f, FormatOptions o = 0) {
            on->addConstraints(VisualFormat::constraints(f, o, {{"rs", 30}}, v));
        };
        add(s.root, "|[row]|");
        // The first row is pinned to the root's top; each later row hangs from the one above. At
        // 100 points each, the 30 rows run to 3000 points, far past the 667-point root.
        if (above) {
            s.root->addConstraint(LayoutConstraint::make(row, LayoutAttribute::Top, LayoutRelation::Equal, above,
                                                         LayoutAttribute::Bottom));
        } else {
            add(s.root, "V:|[row(==100)]");
        }
        if (above) s.root->addConstraint(LayoutConstraint::make(row, LayoutAttribute::Height, LayoutRelation::Equal, 100));
        // Kept outside the format strings so relayout can change its constant without rebuilding
        // constraints.
        auto width = LayoutConstraint::make(img, LayoutAttribute::Width, LayoutRelation::Equal, 60);
        row->addConstraint(width);
        s.posterWidths.push_back(width);
        add(row, "|-15-[p]-[t]-[b]-15-|", FormatOption::AlignAllTop);
        // 10 + 80 + 9 + 1 adds up to 100, exactly the row's height, so the poster fixes the row's
        // vertical layout.
        add(row, "V:|-10-[p(==80)]-9-[line(==1)]|");
        add(row, "|[line]|");
        add(row, "V:|-10-[t]-5-[tip]-5-[i]", FormatOption::AlignAllLeading);
        // Puts tip and stars side by side, aligned top and bottom, with the rating ending rs (30)
        // points from the row's trailing edge.
        add(row, "[tip(==38)][s(==62)]-[r]-rs-|", FormatOption::AlignAllTop | FormatOption::AlignAllBottom);
        add(row, "[i]-rs-|");
        add(row, "V:[bar(==2)]-4-[line]");
        add(row, "[p]-[bar]-rs-|");
        above = row;
    }
    return s;
}

// Wall time of f in milliseconds, on the monotonic steady clock.
double millis(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    Screen s = makeScreen();
    // Timed alone because the first pass builds the constraint engine; later passes only update
    // it.
    const double first = millis([&] { s.root->layoutIfNeeded(); });

    double relayout = 0, paint = 0;
    for (int f = 0; f < frames; ++f) {
        relayout += millis([&] {
            // Each constant is 50 + (f + i) % 20, so it stays within 50–69; at f = 0, row 3 gets
            // 53, and at f = 1 it gets 54. Every constant changes every frame, so each relayout
            // has real work.
            for (size_t i = 0; i < s.posterWidths.size(); ++i) s.posterWidths[i]->setConstant(50 + (f + i) % 20);
            s.root->layoutIfNeeded();
        });
        paint += millis([&] { Painter::render(*s.root, 2); });
    }
    // The extra view is the root: 30 × 10 + 1 = 301.
    std::printf("views: %d\n", s.views + 1);
    std::printf("first layout (engine built): %.2f ms\n", first);
    std::printf("relayout after 30 constants change: %.3f ms per frame\n", relayout / frames);
    std::printf("paint at scale 2 (750 x 1334): %.3f ms per frame\n", paint / frames);
    std::printf("layout + paint: %.3f ms per frame over %d frames\n", (relayout + paint) / frames, frames);
    return 0;
}
