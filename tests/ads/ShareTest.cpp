// The share sheet and the share manager: the sheet's geometry and buttons, the web-page message,
// and the result coming back through the app's callback address.

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/BaseViewController.h"
#include "platform/services/ChatShare.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "util/UIButton_IndexPath.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"
#include "share/CustomUIActivity.h"
#include "share/ShareManager.h"
#include "support/ScreenFixture.h"

namespace {

// A screen that shares the way a video's page is shared: the sheet with the two WeChat buttons,
// the message by row, and an alert for the result.
class SharingScreen : public BaseViewController, public CustomUIActivityDelegate, public ShareManagerDelegate {
public:
    // Index paths in the order the sheet reported them.
    std::vector<ui::IndexPath> pressed;
    // Made along with the screen, so buttonDidClick can send through it; the fixture makes the
    // screen its delegate before the sheet opens, which is how a result reaches the alerts below.
    std::shared_ptr<ShareManager> shareManager = std::make_shared<ShareManager>();
    // Kept so TearDown can clear its delegate and the tests can read its views.
    std::shared_ptr<CustomUIActivity> sheet;

    // Builds the sheet over the navigation controller's view with a single row holding every
    // button from shareArray, and makes this screen the delegate that hears its taps. The screen
    // must already be shown in a navigation controller, as the fixture's openSheet makes sure.
    void openSheet() {
        sheet = CustomUIActivity::init(navigationController()->view(), "分享");
        // shared_from_this needs the screen to be owned by a shared_ptr, which the fixture's
        // make_shared gives.
        sheet->setDelegate(std::dynamic_pointer_cast<CustomUIActivityDelegate>(shared_from_this()));
        std::vector<std::shared_ptr<ui::Button>> row;
        for (auto& button : shareArray()) row.push_back(button);
        // One group only, so every button reports section 0 and its place in shareArray as its
        // row: friends 0, Moments 1.
        sheet->viewsetup({row});
        sheet->show();
    }
    void buttonDidClick(const ui::IndexPath& indexPath) override {
        pressed.push_back(indexPath);
        // Row 0 sends to scene 0 with a title and a description; row 1 sends to scene 1 with an
        // empty description, which the third test reads back. Neither sends a thumbnail.
        if (indexPath.row == 0) shareManager->sendWXPage(0, "http://127.0.0.1:9/v/1", nullptr, "片名", "好片推荐");
        if (indexPath.row == 1) shareManager->sendWXPage(1, "http://127.0.0.1:9/v/1", nullptr, "朋友圈的话", "");
    }
    // The result reaches the screen only as a call from its share manager, and each one puts up an
    // alert titled with the outcome.
    void shareDidSuccess() override { showWaring("分享成功", "", "好"); }
    void shareDidError() override { showWaring("分享失败", "", "好"); }
};

class ShareTest : public ScreenFixture {
protected:
    std::shared_ptr<SharingScreen> screen = std::make_shared<SharingScreen>();
    // A sheet still open holds its screen, which holds the sheet: the screen lets go of it as it
    // goes, as the detail screen does.
    void TearDown() override {
        // Clearing the sheet's delegate breaks the sheet-screen cycle. The sheet is null in tests
        // that never call the screen's openSheet.
        if (screen->sheet) screen->sheet->setDelegate(nullptr);
        ScreenFixture::TearDown();
    }
    // The screen is shown first because its sheet is built on its navigation controller's view.
    // The manager's delegate is set before any tap can send, and advancing by kSlideSeconds lets
    // the slide-up finish so that frames are final.
    void openSheet() {
        show(screen);
        screen->shareManager->setDelegate(std::dynamic_pointer_cast<ShareManagerDelegate>(screen->shared_from_this()));
        screen->openSheet();
        advance(CustomUIActivity::kSlideSeconds);
    }
};

// A bare button, for building rows by hand.
std::shared_ptr<ui::Button> button() { return ui::Button::make(); }

}  // namespace

