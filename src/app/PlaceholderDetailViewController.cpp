/*
 * Keeps the video id and shows it in a centred label 100 points below the top.
 */
#include "app/PlaceholderDetailViewController.h"

#include "platform/ui/VisualFormat.h"
#include "util/UIView_AutoLayoutView.h"

void PlaceholderDetailViewController::setVid(const std::string& vid) {
    vid_ = vid;
    // setVid may come before the view loads; the label is then null, and viewDidLoad shows the
    // stored id instead.
    if (lb_vid) lb_vid->setText(vid_);
}

void PlaceholderDetailViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle("详情");
    lb_vid = newAutoLayoutView<ui::Label>();
    lb_vid->setTextAlignment(ui::TextAlignment::Center);
    lb_vid->setText(vid_);
    view()->addSubview(lb_vid);
    const ui::VisualFormat::Views views{{"lb_vid", lb_vid}};
    view()->addConstraints(ui::VisualFormat::constraints("H:|-[lb_vid]-|", 0, {}, views));
    view()->addConstraints(ui::VisualFormat::constraints("V:|-100-[lb_vid]", 0, {}, views));
}
