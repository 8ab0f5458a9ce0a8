#pragma once

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "session/ports/results_view.h"
#include "session/views/offscreen_row.h"
#include "session/views/view_style.h"

namespace zendrik::views {

class SearchBar;

// The scope switch: four segments of equal width, those without results disabled. It never takes
// the keyboard focus from the field.
class ScopeControl : public QWidget {
    Q_OBJECT
  public:
    explicit ScopeControl(QWidget* parent = nullptr);
    void setState(const ScopeControlState& state);
    const ScopeControlState& state() const { return state_; }
    std::function<void(int segment)> onChoose;
    // The segment under a point of the control; -1 outside.
    int segmentAt(QPointF p) const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

  private:
    ScopeControlState state_;
};

// The list's document: section headers and rows, drawn here; the pointer's movements reach the
// rows as hovering and pressing, and a click released inside a row opens it.
class ListDocument : public QWidget {
    Q_OBJECT
  public:
    explicit ListDocument(QWidget* parent = nullptr);
    void setContent(std::vector<SectionHeaderLayout> headers, std::vector<std::pair<int, OffscreenRow>> rows);
    void setSelectedItem(std::optional<int> item);
    // The row of an entry; null when the entry has none.
    const OffscreenRow* rowOf(int item) const;
    std::size_t rowCount() const { return rows_.size(); }
    // While set, what lies under the sticky header is hidden: nothing of the document is drawn in
    // the first 14 points below `top` (the list's visible top), and it fades in over the next 16.
    void setFade(std::optional<double> top);
    std::optional<double> fade() const { return fade_; }
    std::function<void(int item)> onClick;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    void paintContent(QPainter& p, const QRectF& dirty);
    int rowAt(QPointF p) const;  // index into rows_, -1 for none
    void repaintRow(int index);

    std::vector<SectionHeaderLayout> headers_;
    std::vector<std::pair<int, OffscreenRow>> rows_;  // entry index and its row, in list order
    int hovered_ = -1;
    int pressed_ = -1;
    std::optional<double> fade_;
};

// The area under the bar row, a child of the bar right below its top 52 points: the separator,
// the place of the preview, the scope switch, the scrolling list and its sticky section header.
class ResultsArea : public QWidget, public ResultsView {
    Q_OBJECT
  public:
    ResultsArea(SearchBar& bar, const ViewEnvironment& env);
    ~ResultsArea() override;

    // ResultsView
    void setEventTarget(ResultsEvents* target) override { target_ = target; }
    void show(const ResultsAreaContent& content) override;
    void setSelectedRow(std::optional<int> item) override;
    void scrollToTop() override;
    void reveal(const Rect& documentRect) override;
    double scrollTop() const override;
    void setStickyHeader(const StickyHeader& header) override;

    // Where the preview goes (an empty widget the preview fills); shown while the layout has one.
    QWidget* previewSlot() const { return previewSlot_; }
    ScopeControl* scopeControl() const { return scope_; }
    QScrollArea* list() const { return scroll_; }
    ListDocument* document() const { return document_; }
    QLabel* stickyHeader() const { return sticky_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QPixmap pixmapOf(const ImagePtr& image);

    SearchBar& bar_;
    ViewEnvironment env_;
    ResultsEvents* target_ = nullptr;
    std::optional<Rect> separator_;
    QWidget* previewSlot_;
    ScopeControl* scope_;
    QScrollArea* scroll_;
    ListDocument* document_;
    QLabel* sticky_;
    // Icons made into pixmaps once, while their image lives.
    std::map<const Image*, std::pair<std::weak_ptr<const Image>, QPixmap>> pixmaps_;
};

}  // namespace zendrik::views
