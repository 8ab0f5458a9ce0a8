#pragma once

#include "base/scheduler.h"
#include "otherwindows/other_windows.h"
#include "preview/preview_view.h"
#include "session/ports/accessibility_text.h"
#include "session/ports/applications.h"
#include "session/ports/browser_tabs.h"
#include "session/ports/change_watcher.h"
#include "session/ports/clipboard.h"
#include "session/ports/display_list.h"
#include "session/ports/input.h"
#include "session/ports/results_view.h"
#include "session/ports/screen_capture.h"
#include "session/ports/system.h"
#include "session/ports/text_recognizer.h"
#include "session/ports/views.h"
#include "session/ports/window_list.h"

namespace zendrik {

// Everything the search controller drives. The referenced objects must outlive the controller.
struct SessionPorts {
    Scheduler& scheduler;
    DisplayList& displays;
    ScreenCapture& capture;
    TextRecognizer& ocr;
    AccessibilityText& ax;
    ChangeWatchers& watchers;
    Input& input;
    Clipboard& clipboard;
    Applications& apps;
    SystemServices& system;
    BarView& bar;
    ViewFactory& views;
    BrowserTabs* browser = nullptr;        // none: browser tabs are never searched
    WindowList* windows = nullptr;         // none: a page scroll cannot measure, copies are not grouped
    OtherWindows* otherWindows = nullptr;  // none: covered windows and other desktops are never searched
    ResultsView* results = nullptr;        // none: the list is built but not drawn
    ListIcons* icons = nullptr;            // none: entries have no icons
    PreviewView* preview = nullptr;        // none: the preview's place stays empty
};

}  // namespace zendrik
