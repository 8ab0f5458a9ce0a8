/*
 * Checks screen capture, the display list and change watching against an X11 desktop that
 * TestDesktop sets up, with xterms as content. A desktop test exports the environment, creates Qt,
 * reads the screens through it and then captures them through the X11 port. Drawing is
 * asynchronous, so helpers capture repeatedly until a condition holds or 30 seconds pass, and
 * assertions then compare pixels with a reference capture. One test does without a desktop and
 * expects errors as return values.
 */
#include "platform/x11/x11_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/loop_scheduler.h"
#include "harness/test_desktop.h"
#include "platform/x11/qt_display_list.h"
#include "platform/x11/qt_image.h"
#include "platform/x11/x11_frame_source.h"
#include "screen/capturer.h"
#include "screen/change_watcher.h"
#include "screen/display_list.h"

namespace zendrik {
namespace {

using testing::TestDesktop;
using namespace std::chrono_literals;

// Windows of this process, drawn by the test itself: what Zendrik's overlay and bar are to the
// capture (same process id).
class OwnWindows {
  public:
    explicit OwnWindows(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = s->root;
        // A full-screen translucent window in a 32-bit visual (the overlay) ...
        xcb_visualid_t argb = 0;
        for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != 32) continue;
            auto v = xcb_depth_visuals_iterator(d.data);
            if (v.rem) argb = v.data->visual_id;
        }
        xcb_colormap_t cmap = xcb_generate_id(c_);
        // A window whose visual differs from its parent's needs a colormap made for that visual
        // and an explicit border pixel; with the inherited defaults the server refuses it with
        // BadMatch.
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, cmap, root_, argb);
        overlay_ = xcb_generate_id(c_);
        // xcb reads these values in the order of the mask bits, lowest first, so a new attribute
        // has to go in at its bit's place. In the pixel, alpha is 0x80 and red, already multiplied
        // by alpha, is 0x40: 64 of 128 is red at half strength.
        uint32_t ov[] = {0x80400000u, 0, 1,
                         cmap};  // back pixel (premultiplied half red), border, override, colormap
        xcb_create_window(
            c_, 32, overlay_, root_, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argb,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, ov);
        // ... and a bar-sized opaque one above it.
        bar_ = xcb_generate_id(c_);
        uint32_t bv[] = {0x00e0e0e0u, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, bar_, root_, 660, 80, 600, 52, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, bv);
        xcb_flush(c_);
    }
    ~OwnWindows() { xcb_disconnect(c_); }
    void show(bool on) {
        for (xcb_window_t w : {overlay_, bar_}) {
            if (on)
                xcb_map_window(c_, w);
            else
                xcb_unmap_window(c_, w);
        }
        // A round trip: the server handles requests in order, so once the focus reply is here, the
        // map or unmap requests are done. A compositor may still paint later, which is why the
        // test polls captures after show(). The caller owns the malloc'ed reply.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_, overlay_, bar_;
};

// Returns null after a failed capture, with a non-fatal failure recorded, so a caller has to
// assert the pointer before using it. The final `true` leaves this process's windows out.
ImagePtr captureOrFail(Capturer& capturer, const ScreenInfo& screen) {
    auto r = capturer.capture(screen, false, true);
    EXPECT_TRUE(r) << (r ? "" : r.error().description);
    return r ? r.value() : nullptr;
}

// Gives -1 for images of unequal size, which passes neither the == 0 nor the > n checks of the
// callers. A pixel differs when any of its four bytes does, the fourth included.
int differingPixels(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(a.row(y) + 4 * x, b.row(y) + 4 * x, 4) != 0) ++n;
    return n;
}

// A capture once the screen has come to rest: two captures 200 ms apart alike (windows just
// started are still drawing, a compositor paints a moment after a change; seconds on a loaded
// machine). Null when the screen never rests within 30 s.
ImagePtr settledCapture(Capturer& capturer, const ScreenInfo& screen, bool excludingSelf = true) {
    ImagePtr last;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        auto r = capturer.capture(screen, false, excludingSelf);
        if (!r) return nullptr;
        ImagePtr now = r.value();
        // The first round has nothing to compare with, so a result takes at least two captures.
        if (last && differingPixels(*last, *now) == 0) return now;
        last = now;
        std::this_thread::sleep_for(200ms);
    }
    return nullptr;
}

