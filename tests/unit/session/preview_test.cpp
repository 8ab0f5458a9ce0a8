// The preview under the bar as the session drives it: what it shows for the current match and the
// chosen entry, when it is part of the area, Ctrl+L, and what is fetched.
#include "fakes/otherwindows/fake_windows.h"
#include "fakes/preview/fake_preview.h"
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

BrowserTab tab(int id, std::string title, std::string url) {
    BrowserTab t;
    t.tabId = id;
    t.title = std::move(title);
    t.url = std::move(url);
    t.count = 1;
    t.snippet = "the walrus snippet";
    t.socket = "/run/bridge.sock";
    return t;
}

// One display showing three lines with "alpha"; a terminal over a covered editor whose picture
// reads "quokka sighting"; a browser bridge.
class PreviewSession : public OtherWindowsSessionTest {
  protected:
    FakePreviewView view;

    void SetUp() override {
        SessionPorts ports = showAlphaOverCoveredEditor();
        ports.preview = &view;
        c = std::make_unique<SearchController>(ports, rig.settings);
    }
    void key(FieldCommand command) {
        c->doCommand(command, {});
        rig.scheduler.settle();
    }
    // Types and lets the delayed work run (browser tabs, pictures, details).
    void typeAndWait(const std::string& text) {
        type(text);
        wait();
    }
    void wait() {
        rig.scheduler.advance(0.1);
        rig.scheduler.settle();
    }
    const AreaLayout& area() const { return rig.results.content->layout; }
    // Calls that showed something (not clear()).
    std::size_t shows() const {
        return static_cast<std::size_t>(std::count_if(
            view.calls.begin(), view.calls.end(), [](const auto& call) { return call.body.has_value(); }));
    }
};

TEST_F(PreviewSession, TheCurrentMatchOnScreenIsMagnifiedFromTheDisplaysCapture) {
    open();
    type("alpha");
    ASSERT_EQ(c->matchCount(), 3);
    ASSERT_TRUE(area().preview);
    EXPECT_EQ(*area().preview, Rect(16, 11, c->barSize.width - 32, PreviewView::height));
    EXPECT_EQ(panel().rect.height, 52 + area().height);
    const PreviewView::Picture* p = view.picture();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->image, c->lastImages().at(0));
    EXPECT_EQ(p->frame, rig.displays.list[0].frame);
    EXPECT_EQ(p->boxes, c->matches()[0].boxes);
    EXPECT_FALSE(view.last().location);

    // Return steps on: the loupe follows.
    key(FieldCommand::insertNewline);
    ASSERT_NE(view.picture(), nullptr);
    EXPECT_EQ(view.picture()->boxes, c->matches()[1].boxes);
    // So does choosing the third match in the list.
    key(FieldCommand::moveDown);
    key(FieldCommand::moveDown);
    key(FieldCommand::moveDown);
    EXPECT_EQ(c->selectedRow(), 2);
    ASSERT_NE(view.picture(), nullptr);
    EXPECT_EQ(view.picture()->boxes, c->matches()[2].boxes);
    EXPECT_EQ(c->previewSources().previewKey(), "");

    // No match left: the preview goes, and the area with it.
    type("nothing like it");
    EXPECT_FALSE(c->previewShown());
    EXPECT_TRUE(view.cleared());
    EXPECT_EQ(panel().rect.height, 52);
}

TEST_F(PreviewSession, OffOrWithABlankQueryThePreviewIsNotInTheAreaAndNothingIsFetched) {
    struct Case {
        bool on;
        std::string query;
    } cases[] = {{false, "quokka"}, {false, "alpha"}, {true, "   "}, {true, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.query);
        rig.settings.setShowLoupe(k.on);
        rig.browser.result = {{tab(7, "Walrus notes", "https://zoo.example/walrus")}, true};
        rig.browser.detailRequests.clear();
        rig.bar.field.clear();
        open();
        rig.scheduler.advance(1);
        rig.scheduler.settle();
        view.calls.clear();
        const std::size_t pictures = list.pictures.size();  // the inventory's reading
        typeAndWait(k.query);
        rig.scheduler.advance(1);
        rig.scheduler.settle();
        EXPECT_FALSE(c->previewShown());
        EXPECT_FALSE(area().preview);
        EXPECT_EQ(shows(), 0u);
        EXPECT_EQ(list.pictures.size(), pictures);
        EXPECT_TRUE(rig.browser.detailRequests.empty());
        c->hide();
        rig.scheduler.settle();
    }
}

