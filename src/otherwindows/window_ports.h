#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "screen/screen_info.h"
#include "text/text_line.h"

namespace zendrik {

// One window as the desktop lists it.
struct ListedWindow {
    std::uint32_t windowID = 0;
    std::int64_t pid = -1;    // the owning process; -1 when it is not known
    std::string appName;      // the owning application's name; empty when the desktop gives none
    std::string title;        // empty when the window has none
    std::string windowClass;  // the kind of application (on X11 the class of WM_CLASS); may be empty
    Rect bounds;              // the whole window with its decorations, top-left global coordinates
    Rect frame;               // its content, what a picture of it shows, top-left global coordinates
    // 0 for ordinary application windows, above 0 for panels, docks, menus, windows kept above the
    // others; below 0 for the desktop and windows kept below the others.
    int layer = 0;
    double alpha = 1;
    // False for windows the user cannot see at all: minimised, or on another desktop.
    bool onScreen = true;
};

// A picture of one window's content at its own pixel size.
struct WindowPicture {
    ImagePtr image;
    Rect frame;             // where the window was when the picture was taken, top-left global
    double pixelScale = 0;  // pixels per point of the window's display; 0 or less: unknown
};

// The window list and one window's picture. Calls block and may come from any thread, several at
// a time.
class WindowListPort {
  public:
    virtual ~WindowListPort() = default;
    // Every window the desktop manages, on screen or not, and the unmanaged windows on screen,
    // front to back; nothing when the desktop cannot be asked.
    virtual std::optional<std::vector<ListedWindow>> windows() = 0;
    // The window's content, whatever covers it; nothing when it has no picture (minimised, on
    // another desktop, gone) or changed while the picture was taken.
    virtual std::optional<WindowPicture> picture(std::uint32_t windowID) = 0;
    // This process, whose windows (the bar, the overlays) never count.
    virtual std::int64_t ownProcessID() const = 0;
    // Whether the windows' rectangles count in pixels of the X root window (a display's offset from
    // its corner scaled by its scale), else in the desktop's layout coordinates (logical pixels).
    virtual bool countsInRootPixels() const { return true; }
    // Brings the window to the front and gives it the focus, switching to its desktop and restoring
    // it when it is minimised; false when the desktop could not be asked.
    virtual bool activate(std::uint32_t windowID) = 0;
};

// Reading text out of a window: recognition of its picture and its accessibility tree. Calls block
// and come from the inventories' reading threads, several at a time.
class WindowTextPort {
  public:
    virtual ~WindowTextPort() = default;
    // The detailed recognition pass over `rows` bands of the picture, through the recognition pool.
    virtual std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                                       int rows) = 0;
    // All text of one window of `pid` (found by title, else by its top-left frame) as lines,
    // within `budget` seconds and `maxElements` elements.
    virtual std::vector<std::string> allText(std::int64_t pid, const std::string& windowTitle,
                                             const Rect& frame, double budget, int maxElements) = 0;
};

}  // namespace zendrik
