#pragma once
// The real web engine under a screen test's manual main loop; ScreenFixture::runLive waits on it.
//
//   static void SetUpTestSuite() { testing_support::prepareWebEngine(); ScreenFixture::SetUpTestSuite(); }
//
// Header only: the support library is built without Qt.

#include <QCoreApplication>

#include "platform/web/WebEngine.h"

namespace testing_support {

// The engine must be set up before the Qt application exists.
inline void prepareWebEngine() {
    if (!QCoreApplication::instance()) web::WebEngine::prepare();
}

}  // namespace testing_support
