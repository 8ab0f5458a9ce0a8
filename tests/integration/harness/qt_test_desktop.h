#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "harness/test_desktop.h"

namespace zendrik::testing {

// The test's own Qt application (`App`: QGuiApplication or QApplication) on a private desktop of
// its own: openbox without a compositing manager or an accessibility bus. Made once for a test
// suite, in SetUpTestSuite; the application goes before its desktop.
template <class App>
class QtTestDesktop {
  public:
    explicit QtTestDesktop(std::string name)
        : desk_({.compositor = TestDesktop::Compositor::none, .accessibility = false}),
          name_(std::move(name)) {
        desk_.exportEnvironment();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        argv_[0] = name_.data();
        app_ = std::make_unique<App>(argc_, argv_);
    }
    QtTestDesktop(const QtTestDesktop&) = delete;
    QtTestDesktop& operator=(const QtTestDesktop&) = delete;

    TestDesktop& desk() { return desk_; }

  private:
    TestDesktop desk_;
    std::string name_;
    int argc_ = 1;  // Qt keeps a reference to it
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<App> app_;
};

}  // namespace zendrik::testing