// Whether `ok` holds for a capture (our own windows included or not) within 30 s.
bool captureShows(Capturer& capturer, const ScreenInfo& screen, bool excludingSelf,
                  const std::function<bool(const Image&)>& ok) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        auto r = capturer.capture(screen, false, excludingSelf);
        // A failed capture counts as "not yet", whereas settledCapture gives up on one. `ok` runs
        // once for each successful capture and may keep state between calls, as the ticking test
        // does with its reference image.
        if (r && ok(*r.value())) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// With ZENDRIK_DUMP set, writes the raw BGRA bytes (convert -size WxH -depth 8 bgra:FILE out.png).
void dump(const Image& img, const char* name) {
    if (!getenv("ZENDRIK_DUMP")) return;
    FILE* f = fopen(name, "wb");
    for (int y = 0; y < img.height; ++y) fwrite(img.row(y), 1, 4 * img.width, f);
    fclose(f);
}

// Red pixels inside a window's area (the window manager's title bars show red icons elsewhere).
int redPixels(const Image& img, const testing::WindowGeometry& g) {
    int n = 0;
    // Clamps the window to the image, so a window partly off the screen reads no pixels outside
    // it. Window coordinates serve directly as pixel positions, which holds for a screen at 0,0
    // captured at one pixel per unit.
    for (int y = std::max(0, g.y); y < std::min(img.height, g.y + g.height); ++y)
        for (int x = std::max(0, g.x); x < std::min(img.width, g.x + g.width); ++x) {
            const uint8_t* p = img.row(y) + 4 * x;
            // Bytes are blue, green, red: 0,0,255 counts, while a dark 0,0,128 or a pale
            // 128,128,255 does not.
            if (p[2] > 180 && p[1] < 80 && p[0] < 80) ++n;
        }
    return n;
}

// The displays as Zendrik sees them: from Qt, then the capture's monitor identifiers.
std::vector<ScreenInfo> searchedScreens() {
    x11::QtDisplayList list;
    std::vector<ScreenInfo> out;
    for (const auto& s : Displays::ordered(list)) out.push_back(ScreenInfo::of(int(out.size()), s));
    return out;
}

// QGuiApplication keeps references to argc and argv, so they have to live as long as it does;
// declared before `app`, they are destroyed after it. Create this after exportEnvironment(), since
// Qt picks its display from the environment when it starts.
struct Qt {
    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QGuiApplication> app;
    Qt() { app = std::make_unique<QGuiApplication>(argc, argv); }
};

class CaptureOnDesktop : public ::testing::TestWithParam<TestDesktop::Compositor> {};

