#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes/otherwindows/fake_windows.h"
#include "fakes/session/session_fakes.h"
#include "otherwindows/other_windows.h"
#include "session/search_controller.h"

namespace zendrik::testing {

using namespace zendrik::fakes;

// A recognised or accessibility line whose range boxes split its box evenly by byte offset.
inline TextLinePtr makeLine(const std::string& text, Rect box, int screen = 0,
                            TextLine::Source source = TextLine::Source::ocr) {
    double n = static_cast<double>(std::max<std::size_t>(text.size(), 1));
    RangeBox rb = [box, n](TextPos lo, TextPos hi) -> std::optional<Rect> {
        return Rect(box.x + box.width * lo / n, box.y, box.width * (hi - lo) / n, box.height);
    };
    return TextLine::make(text, box, screen, source, rb);
}

// A line on a display of the rig, centred `fromTop` (fraction of the height) below its top edge.
inline TextLinePtr lineAt(const std::string& text, const Display& d, int screen, double fromTop,
                          double x = 100, double height = 20) {
    double cy = d.frame.maxY() - fromTop * d.frame.height;
    return makeLine(text, Rect(d.frame.x + x, cy - height / 2, 10.0 * text.size(), height), screen);
}

class SessionTest : public ::testing::Test {
  protected:
    SessionRig rig;
    std::unique_ptr<SearchController> c;

    static Display display(double x, double y, double w, double h) {
        return Display{Rect(x, y, w, h), Rect(x, y, w, h - 30), 1, static_cast<std::uint32_t>(x + 1)};
    }

    void SetUp() override {
        rig.displays.list = {display(0, 0, 1000, 1000)};
        rig.displays.pointer = {500, 500};
        makeController();
    }
    void makeController() { c = std::make_unique<SearchController>(rig.ports(), rig.settings); }

    void open() {
        c->activate();
        rig.scheduler.settle();
    }
    void type(const std::string& text) {
        rig.bar.field = text;
        c->textDidChange();
        rig.scheduler.settle();
    }
    FakePanel& panel() { return *rig.views.panels.at(0); }
    FakeOverlay& overlay(std::size_t i) { return *rig.views.overlays.at(i); }
};

// A session whose controller also searches other windows, over a scripted window list and the
// scripted text of each window.
class OtherWindowsSessionTest : public SessionTest {
  protected:
    FakeWindowList list;
    FakeWindowText text;
    OtherWindows windows{&list, &text,
                         [this](std::function<void()> t) { rig.scheduler.postBackground(std::move(t)); },
                         [this] { return rig.scheduler.now(); }};
};

}  // namespace zendrik::testing