TEST_F(PreviewSession, CtrlLSwitchesThePreviewAtOnceAndAgain) {
    open();
    type("alpha");
    ASSERT_TRUE(c->previewShown());
    const double withPreview = panel().rect.height;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool on = i % 2 == 1;
        // Nothing is settled in between: the key acts at once.
        EXPECT_TRUE(c->performShortcut("l", KeyModifiers{.command = true}));
        EXPECT_EQ(rig.settings.showLoupe(), on);
        EXPECT_EQ(c->previewShown(), on);
        EXPECT_EQ(area().preview.has_value(), on);
        if (on) {
            ASSERT_NE(view.picture(), nullptr);
            EXPECT_EQ(view.picture()->boxes, c->matches()[0].boxes);
            EXPECT_EQ(panel().rect.height, withPreview);
        } else {
            EXPECT_TRUE(view.cleared());
            EXPECT_EQ(panel().rect.height, withPreview - PreviewView::height - 18);
        }
    }
    rig.scheduler.settle();  // the settings' own notice changes nothing more
    EXPECT_TRUE(c->previewShown());
    EXPECT_NE(view.picture(), nullptr);
}

TEST_F(PreviewSession, ACoveredWindowShowsItsTextThenItsFreshPicture) {
    open();
    type("quokka");  // only in the covered editor: it is previewed without a selection
    ASSERT_EQ(c->coveredMatches().size(), 1u);
    ASSERT_TRUE(c->previewShown());
    ASSERT_NE(view.text(), nullptr);
    EXPECT_EQ(view.text()->text, "quokka sighting");
    EXPECT_EQ(view.text()->query, "quokka");
    EXPECT_TRUE(view.text()->recognised);
    EXPECT_EQ(view.locationText(), "Editor – notes.txt · behind Terminal");
    ASSERT_TRUE(view.last().location);
    // The icon is the list's own, asked of the desktop once.
    ASSERT_NE(view.last().location->icon, nullptr);
    EXPECT_EQ(view.last().location->icon, rig.results.content->rows.at(0).icon);
    EXPECT_EQ(std::count(rig.icons.asked.begin(), rig.icons.asked.end(), 21), 1);

    // The picture is taken on the capture queue, never on the main thread.
    const std::size_t pictures = list.pictures.size();
    bool onMain = false;
    list.onPicture = [&] { onMain = onMain || rig.scheduler.isMainThread(); };
    rig.scheduler.advance(0.1);
    EXPECT_EQ(list.pictures.size(), pictures);
    EXPECT_EQ(rig.scheduler.runSerial(Queues::capture), 1);
    EXPECT_FALSE(onMain);
    rig.scheduler.settle();
    ASSERT_EQ(list.pictures.size(), pictures + 1);
    EXPECT_EQ(list.pictures.back(), 2u);
    const PreviewView::Picture* p = view.picture();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FakeWindowList::idOf(*p->image), 2u);
    EXPECT_EQ(p->frame, Rect(0, 0, 600, 400));
    ASSERT_EQ(p->boxes.size(), 1u);
    EXPECT_TRUE(Rect(0, 0, 600, 400).contains(Point{p->boxes[0].midX(), p->boxes[0].midY()}));
    EXPECT_EQ(view.locationText(), "Editor – notes.txt · behind Terminal");

    // The session closes: the preview is forgotten.
    c->hide();
    EXPECT_TRUE(view.cleared());
    EXPECT_TRUE(c->previewSources().windowImages().empty());
}

TEST_F(PreviewSession, MovingThroughTheListQuicklyTakesPicturesOnlyWhereItRests) {
    open();
    type("alpha");
    rig.scheduler.advance(1);
    rig.scheduler.settle();
    type("a");  // the screen's lines and the covered editor ("quokka sighting")
    ASSERT_FALSE(c->coveredMatches().empty());
    std::vector<std::string> titles = rig.results.titles();
    const auto editor = std::find(titles.begin(), titles.end(), "Editor — notes.txt") - titles.begin();
    ASSERT_LT(editor, static_cast<long>(titles.size()));
    const std::size_t pictures = list.pictures.size();
    // Down to the editor's row and on past it before the pause is over.
    while (c->selectedRow().value_or(-1) != editor) key(FieldCommand::moveDown);
    EXPECT_NE(view.text(), nullptr);
    key(FieldCommand::moveUp);  // "Show 3 more": the editor's preview stays
    EXPECT_NE(view.text(), nullptr);
    key(FieldCommand::moveUp);  // a match on screen
    wait();
    EXPECT_EQ(list.pictures.size(), pictures);
    EXPECT_NE(view.picture(), nullptr);  // back on a match on screen
    EXPECT_EQ(c->previewSources().previewKey(), "");
}