// `before` is the reference: the captures made with our windows up and after they are gone both
// have to equal it pixel for pixel. That needs a desktop where nothing else changes, hence xterms
// that show fixed files.
TEST_P(CaptureOnDesktop, OwnWindowsNeverShowAndCoveredTextIsAbsent) {
    TestDesktop desk({.compositor = GetParam(), .accessibility = false});
    desk.exportEnvironment();
    Qt qt;
    auto screens = searchedScreens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(screens[1].frame, (Rect{1920, 0, 1920, 1080}));
    EXPECT_NE(screens[0].displayID, 0u);

    x11::X11Capture port(desk.display());
    Capturer capturer(&port);
    auto text = desk.writeFile("plain.txt", "The quick brown fox jumps over the lazy dog\n");
    desk.startXterm({.file = text, .x = 400, .y = 300, .title = "plain"});
    auto secret = desk.writeFile("secret.txt", "COVERED COVERED COVERED\n");
    auto hidden = desk.startXterm({.file = secret,
                                   .x = 900,
                                   .y = 500,
                                   .columns = 30,
                                   .rows = 5,
                                   .title = "secret",
                                   .foreground = "red"});
    auto area = desk.geometry(hidden.window);
    // The red text shows while nothing covers it ...
    EXPECT_TRUE(captureShows(capturer, screens[0], true, [&](const Image& open) {
        return redPixels(open, area) > 50;
    })) << "the red text never showed";
    // ... and nowhere once a window covers it.
    desk.startXterm({.file = text, .x = 850, .y = 450, .columns = 60, .rows = 12, .title = "cover"});

    // The cover starts 50 pixels left of and above the secret window and is larger, 60 by 12
    // characters against 30 by 5. Red was seen before, so a count of 0 now comes from the covering
    // and not from text that was never drawn.
    ImagePtr before = settledCapture(capturer, screens[0]);
    ASSERT_TRUE(before) << "the screen never came to rest";
    dump(*before, "/tmp/cap-before.raw");
    EXPECT_EQ(redPixels(*before, area), 0);
    EXPECT_EQ(before->width, 1920);
    EXPECT_EQ(before->height, 1080);
    QImage view = x11::toQImage(before);
    ASSERT_EQ(view.size(), QSize(1920, 1080));
    const uint8_t* px = before->row(500) + 4 * 700;
    EXPECT_EQ(view.pixel(700, 500), qRgb(px[2], px[1], px[0]));

    // Our windows on screen (a capture that does not leave them out shows them: the test sees
    // what it hides), and the captures leave them out.
    OwnWindows own(desk.display());
    own.show(true);
    // 1,920,000 of the 2,073,600 pixels have to differ. The bar covers only 31,200, so the overlay
    // itself has to be visible.
    ASSERT_TRUE(captureShows(capturer, screens[0], false, [&](const Image& with) {
        return differingPixels(*before, with) > 1920 * 1000;
    })) << "our windows never showed";
    ImagePtr shown = captureOrFail(capturer, screens[0]);
    own.show(false);
    // Waits with a capture that includes our windows until they are gone, so that `after` is not
    // taken halfway through their removal.
    ASSERT_TRUE(captureShows(capturer, screens[0], false, [&](const Image& with) {
        return differingPixels(*before, with) == 0;
    })) << "our windows never went";
    ImagePtr after = captureOrFail(capturer, screens[0]);
    ASSERT_TRUE(shown && after);
    EXPECT_EQ(differingPixels(*before, *shown), 0) << "our own windows must not be in the capture";
    EXPECT_EQ(differingPixels(*before, *after), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, CaptureOnDesktop,
                         ::testing::Values(TestDesktop::Compositor::picom, TestDesktop::Compositor::none),
                         [](const auto& info) {
                             return info.param == TestDesktop::Compositor::none ? "none" : "picom";
                         });

TEST(CaptureOnDesktopLayout, StackedMonitorsAreOrderedHigherFirst) {
    TestDesktop desk({.layout = TestDesktop::Layout::stacked,
                      .compositor = TestDesktop::Compositor::none,
                      .accessibility = false});
    desk.exportEnvironment();
    Qt qt;
    auto screens = searchedScreens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1920, 1080}));
    // Frames have y pointing up from the bottom of the primary display, which spans 0 to 1080; the
    // display below it spans -1080 to 0. Counted down from the top, the lower one ends at 2160,
    // and 1080 - 2160 = -1080.
    EXPECT_EQ(screens[1].frame, (Rect{0, -1080, 1920, 1080}));
    x11::QtDisplayList list;
    EXPECT_EQ(Displays::primaryHeight(list), 1080);

    x11::X11Capture port(desk.display());
    Capturer capturer(&port);
    auto bottom = capturer.capture(screens[1]);
    ASSERT_TRUE(bottom) << bottom.error().description;
    EXPECT_EQ(bottom.value()->height, 1080);
    // A display the desktop does not have.
    auto gone = capturer.capture(ScreenInfo{0, Rect{0, 0, 100, 100}, 1, 12345});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, Capturer::Failure::displayNotFound);
}

TEST(CaptureWithoutDisplay, FailsWithADescription) {
    // Constructing the port for an unreachable display still succeeds; the error comes back from
    // the calls that need the connection, here on the port, the capturer and the frame source.
    x11::X11Capture port(":999999");
    auto content = port.shareableContent();
    ASSERT_FALSE(content);
    EXPECT_NE(content.error().description.find("cannot connect"), std::string::npos)
        << content.error().description;
    Capturer capturer(&port);
    EXPECT_FALSE(capturer.capture(ScreenInfo{0, Rect{0, 0, 10, 10}, 1, 1}));
    x11::X11FrameSource frames(":999999");
    EXPECT_FALSE(frames.startStream({}, StreamConfiguration{64, 64}, {}));
}

