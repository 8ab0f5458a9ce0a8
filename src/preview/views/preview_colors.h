#pragma once

#include <QColor>
#include <QPalette>

namespace zendrik::views {

// The label and separator colours of the preview, from the widget's palette (light or dark).
struct PreviewColors {
    static QColor withAlpha(QColor c, double alpha) {
        c.setAlphaF(static_cast<float>(alpha));
        return c;
    }
    static QColor label(const QPalette& p) { return p.color(QPalette::WindowText); }
    static QColor secondaryLabel(const QPalette& p) { return withAlpha(label(p), 0.55); }
    static QColor tertiaryLabel(const QPalette& p) { return withAlpha(label(p), 0.3); }
    static QColor separator(const QPalette& p) { return withAlpha(label(p), 0.12); }
    static QColor windowBackground(const QPalette& p) { return p.color(QPalette::Window); }
};

}  // namespace zendrik::views
