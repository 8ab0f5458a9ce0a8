#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace zendrik {

// Keyboard commands of the search field, by the names of the text system's key bindings.
enum class FieldCommand {
    insertNewline,                     // Return
    insertLineBreak,                   // Enter on some layouts
    insertNewlineIgnoringFieldEditor,  // Enter
    moveToEndOfDocument,               // Cmd-Down (Ctrl-End / Super-Down on Linux, the adapter's choice)
    moveToBeginningOfDocument,         // Cmd-Up
    moveDown,                          // Down
    moveUp,                            // Up
    insertTab,                         // Tab
    insertBacktab,                     // Shift-Tab
    cancelOperation,                   // Escape
    other,                             // anything else: not handled
};

// The modifier keys held with the current key event. `command` is the primary shortcut modifier
// (Ctrl on Linux desktops).
struct KeyModifiers {
    bool command = false;
    bool option = false;  // Alt
    bool shift = false;
};

// Standard editing actions the panel sends to the field that has the keyboard focus.
enum class StandardAction { copy, cut, paste, selectAll, undo, redo };

// What the bar and panel views report to the session controller, always on the main thread. The
// views keep the pointer they were given and must not call it after it was reset to null.
class SessionEvents {
  public:
    virtual ~SessionEvents() = default;
    // The user changed the field's text (typing, pasting, deleting).
    virtual void textDidChange() = 0;
    // A key command of the field; true when the controller handled it (the field then ignores it).
    virtual bool doCommand(FieldCommand command, KeyModifiers modifiers) = 0;
    // A key pressed with the command modifier, before the field sees it. `key` is the key's text
    // ignoring modifiers, lower-cased ("g", "1", ","), or "\r" for Return. True when handled;
    // otherwise the panel does its default handling.
    virtual bool performShortcut(const std::string& key, KeyModifiers modifiers) = 0;
    // The panel lost the keyboard focus (a click outside it, another window raised).
    virtual void panelDidResignKey() = 0;
    // The status button was clicked.
    virtual void statusClicked() = 0;
    // The magnifier button was pressed (opens the options menu).
    virtual void optionsPressed() = 0;
};

// A top-level window whose alpha can be animated.
class FadingWindow {
  public:
    virtual ~FadingWindow() = default;
    // The alpha now on screen (mid-animation included).
    virtual double alpha() const = 0;
    // Animates the alpha to `target` over `seconds` with the ease-out curve, replacing a running
    // alpha animation; `done` (may be empty) runs on the main queue when the animation ends, also
    // when seconds is 0. Called through Motion::fade, which scales the duration.
    virtual void animateAlpha(double target, double seconds, std::function<void()> done) = 0;
};

// Frames of the bar row's parts inside the panel's content view, in points with the origin at the
// content view's bottom-left corner and y up (the adapter flips them for a y-down toolkit).
struct BarFrames {
    Rect icon;
    Rect field;
    Rect status;  // of the visible status view (label or button)
    friend bool operator==(const BarFrames&, const BarFrames&) = default;
};

// The bar row: magnifier button, search field, status label and status button. Created before
// the controller and given to it; placed into the panel by the adapter at the first opening.
class BarView {
  public:
    virtual ~BarView() = default;

    // Where the field and buttons report. Called at the controller's construction, and with null
    // when it is destroyed.
    virtual void setEventTarget(SessionEvents* target) = 0;
    // Called once at construction: the field's placeholder and the status label's tool tip.
    virtual void setPlaceholder(const std::string& text) = 0;
    virtual void setStatusToolTip(const std::string& text) = 0;

    // The field's whole text, untrimmed. Read whenever matches are recomputed.
    virtual std::string text() const = 0;
    // Replaces the field's text without reporting textDidChange. Called by setQuery.
    virtual void setText(const std::string& text) = 0;
    // Gives the field the keyboard focus and selects all its text, so typing replaces the
    // previous query. Called when a session opens.
    virtual void focusAndSelectAll() = 0;