// Counts the frames of the real source.
struct CountingFrames final : FrameSourcePort {
    explicit CountingFrames(FrameSourcePort& inner) : inner(inner) {}
    FrameSourcePort& inner;
    // Atomic, so that frames may be counted on a different thread from the one that reads the
    // total. The total runs on over successive streams.
    std::atomic<int> frames{0};
    CaptureExpected<std::unique_ptr<FrameStream>> startStream(const ContentFilter& f,
                                                              const StreamConfiguration& c,
                                                              Handlers h) override {
        // Takes the original handler out before replacing it; the new one counts, then forwards.
        // It holds `this`, so this object has to outlive the streams it starts.
        auto onFrame = std::move(h.onFrame);
        h.onFrame = [this, onFrame](const StreamFrame& frame) {
            ++frames;
            onFrame(frame);
        };
        return inner.startStream(f, c, std::move(h));
    }
};

// Runs the main queue for a while and returns the reports of the watcher.
std::vector<Rect> watch(screen::ChangeWatcher& watcher, LoopScheduler& loop, std::vector<Rect>& reports,
                        std::chrono::milliseconds duration) {
    watcher.start();
    // Queued before run(), which blocks until the quit arrives.
    loop.postMainAfter(std::chrono::duration<double>(duration), [&] { loop.quit(); });
    loop.run();
    watcher.stop();
    return reports;
}

TEST(ChangeWatcherOnDesktop, ReportsAChangingXtermAndNothingOnAStaticScreen) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::picom, .accessibility = false});
    desk.exportEnvironment();
    Qt qt;
    auto screens = searchedScreens();
    ASSERT_EQ(screens.size(), 2u);
    x11::X11Capture port(desk.display());
    Capturer capturer(&port);
    x11::X11FrameSource source(desk.display());
    CountingFrames frames(source);
    LoopScheduler loop(1);

    auto text = desk.writeFile("static.txt", "nothing moves here\n");
    desk.startXterm({.file = text, .x = 100, .y = 100, .title = "static"});
    ASSERT_TRUE(settledCapture(capturer, screens[0])) << "the xterm never finished drawing";

    {
        // The block ends this watcher before the next one is made. `reports` is declared first so
        // that it outlives the watcher whose callback fills it.
        std::vector<Rect> reports;
        screen::ChangeWatcher watcher(screens[0], [&](int, Rect r) { reports.push_back(r); },
                                      {&capturer, &frames, &loop});
        watch(watcher, loop, reports, 5s);
        EXPECT_TRUE(reports.empty()) << reports.size() << " reports on a static screen";
        EXPECT_LE(frames.frames, 2) << "a static screen produces no frames";
    }

    // A clock that redraws a terminal in the right half of the first monitor.
    desk.startXterm({.command = {"sh", "-c", "while :; do date +%T.%N; sleep 0.1; done"},
                     .x = 1200,
                     .y = 600,
                     .columns = 40,
                     .rows = 10,
                     .title = "ticking"});
    // Until it ticks: a capture differs from the one a quarter of a second before.
    ImagePtr tick = captureOrFail(capturer, screens[0]);
    ASSERT_TRUE(tick);
    // Compares with the capture of the previous try and then moves the reference on. With this
    // pause and the 100 ms in captureShows, tries lie at least 350 ms apart, while the clock
    // prints about every 100 ms.
    ASSERT_TRUE(captureShows(capturer, screens[0], true, [&](const Image& now) {
        const bool moved = differingPixels(*tick, now) > 0;
        tick = std::make_shared<Image>(now);
        std::this_thread::sleep_for(250ms);
        return moved;
    })) << "the clock never ticked";
    std::vector<Rect> reports;
    // Negative until the first report, so only that one sets the time. `started` is taken before
    // the watcher exists, so the one-second limit below includes its start-up.
    double firstAt = -1;
    double started = loop.now();
    screen::ChangeWatcher watcher(screens[0],
                                  [&](int index, Rect r) {
                                      EXPECT_EQ(index, 0);
                                      if (firstAt < 0) firstAt = loop.now() - started;
                                      reports.push_back(r);
                                  },
                                  {&capturer, &frames, &loop});
    watch(watcher, loop, reports, 1500ms);
    EXPECT_GE(frames.frames, 3);
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(firstAt, 1.0);
    for (const Rect& r : reports) {
        // Reports are fractions of the screen. The terminal starts at 1200 of 1920, or 0.625; the
        // limit 0.55 is pixel 1056 and leaves 144 pixels of slack. The small excess over 1 allows
        // for rounding.
        EXPECT_GE(r.x, 0.55) << "the change is in the right part";
        EXPECT_LE(r.x + r.width, 1.0001);
    }
}

}  // namespace
}  // namespace zendrik
