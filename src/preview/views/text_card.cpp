/*
 * Lays out emphasised text in a few lines and paints it on a card with match marks beside it. The
 * text, the positions and the size all feed relayout(), which works out the lines, the cut and the
 * label's frame; paintEvent() and visibleLines() only read those results. Whatever changes one of
 * the inputs must therefore run relayout() before the next paint. Opacity is separate: it comes
 * from the fade and needs no new layout.
 */
#include "preview/views/text_card.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "preview/views/fade.h"
#include "preview/views/preview_colors.h"
#include "session/style.h"
#include "session/views/view_style.h"

namespace zendrik::views {

namespace {
constexpr double kLineSpacing = 1;  // points between lines
constexpr double kMaxFitting = 200;
const QString kEllipsis = QStringLiteral("…");

// Lines break between words, and inside a word only when it is wider than the line.
QTextOption wrapping() {
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}
}  // namespace

// The fade starts at 0, so the card stays invisible until fadeTo(1). The two fonts differ only in
// weight.
TextCard::TextCard(QWidget* parent) : QWidget(parent), alpha_(new Fade(this, 0)) {
    setAttribute(Qt::WA_TranslucentBackground);
    font_ = font();
    font_.setPixelSize(13);
    font_.setWeight(QFont::Normal);
    emphasis_ = font_;
    emphasis_.setWeight(QFont::DemiBold);
}

TextCard::~TextCard() = default;

double TextCard::alpha() const {
    return alpha_->value();
}
double TextCard::targetAlpha() const {
    return alpha_->target();
}

void TextCard::fadeTo(double alpha) {
    // Compares with the target, not the current value, so repeating a call during a fade does not
    // restart it.
    if (alpha_->target() == alpha) return;
    // Starts from the present value, so turning round halfway does not jump.
    alpha_->animate(alpha_->value(), alpha, Motion::fadeIn);
}

void TextCard::setText(const std::vector<EmphasisPiece>& pieces) {
    plain_.clear();
    formats_.clear();
    QTextCharFormat bold;
    bold.setFont(emphasis_);
    for (const EmphasisPiece& piece : pieces) {
        const QString text = QString::fromStdString(piece.text);
        // The range starts at the length so far, so it must be recorded before the piece is
        // appended: "foo " followed by an emphasised "bar" gives start 4, length 3.
        if (piece.emphasised)
            formats_.append({static_cast<int>(plain_.size()), static_cast<int>(text.size()), bold});
        plain_ += text;
    }
    setAccessibleName(plain_);
    relayout();
    update();
}

// Needs a new layout because the track takes 14 points from the text's width as soon as there is a
// position.
void TextCard::setPositions(std::vector<double> positions) {
    positions_ = std::move(positions);
    relayout();
    update();
}

void TextCard::resizeEvent(QResizeEvent*) {
    relayout();
}

void TextCard::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(e);
}

void TextCard::relayout() {
    // 12 points are kept free on each side, and 14 more for the track: a card 508 wide gives lines
    // of 484, or 470 with marks.
    const double width = std::max(0.0, this->width() - 24.0 - (positions_.empty() ? 0 : 14));
    // Lines end at line breaks too.
    QString text = plain_;
    // QTextLayout breaks lines at the separator character, not at a newline. One character
    // replaces one, so the offsets in formats_ stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.clearLayout();
    layout_.setText(text);
    layout_.setFont(font_);
    layout_.setFormats(formats_);
    layout_.setTextOption(wrapping());
    layout_.setCacheEnabled(true);
    const QFontMetricsF metrics(font_);
    lineHeight_ = std::ceil(metrics.height());
    layout_.beginLayout();
    double y = 0;
    int lines = 0;
    bool more = false;
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        // This line beyond the limit is created only to learn whether text is left over. It gets
        // no width or position, so drawing must count with shownLines_ and not with the layout's
        // own line count.
        if (lines == maxLines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + kLineSpacing;
        ++lines;
        if (y > kMaxFitting) break;
    }
    layout_.endLayout();
    shownLines_ = lines;
    cut_ = more;
    tail_.clearLayout();
    if (more && lines > 0) {
        // The last visible line runs on to the end, cut where "…" still fits.
        const QTextLine last = layout_.lineAt(lines - 1);
        const int start = last.textStart();
        QString rest = text.mid(start);
        // Blanks in place of line breaks let the tail run on past the end of its paragraph.
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        QList<QTextLayout::FormatRange> shifted;
        for (const auto& f : formats_) {
            // Moves each range to the tail's own offsets and drops what ends before it. With the
            // tail starting at 40, a range from 35 of length 10 becomes 0 to 5.
            const int s = std::max(f.start - start, 0), e = f.start + f.length - start;
            if (e > s) shifted.append({s, e - s, f.format});
        }
        tail_.setText(rest);
        tail_.setFont(font_);
        tail_.setFormats(shifted);
        QTextOption o;
        // Fills the line up to the last character that fits instead of going back to a word
        // boundary.
        o.setWrapMode(QTextOption::WrapAnywhere);
        tail_.setTextOption(o);
        tail_.beginLayout();
        QTextLine line = tail_.createLine();
        if (line.isValid()) {
            // Keeps room for the ellipsis, which paintEvent() draws right after the text.
            line.setLineWidth(std::max(0.0, width - metrics.horizontalAdvance(kEllipsis)));
            line.setPosition(last.position());
        }
        tail_.endLayout();
    }
    // Takes off the spacing after the last line: three lines of 16 points give y = 51 and a height
    // of 50. On a card 74 high that is below the limit of 62, and the label starts at 12.
    const double fitting = std::ceil(std::min(std::max(y - kLineSpacing, 0.0), kMaxFitting));
    const double h = std::min(fitting, std::max(0.0, height() - 12.0));
    labelFrame_ = QRectF(12, (height() - h) / 2, width, h);
}