TEST_F(PreviewSession, ATabEntryShowsItsSnippetThenTheBrowsersContext) {
    BrowserTab walrus = tab(7, "Walrus notes", "https://zoo.example/walrus");
    walrus.windowNumber = 1;
    walrus.index = 0;
    walrus.tabCount = 2;
    rig.browser.result = {{walrus}, true};
    rig.browser.detailsByTab[7] = BrowserTabDetails{"…the walrus colony moved north…", {0.25}, 1, nullptr};
    open();
    typeAndWait("walrus");  // the tabs come…
    ASSERT_TRUE(c->previewShown());
    ASSERT_NE(view.text(), nullptr);
    EXPECT_EQ(view.text()->text, "the walrus snippet");
    // …and the details of the first one, asked on the browser's queue.
    rig.scheduler.advance(0.1);
    EXPECT_TRUE(rig.browser.detailRequests.empty());
    EXPECT_EQ(rig.scheduler.runSerial(Queues::browserDetails), 1);
    rig.scheduler.settle();
    ASSERT_NE(view.text(), nullptr);
    EXPECT_EQ(view.text()->text, "…the walrus colony moved north…");
    EXPECT_EQ(view.text()->positions, std::vector<double>{0.25});
    EXPECT_FALSE(view.text()->recognised);
    EXPECT_EQ(view.locationText(), "zoo.example · Window 1 · Tab 1 of 2");
    EXPECT_EQ(view.last().location->icon, rig.icons.browser);  // no favicon came
    ASSERT_EQ(rig.browser.detailRequests.size(), 1u);
    EXPECT_EQ(rig.browser.detailRequests[0], (std::pair<int, std::string>{7, "walrus"}));

    // Details that come after the session closed change nothing.
    type("walrus ");
    rig.scheduler.advance(0.09);  // the fetch starts…
    c->hide();                    // …and the session ends before it answers
    rig.scheduler.settle();
    EXPECT_EQ(rig.browser.detailRequests.size(), 2u);
    EXPECT_TRUE(view.cleared());
    EXPECT_TRUE(c->previewSources().tabDetails().empty());
}

TEST_F(PreviewSession, ABrowserSlowToGiveDetailsDoesNotHoldUpTheTabSearch) {
    rig.browser.result = {{tab(7, "Walrus notes", "https://zoo.example/walrus")}, true};
    rig.scheduler.stuck.insert(std::string(Queues::browserDetails));  // the details never come
    open();
    typeAndWait("walrus");
    wait();  // the details are asked…
    EXPECT_TRUE(rig.browser.detailRequests.empty());
    const std::size_t searches = rig.browser.queries.size();
    typeAndWait("walrus colony");  // …and typing on still searches the tabs
    EXPECT_EQ(rig.browser.queries.size(), searches + 1);
    EXPECT_EQ(rig.browser.queries.back(), "walrus colony");
    ASSERT_NE(view.text(), nullptr);
    EXPECT_EQ(view.text()->text, "the walrus snippet");
}

TEST_F(PreviewSession, ASelectedShowMoreEntryLeavesThePreviewAsItWas) {
    const Display& d = rig.displays.list[0];
    for (int i = 0; i < 3; ++i) rig.ocr.detailed[0].push_back(lineAt("alpha extra", d, 0, 0.7 + 0.05 * i));
    open();
    type("alpha");
    ASSERT_EQ(rig.results.titles().back(), "Show 3 more");
    while (c->selectedRow().value_or(-1) != 2) key(FieldCommand::moveDown);
    const std::size_t calls = view.calls.size();
    key(FieldCommand::moveDown);
    ASSERT_EQ(c->selectedRow(), 3);
    EXPECT_EQ(view.calls.size(), calls);
    EXPECT_EQ(view.picture()->boxes, c->matches()[2].boxes);
}

}  // namespace
}  // namespace zendrik::testing
