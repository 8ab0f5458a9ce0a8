#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <vector>

#include "session/emphasis.h"

namespace zendrik::views {

class Fade;

// The text form of the preview: up to three wrapped lines around the match with the query
// emphasised (the last visible line cut with "…"), on a rounded card, with marks on a track at the
// right edge for where the matches are in the whole document.
class TextCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr double cornerRadius = 10;
    static constexpr int maxLines = 3;

    explicit TextCard(QWidget* parent = nullptr);
    ~TextCard() override;

    // The text in runs, emphasised where the query matched.
    void setText(const std::vector<EmphasisPiece>& pieces);
    // Match positions, 0 (top of the document) to 1 (bottom); drawn clamped to that range.
    void setPositions(std::vector<double> positions);
    const std::vector<double>& positions() const { return positions_; }

    // Fades the card's opacity to 0 or 1 over the fade-in duration; nothing when it is there.
    void fadeTo(double alpha);
    double alpha() const;
    double targetAlpha() const;

    // Layout, for tests: the label's frame and its lines as drawn (the last one cut when the
    // text is longer), and the marks' rectangles (toolkit coordinates, y down).
    QRectF labelFrame() const { return labelFrame_; }
    QStringList visibleLines() const;
    QRectF trackRect() const;
    std::vector<QRectF> markRects() const;
    QString plainText() const { return plain_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    void relayout();

    QString plain_;
    QList<QTextLayout::FormatRange> formats_;
    std::vector<double> positions_;
    QFont font_, emphasis_;
    QRectF labelFrame_;
    // The laid-out lines: the first maxLines − 1 from `layout_`, the last possibly from `tail_`.
    QTextLayout layout_;
    QTextLayout tail_;
    int shownLines_ = 0;
    bool cut_ = false;
    double lineHeight_ = 0;
    Fade* alpha_;
};

}  // namespace zendrik::views
