/*
 * Drives the real settings window and its controller against in-memory fakes, checking what a user
 * would see: checkbox states, window geometry, titles and the hotkey button's text. The fixture
 * builds a new window and controller per test, while the suite shares one Qt application. Tests
 * call the controller or send Qt events, then use `until` to run Qt and the fake scheduler in turn
 * until the views catch up. Results that arrive synchronously, such as a checkbox click reaching
 * the store, are checked without waiting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <memory>

#include "fakes/fake_scheduler.h"
#include "harness/qt_test_desktop.h"
#include "settings/settings.h"
#include "settingswindow/settings_window_controller.h"
#include "settingswindow/views/settings_window.h"
#include "settingswindow/views/status_icon.h"

using namespace zendrik;

namespace {

struct Login : LoginItem {
    bool enabled = false;
    bool isEnabled() const override { return enabled; }
    std::optional<std::string> setEnabled(bool on) override {
        enabled = on;
        return std::nullopt;
    }
};
struct System : SystemSettings {
    bool screenCaptureGranted() const override { return true; }
    bool accessibilityGranted() const override { return false; }
    void openScreenRecording() override {}
    void openAccessibility() override {}
};
struct Extension : ExtensionStatus {
    // Starts false so the hint is showing at first; a test flips it to make the hint go away.
    std::atomic<bool> connected{false};
    bool isConnected() override { return connected; }
};
struct HotKeys : HotKeyAvailability {
    // Accepts any combination, so a recording is never turned down for being taken.
    bool isAvailable(std::uint32_t, std::uint32_t) override { return true; }
};

// The settings window's Qt views with the real controller on fakes, under openbox on the private
// desktop.
class SettingsWindowViews : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Qt allows one QApplication at a time and widgets need it to exist, so it is made before
        // the first fixture constructs its window.
        qt_ = new zendrik::testing::QtTestDesktop<QApplication>("settings_window_views_test");
    }
    static void TearDownTestSuite() {
        delete qt_;
        qt_ = nullptr;
    }

    // Declaration order matters from here on: the controller's initializer uses the fakes, the
    // settings and the window, so all of them must be declared before it.
    fakes::FakeScheduler scheduler;
    NotificationCenter center;
    Settings settings{std::make_shared<MemorySettingsStorage>(), center};
    Login login;
    System system;
    Extension extension;
    HotKeys hotKeys;
    std::unique_ptr<views::SettingsWindow> window = [] {
        views::SettingsWindowEnvironment env;
        // Motion stays on, so resizes are animated and the tests have to wait for `animating()` to
        // end before they measure.
        env.reduceMotion = [] { return false; };
        // The key K at scan code 45, as the X11 adapter names it.
        env.identifyKey = [](std::uint32_t scanCode, std::uint32_t) {
            return scanCode == 45 ? views::KeyIdentity{40, "K"} : views::KeyIdentity{};
        };
        return std::make_unique<views::SettingsWindow>(env);
    }();
    std::unique_ptr<SettingsWindowController> controller = [this] {
        auto c = std::make_unique<SettingsWindowController>(
            SettingsWindowPorts{settings, scheduler, *window, login, system, extension, hotKeys});
        // The controller needs the window to be constructed, so the window learns of its
        // controller afterwards, through a raw pointer; the fixture keeps ownership.
        window->setController(c.get());
        return c;
    }();

    // Serves Qt and the fake scheduler until `done` holds.
    bool until(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // The condition is tested before any events are served, so one that already holds returns
        // at once.
        while (!done() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            scheduler.settle();
        }
        // Asks once more, so success in the last round before the timeout counts. A condition with
        // state of its own must therefore still hold when called twice in a row.
        return done();
    }
    void sendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode = 0) {
        // Carries no text and goes straight to the window whatever has the focus; sendEvent
        // returns after handling, so callers can check the result on the next line.
        QKeyEvent e(type, key, modifiers, scanCode, 0, 0);
        QApplication::sendEvent(window.get(), &e);
    }

    static inline zendrik::testing::QtTestDesktop<QApplication>* qt_ = nullptr;
};

TEST_F(SettingsWindowViews, CheckboxesComeFromTheTableAndWriteTheStore) {
    const auto& keys = controller->toggles();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A toggle's position in the controller's table is also its checkbox's tag.
        QCheckBox* box = window->toggleBox(static_cast<int>(i));
        ASSERT_NE(box, nullptr) << keys[i];
        EXPECT_EQ(box->objectName().toStdString(), keys[i]);
        EXPECT_EQ(box->isChecked(), settings.boolValue(keys[i])) << keys[i];
    }
    // One past the last tag gives null rather than a box.
    EXPECT_EQ(window->toggleBox(static_cast<int>(keys.size())), nullptr);
    QCheckBox* other = window->toggleBox(controller->tagOf("searchOtherDesktops"));
    other->click();
    EXPECT_TRUE(settings.searchOtherDesktops());
    // The detail lines start where the checkbox's title does.
    controller->present();
    ASSERT_TRUE(until([&] { return window->isVisible(); }));
    QCheckBox* fuzzy = window->toggleBox(controller->tagOf("autoUpdate"));
    QLabel* detail = fuzzy->parentWidget()->findChild<QLabel*>();
    ASSERT_NE(detail, nullptr);
    const int indent = detail->mapTo(fuzzy->parentWidget(), QPoint(0, 0)).x();
    EXPECT_GE(indent, 14);
    EXPECT_LE(indent, 26);
}

TEST_F(SettingsWindowViews, TheWindowKeepsItsTopEdgeWhenTheExtensionHintHides) {
    controller->present();
    ASSERT_TRUE(
        until([&] { return window->isVisible() && !window->statusIcon(StatusRow::extension)->spinning(); }));
    ASSERT_FALSE(window->extensionHintHidden());
    // Let the window manager place it, then note where it is.
    QRect before;
    // `before` begins as a null rectangle, so this needs two rounds in a row with the same
    // geometry, and a y above 0.
    ASSERT_TRUE(until([&] {
        const QRect g = window->geometry();
        const bool still = g == before && g.y() > 0;
        before = g;
        return still && !window->animating();
    }));
    // Flipped before the controller hears that the window became key, so the connection is already
    // there to be found.
    extension.connected = true;
    controller->windowDidBecomeKey();
    ASSERT_TRUE(until([&] { return window->extensionHintHidden() && !window->animating(); }));
    // The window manager may pass through sizes on the way: wait until the smaller one rests.
    QRect after;
    auto restingSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] {
        const QRect g = window->geometry();
        const auto now = std::chrono::steady_clock::now();
        if (g != after) {
            after = g;
            restingSince = now;
        }
        // Any change restarts the 200 ms: with changes at 0 and 50 ms, the wait ends at 250 ms at
        // the earliest. The height test keeps a rest at the old size from ending it.
        return g.height() < before.height() && now - restingSince >= std::chrono::milliseconds(200);
    }));
    EXPECT_EQ(after.y(), before.y()) << "the top edge moved";
    EXPECT_EQ(after.x(), before.x());
    EXPECT_EQ(after.width(), 460);
    EXPECT_GT(before.height() - after.height(), 10);
    EXPECT_LT(before.height() - after.height(), 60);
    // The Search tab is taller: the window grows downwards, the title follows the tab.
    controller->selectTab("search");
    ASSERT_TRUE(until([&] { return !window->animating(); }));
    EXPECT_EQ(window->geometry().y(), before.y());
    EXPECT_GT(window->geometry().height(), after.height());
    EXPECT_EQ(window->windowTitle().toStdString(), "Search — Zendrik Settings");
    EXPECT_TRUE(window->pane(SettingsTab::search)->isVisible());
    EXPECT_FALSE(window->pane(SettingsTab::general)->isVisible());
    controller->selectTab("general");
}

TEST_F(SettingsWindowViews, RecordingTakesQtKeysInTheStoredForm) {
    controller->present();
    ASSERT_TRUE(until([&] { return window->isVisible(); }));
    window->hotKeyButton()->click();
    ASSERT_TRUE(controller->isRecording());
    EXPECT_TRUE(window->capturingKeys());
    EXPECT_TRUE(window->hotKeyButton()->isChecked());
    // Ctrl, then Shift: the button shows them as they are held.
    sendKey(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(window->hotKeyButton()->text().toStdString(), "Ctrl+…");
    sendKey(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_EQ(window->hotKeyButton()->text().toStdString(), "Ctrl+Shift+…");
    sendKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->hotKeyButton()->text().toStdString(), "Ctrl+…");
    // Super+Alt+K: Super is the stored Control, Alt the stored Option.
    sendKey(QEvent::KeyPress, Qt::Key_K, Qt::MetaModifier | Qt::AltModifier, 45);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(settings.hotKeyCode(), 40u);
    EXPECT_EQ(settings.hotKeyModifiers(), HotKeyModifier::control | HotKeyModifier::option);
    EXPECT_EQ(window->hotKeyButton()->text().toStdString(), "Alt+Super+K");
    EXPECT_FALSE(window->capturingKeys());
    EXPECT_FALSE(window->hotKeyButton()->isChecked());

    // Escape cancels; Ctrl+W during a recording closes the window.
    window->hotKeyButton()->click();
    sendKey(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(controller->isRecording());
    window->hotKeyButton()->click();
    sendKey(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(until([&] { return !window->isVisible(); }));
    // Neither the cancelled recording nor the one ended by closing replaced the stored hotkey.
    EXPECT_EQ(settings.hotKeyLabel(), "Alt+Super+K");
}

}  // namespace