TEST_F(ShareTest, SheetSlidesUpWithItsRowsAndButtonsInPlace) {
    openSheet();
    auto sheet = screen->sheet;
    const ui::Rect screenBounds = window()->bounds();
    // One row of buttons gives 179. Together with 273 for two rows and 85 for none, each row adds
    // 94: 85 + 94 = 179, and 179 + 94 = 273.
    EXPECT_EQ(sheet->panelHeight(), 179);
    // The panel sits flush with the bottom of the window: y = window height − 179, at full width.
    EXPECT_EQ(sheet->view_panel->frame(), ui::Rect(0, screenBounds.height() - 179, screenBounds.width(), 179));
    const auto& buttons = sheet->view_btns->subviews();
    ASSERT_EQ(buttons.size(), 2u);
    // Buttons step 75 across, 65 wide plus a gap of 10, starting at x 10.
    EXPECT_EQ(buttons[0]->frame(), ui::Rect(10, 0, 65, 74));
    EXPECT_EQ(buttons[1]->frame(), ui::Rect(85, 0, 65, 74));
    EXPECT_TRUE(findText("分享"));
    EXPECT_TRUE(findText("取消"));
    savePng("share_sheet");

    // Its button tells the index path and leaves the sheet up; "取消" slides it away.
    tap(findText("微信朋友圈"));
    // Moments is tapped before friends, so pressed holds row 1 before row 0; neither tap closes
    // the sheet.
    tap(findText("微信好友"));
    EXPECT_EQ(screen->pressed, (std::vector<ui::IndexPath>{ui::IndexPath::forRow(1, 0), ui::IndexPath::forRow(0, 0)}));
    EXPECT_TRUE(sheet->superview());
    tap(findText("取消"));
    // Removal waits for the slide-out, so the sheet only leaves its superview after kSlideSeconds.
    advance(CustomUIActivity::kSlideSeconds);
    EXPECT_FALSE(sheet->superview());
}

TEST_F(ShareTest, EmptyRowsAreDroppedAndTheBackdropAloneCloses) {
    show(screen);
    auto a = button(), b = button(), c = button();
    auto sheet = CustomUIActivity::init(screen->navigationController()->view(), "分享");
    // The empty middle row is dropped, so c lands in the second laid-out row.
    sheet->viewsetup({{a, b}, {}, {c}});
    sheet->show();
    advance(CustomUIActivity::kSlideSeconds);
    // Two rows remain after the drop: 85 + 2 × 94 = 273.
    EXPECT_EQ(sheet->panelHeight(), 273);
    // y 94 is one row step below the first row, inside the button area.
    EXPECT_EQ(c->frame(), ui::Rect(10, 94, 65, 74));
    // Row 0 because c is first in its group, and section 1 rather than 2 because the empty group
    // is gone.
    EXPECT_EQ(indexPath(*c), ui::IndexPath::forRow(0, 1));
    // A tap on the panel between the buttons keeps the sheet; the backdrop closes it.
    const ui::Rect panel = sheet->view_panel->frame();
    // A point 10 in from the panel's right edge and 60 down lies on the panel but on no button.
    tapAt({panel.maxX() - 10, panel.y() + 60});
    advance(CustomUIActivity::kSlideSeconds);
    EXPECT_TRUE(sheet->superview());
    // y 40 from the top of the window lies above the panel, on the backdrop.
    tapAt({panel.midX(), 40});
    advance(CustomUIActivity::kSlideSeconds);
    EXPECT_FALSE(sheet->superview());

    // Built on the screen's own view and never shown; it is only read for its height.
    auto empty = CustomUIActivity::init(screen->view(), "分享");
    empty->viewsetup({});
    // With no rows only the fixed part remains: the 85 that each row's 94 is added to.
    EXPECT_EQ(empty->panelHeight(), 85);
}

TEST_F(ShareTest, AShareToMomentsIsAnsweredWithSuccessThroughTheCallbackAddress) {
    // The app delegate is given the screen's manager; opening the callback address through it must
    // end in the screen's success alert.
    auto app = std::make_shared<AppDelegate>();
    app->setShareManager(screen->shareManager);
    openSheet();
    tap(findText("微信朋友圈"));
    // The tap sends through the shared WeChat service, which keeps the messages it was given so
    // they can be read back.
    const auto sent = services::ChatShare::wechat().sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].scene, 1);
    EXPECT_EQ(sent[0].title, "朋友圈的话");
    EXPECT_EQ(sent[0].description, "");
    // A default response; the app answers it with success, as the alert below shows.
    services::ChatResponse ok;
    auto& wechat = services::ChatShare::wechat();
    // applicationOpenURL takes the address as handled. Then idle runs any pending main-loop work
    // before the test looks for the alert.
    EXPECT_TRUE(app->applicationOpenURL(ui::SharedApplication::shared(), wechat.callbackAddress(ok), "com.tencent.xin", {}));
    idle();
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "分享成功");
    savePng("share_success");
}

