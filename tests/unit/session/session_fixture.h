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

    // One display showing three lines with "alpha"; a terminal over a covered editor whose picture
    // reads "quokka sighting". Returns the ports with other windows set, for the controller.
    SessionPorts showAlphaOverCoveredEditor() {
        rig.displays.list = {display(0, 0, 1000, 1000)};
        rig.displays.pointer = {500, 500};
        const Display& d = rig.displays.list[0];
        rig.ocr.detailed[0] = {lineAt("alpha one", d, 0, 0.2), lineAt("alpha two", d, 0, 0.4),
                               lineAt("alpha three", d, 0, 0.6)};
        rig.ocr.quick[0] = rig.ocr.detailed[0];
        rig.settings.setSearchCoveredWindows(true);
        rig.settings.setSearchOtherDesktops(false);
        list.list = {listedWindow(1, 20, "Terminal", {0, 0, 1000, 1000}, "shell"),
                     listedWindow(2, 21, "Editor", {100, 100, 600, 400}, "notes.txt")};
        list.pictured[2] = 1;
        text.recognised[2] = {{"quokka sighting", Rect{0.1, 0.8, 0.5, 0.05}}};
        SessionPorts ports = rig.ports();
        ports.otherWindows = &windows;
        return ports;
    }
};

}  // namespace zendrik::testing