    // Shows `text` in the status label (button hidden), or, when `asButton`, hides the label and
    // shows the button titled `text` (the controller already appended "…"), medium weight, in the
    // accent colour. Called by every refresh.
    virtual void showStatus(const std::string& text, bool asButton) = 0;
    // The fitting size of the status view showStatus made visible. Read by every bar layout.
    virtual Size statusFittingSize() const = 0;
    // The field's fitting height (one line of its 20-point font). Read by every bar layout.
    virtual double fieldFittingHeight() const = 0;
    // Places the parts. Called by every bar layout.
    virtual void setFrames(const BarFrames& frames) = 0;

    // The magnifier's indicator of non-default match options. Called at construction and on
    // every settings change.
    virtual void setOptionsIndicator(bool wordStart, bool caseSensitive) = 0;

    // The footer line of key hints at the bottom of the results area (system font of size 11,
    // tertiary label colour). Its text is set whenever the list selection changes.
    virtual void setFooterText(const std::string& text) = 0;
    // Places the footer, in the coordinates of the results area (points, origin at the area's
    // top-left corner directly below the bar row, y down), or hides it when `frame` is none:
    // the footer shows only while the list has entries. Called by every layout of the area.
    virtual void setFooterFrame(const std::optional<Rect>& frame) = 0;
};

// The floating panel holding the bar (and later the results area). Created by the factory at the
// first opening and kept for the life of the app: borderless, translucent, with shadow, above
// the overlays, on every workspace, not in the task bar or window cycling, alpha 0 at first.
class PanelView : public FadingWindow {
  public:
    // The frame in global points.
    virtual Rect frame() const = 0;
    // Sets the frame in global points, animated over `seconds` (ease-out) when above 0, else at
    // once. Called at every opening (not animated) and when the area under the bar changes.
    virtual void setFrame(const Rect& frame, double seconds) = 0;
    // Where the panel reports key status and shortcuts. Called with the controller when a session
    // opens (the panel then takes mouse events) and with null when it closes (the panel ignores
    // mouse events and its field gives up the focus).
    virtual void setEventTarget(SessionEvents* target) = 0;
    // Orders the panel to the front and gives it the keyboard focus. Called when a session opens
    // and by activate() while one is open.
    virtual void makeKeyAndOrderFront() = 0;
    // Removes the panel from the screen. Called at the end of the closing fade.
    virtual void orderOut() = 0;
    // Sends a standard editing action to the focused field; true when something handled it.
    // Called by Cmd-C, Cmd-X, Cmd-V, Cmd-A, Cmd-Z and Cmd-Shift-Z.
    virtual bool sendStandardAction(StandardAction action) = 0;
};

// The transparent overlay of one display that dims it and draws the match boxes. Ignores the
// mouse, floats above ordinary windows and below the panel, on every workspace; alpha 0 at first.
class OverlayWindow : public FadingWindow {
  public:
    // The display frame it was made for (global points); fixed.
    virtual Rect screenFrame() const = 0;
    // Draws ordinary and current-match boxes (global points, y up). Empty lists fade the drawing
    // out without dimming; `pop` replays the current box's pop animation. Called by every refresh
    // and, with empty lists, when the display scrolls.
    virtual void show(const std::vector<Rect>& boxes, const std::vector<Rect>& current, bool pop) = 0;
    // Orders the window to the front whichever application is active. Called when a session opens.
    virtual void orderFront() = 0;
    // Removes it from the screen. Called at the end of the closing fade and for unused spares.
    virtual void orderOut() = 0;
};

// Makes the session's windows.
class ViewFactory {
  public:
    virtual ~ViewFactory() = default;
    // The panel, 540 × 52 points, holding the bar view given to the controller. Called once, at
    // the first opening.
    virtual std::unique_ptr<PanelView> makePanel() = 0;
    // An overlay covering the display frame (global points). Called when a session opens and no
    // spare overlay has exactly this frame.
    virtual std::unique_ptr<OverlayWindow> makeOverlay(const Rect& screenFrame) = 0;
};

}  // namespace zendrik