// Picks between layout_ and tail_ by the same test as paintEvent(); the two must stay alike for
// this to report what is drawn.
QStringList TextCard::visibleLines() const {
    QStringList out;
    QString text = plain_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    for (int i = 0; i < shownLines_; ++i) {
        const bool isTail = cut_ && i == shownLines_ - 1 && tail_.lineCount() > 0;
        if (isTail) {
            const QTextLine l = tail_.lineAt(0);
            out << tail_.text().mid(l.textStart(), l.textLength()).trimmed() + kEllipsis;
        } else {
            const QTextLine l = layout_.lineAt(i);
            out << text.mid(l.textStart(), l.textLength()).remove(QChar::LineSeparator).trimmed();
        }
    }
    return out;
}

QRectF TextCard::trackRect() const {
    return QRectF(width() - 14, 8, 4, height() - 16);
}

std::vector<QRectF> TextCard::markRects() const {
    std::vector<QRectF> out;
    const QRectF track = trackRect();
    for (double p : positions_) {
        // std::clamp would pass NaN on, so values that are not finite go to the top. On a track
        // from 8 to 66, position 0.5 gives a mark from 36 to 38.
        const double c = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
        // 2 points high, 1 wider than the track on each side, centred on the place.
        out.emplace_back(track.x() - 1, track.y() + c * track.height() - 1, track.width() + 2, 2);
    }
    return out;
}

void TextCard::paintEvent(QPaintEvent*) {
    const double a = alpha_->value();
    if (a <= 0.001) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(a);
    const QPalette& pal = palette();
    const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 2;
    // Half a point inwards, so the border is not cut off at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // One device pixel wide: half a point at ratio 2.
    p.setPen(QPen(PreviewColors::separator(pal), 1 / ratio));
    p.setBrush(PreviewColors::withAlpha(PreviewColors::label(pal), 0.12));
    p.drawRoundedRect(card, cornerRadius, cornerRadius);

    if (!positions_.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(PreviewColors::withAlpha(PreviewColors::label(pal), 0.25));
        p.drawRoundedRect(trackRect(), 2, 2);
        p.setBrush(toQColor(Style::currentStroke()));
        for (const QRectF& m : markRects()) p.drawRoundedRect(m, 1, 1);
    }

    p.setPen(PreviewColors::label(pal));
    // Cuts off lines that do not fit the frame's height, with 2 points at the sides for glyphs
    // that reach over.
    p.setClipRect(labelFrame_.adjusted(-2, 0, 2, 0));
    const QPointF origin = labelFrame_.topLeft();
    for (int i = 0; i < shownLines_; ++i) {
        const bool isTail = cut_ && i == shownLines_ - 1 && tail_.lineCount() > 0;
        if (isTail) {
            const QTextLine l = tail_.lineAt(0);
            // The tail line was given the position of the line it replaces, so the same origin
            // serves both layouts.
            l.draw(&p, origin);
            p.setFont(font_);
            p.drawText(QPointF(origin.x() + l.naturalTextWidth(), origin.y() + l.y() + l.ascent()),
                       kEllipsis);
        } else {
            layout_.lineAt(i).draw(&p, origin);
        }
    }
}

}  // namespace zendrik::views
