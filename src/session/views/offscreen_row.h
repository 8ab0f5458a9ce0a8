#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "results/list_layout.h"
#include "text/matcher.h"

class QPainter;

namespace zendrik::views {

// One row of the results list in one of its three shapes: an ordinary result (icon, title with
// the query emphasised, badge, snippet), a single-line recent search, or a "Show %d more" entry.
// Rows are drawn by the list document that holds them, which passes the pointer's events on; a
// row never changes its texts, only whether it is selected, hovered or pressed.
class OffscreenRow {
  public:
    struct Texts {
        std::string title, badge, snippet;
        std::string query;  // emphasised in the title and snippet
        bool recognised = false;
        MatchOptions options;
        bool truncateMiddle = true;
    };
    // `frame` is in the document (y down); `icon` may be null.
    OffscreenRow(RowShape shape, QRectF frame, Texts texts, QPixmap icon);

    RowShape shape() const { return shape_; }
    const QRectF& frame() const { return frame_; }
    const std::string& title() const { return texts_.title; }

    bool isSelected() const { return selected_; }
    bool hovering() const { return hovering_; }
    bool pressed() const { return pressed_; }
    // Each returns whether the row must be drawn again.
    bool setSelected(bool on);
    bool setHovering(bool on);
    bool setPressed(bool on);

    // Draws the row at its frame.
    void paint(QPainter& p, const QPalette& palette) const;

    // One run of text in the normal or the emphasised style.
    struct Run {
        QString text;
        bool emphasised = false;
    };
    // Draws runs on one line in `box`, shortening them with "…" at the end or in the middle when
    // they do not fit. The emphasised style is `bold`.
    static void drawRuns(QPainter& p, const QRectF& box, const std::vector<Run>& runs, const QFont& normal,
                         const QFont& bold, const QColor& color, bool middle);

    // Forgets the texts shaped so far, so that the next drawing shapes every text as a new query's
    // first drawing does (for the benchmarks).
    static void forgetShapedTexts();

  private:
    std::vector<Run> runsOf(const std::string& text) const;

    RowShape shape_;
    QRectF frame_;
    Texts texts_;
    QPixmap icon_;
    bool selected_ = false, hovering_ = false, pressed_ = false;
    // Made at the first drawing: only rows that come into view pay for the emphasis.
    mutable bool prepared_ = false;
    mutable std::vector<Run> titleRuns_, snippetRuns_;
};

// The fonts of the list: sizes in pixels of the system font.
QFont listFont(double pixelSize, QFont::Weight weight = QFont::Normal);

}  // namespace zendrik::views
