#pragma once

#include <QColor>
#include <QEasingCurve>
#include <cstdint>
#include <functional>
#include <optional>

class QRect;
class QWidget;

namespace zendrik {
struct StyleColor;
}

namespace zendrik::views {

// What the views need to know about the desktop they draw on. The functions are read at every use,
// so a change of the desktop's settings applies to the next drawing.
struct ViewEnvironment {
    std::function<bool()> reduceMotion = [] { return false; };
    // Whether a compositing manager runs: without one, translucent windows come out black, so the
    // overlays draw outlines only through a window shape.
    std::function<bool()> compositing = [] { return true; };
    // Height of the primary display in points, to turn global y-up frames into desktop coordinates.
    std::function<double()> primaryHeight = [] { return 0.0; };
    // Gives a window the keyboard focus where the toolkit alone cannot (windows that bypass the
    // window manager). May be empty.
    std::function<void(QWidget*)> giveFocus;
    // Called after an overlay was mapped again while a session runs (a newly mapped window goes on
    // top), so that the bar can be raised above it. May be empty.
    std::function<void()> overlayMapped;
    // The most opacity a fill of the overlays may have (the dim and the match boxes): where the
    // desktop's screen copies always hold the overlays, the capture takes them out again, which
    // stays exact only under faint fills.
    double fillOpacityLimit = 1;
    // Whether the bar's soft shadow may be a window of its own under the bar. Off where the
    // desktop would lay such a window out among the user's (a tiling Wayland compositor), since
    // no client there can place or float it before it shows.
    bool shadowWindow = true;
    // The digit that the key with this native scan code carries on another level of the keyboard
    // map, so that Ctrl with a key of the digit row chooses as Ctrl and its digit do on layouts
    // whose digits need Shift. May be empty.
    std::function<std::optional<int>(std::uint32_t nativeScanCode)> digitOnKey;
    // Called when the bar panel is given a new frame (the desktop's top-left coordinates, before
    // any animation), so that what depends on where it is can follow. May be empty.
    std::function<void(QWidget* panel, const QRect& frame)> panelPlaced;
};

// Durations of the app's animations, in seconds.
namespace MotionValues {
inline constexpr double fadeIn = 0.15;
inline constexpr double fadeOut = 0.12;
inline constexpr double popScaleFrom = 1.35;
inline constexpr double popFadeFrom = 0.3;
inline constexpr double popFadeDuration = 0.25;
inline constexpr double springDuration = 0.35;  // perceptual duration of the pop spring
inline constexpr double springBounce = 0.3;
}  // namespace MotionValues

// The ease-out timing curve of every animation: cubic Bézier (0.2, 0.8), (0.2, 1.0).
const QEasingCurve& easeOut();

// The pop spring's displacement from its end value (1 at t = 0, settling to 0), and the time it
// needs to settle within 0.1 % of the start.
double springDisplacement(double seconds);
double springSettlingDuration();

// Colours and line widths of match highlights.
struct HighlightStyle {
    QColor dim;
    QColor matchFill;
    QColor matchStroke;
    double matchLine;
    QColor currentFill;
    QColor currentStroke;
    double currentLine;
};
HighlightStyle highlightStyle();
QColor toQColor(const StyleColor& color);

}  // namespace zendrik::views