namespace {
// Writes what the share manager tells: "ok" or "error".
struct Recorder : ShareManagerDelegate {
    // Outcomes in the order the manager reported them.
    std::vector<std::string> got;
    void shareDidSuccess() override { got.push_back("ok"); }
    void shareDidError() override { got.push_back("error"); }
};
}  // namespace

TEST(ShareManager, ResultsMapToSuccessOrFailureByAppAndKind) {
    struct Case {
        std::string app;
        services::ChatResponse::Kind kind;
        int code;
        std::vector<std::string> expected;
    };
    using K = services::ChatResponse::Kind;
    // WeChat counts only a SendMessage with code 0 as success, reports other codes as errors, and
    // says nothing for other kinds. Weibo reports success for codes 0 and 3, an error for −1, and
    // an error for other kinds.
    for (const Case& c : std::vector<Case>{{"wechat", K::SendMessage, 0, {"ok"}},
                                           {"wechat", K::SendMessage, -2, {"error"}},
                                           {"wechat", K::Other, 0, {}},
                                           {"weibo", K::SendMessage, 0, {"ok"}},
                                           {"weibo", K::SendMessage, 3, {"ok"}},
                                           {"weibo", K::SendMessage, -1, {"error"}},
                                           {"weibo", K::Other, 0, {"error"}}}) {
        auto recorder = std::make_shared<Recorder>();
        ShareManager manager;
        manager.setDelegate(recorder);
        services::ChatResponse response;
        response.kind = c.kind;
        response.errCode = c.code;
        // Both fields get the case's code, so each case holds whichever field the app's branch
        // reads.
        response.statusCode = c.code;
        manager.onChatResponse(c.app, response);
        EXPECT_EQ(recorder->got, c.expected) << c.app << " " << c.code;
    }
}

// What comes back through the callback address is outside input: only a readable code of success
// counts as one.
TEST(ShareManager, ACallbackWithoutAReadableCodeIsAFailure) {
    struct Case {
        std::string app;
        std::string query;
        std::string expected;
    };
    // Only a plain decimal number in range is read as a code. An empty value, a word, hex,
    // trailing letters, an out-of-range number or a blank all give "error", as does a missing
    // code.
    for (const Case& c : std::vector<Case>{{"wechat", "kind=send&code=0", "ok"},
                                           {"wechat", "kind=send", "error"},
                                           {"wechat", "kind=send&code=", "error"},
                                           {"wechat", "kind=send&code=ok", "error"},
                                           {"wechat", "kind=send&code=0x0", "error"},
                                           {"wechat", "kind=send&code=0abc", "error"},
                                           {"wechat", "kind=send&code=99999999999", "error"},
                                           {"weibo", "kind=send&code=2", "ok"},
                                           {"weibo", "kind=send", "error"},
                                           {"weibo", "kind=send&code=%20", "error"}}) {
        auto recorder = std::make_shared<Recorder>();
        auto manager = std::make_shared<ShareManager>();
        manager->setDelegate(recorder);
        auto& chat = c.app == "weibo" ? services::ChatShare::weibo() : services::ChatShare::wechat();
        // handleOpenURL takes every one of these addresses, even those that end in failure. The
        // manager goes in as a raw pointer, so it must outlive the call.
        EXPECT_TRUE(chat.handleOpenURL("app1234://" + c.app + "/result?" + c.query, manager.get()));
        EXPECT_EQ(recorder->got, std::vector<std::string>{c.expected}) << c.app << " " << c.query;
    }
}

TEST(ShareManager, SmallThumbnailTravelsAsJpeg) {
    ui::Application::ensure();
    auto& wechat = services::ChatShare::wechat();
    // Cleared before and after, so the sent count is this test's alone and later tests on the
    // shared service start empty.
    wechat.reset();
    ShareManager manager;
    auto small = ui::Image::named("ad_cancel");
    ASSERT_TRUE(small);
    manager.sendWXPage(0, "http://127.0.0.1:9/v", small, "t", "d");
    ASSERT_EQ(wechat.sentMessages().size(), 1u);
    // The image travels as JPEG bytes, and never more than kMaxThumbBytes of them.
    EXPECT_FALSE(wechat.sentMessages()[0].thumbnailJpeg.empty());
    EXPECT_LE(wechat.sentMessages()[0].thumbnailJpeg.size(), ShareManager::kMaxThumbBytes);
    wechat.reset();
}
