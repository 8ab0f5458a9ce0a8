/*
 * Lays out and draws what stands below the search bar's row: a preview slot, a scope switch, and a
 * scrolling list with a sticky header. ResultsArea::show takes one complete content, places the
 * child widgets and hands freshly built rows to ListDocument, which paints them itself and finds
 * the row under the pointer, with no widget per row. Clicks go back through onChoose and onClick
 * to target_, as a segment or item number, and scrolling is reported there too. Call
 * setStickyHeader after show, because it depends on whether the list is visible and how far it is
 * scrolled.
 */
#include "session/views/results_area.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

#include "session/views/search_bar.h"

namespace zendrik::views {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Position and size are rounded separately: x 10.4 with width 20.4 gives 10 and 20, so the right
// edge lands at 30 though 30.8 would round to 31.
QRect toQt(const Rect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

QColor secondaryOf(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

}  // namespace

// ---- Scope switch

ScopeControl::ScopeControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void ScopeControl::setState(const ScopeControlState& state) {
    // An equal state costs no redraw, so show can pass the state on every call.
    if (state == state_) return;
    state_ = state;
    setToolTip(q(state.toolTip));
    update();
}

int ScopeControl::segmentAt(QPointF p) const {
    // A point outside gives -1. This also keeps a control of zero width from reaching the division
    // below.
    if (!rect().contains(p.toPoint())) return -1;
    // With a width of 200 each segment is 50 wide, so x 130 gives 2.6 and thus segment 2.
    const int s = static_cast<int>(p.x() / (width() / 4.0));
    return std::clamp(s, 0, 3);
}

void ScopeControl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int s = segmentAt(e->position());
    // The press only reports the choice. The selected segment moves when a new state arrives
    // through setState.
    if (s >= 0 && state_.enabled[static_cast<std::size_t>(s)] && onChoose) onChoose(s);
}

void ScopeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette().color(QPalette::WindowText);
    QColor track = label;
    track.setAlphaF(0.08f);
    QPainterPath all;
    all.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(all, track);
    const double w = width() / 4.0;
    const QFont font = listFont(11, QFont::Medium);
    p.setFont(font);
    for (int s = 0; s < 4; ++s) {
        const QRectF box(s * w, 0, w, height());
        const bool selected = s == state_.selected;
        if (selected) {
            QPainterPath seg;
            seg.addRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
            p.fillPath(seg, palette().color(QPalette::Base));
            QColor edge = label;
            edge.setAlphaF(0.15f);
            p.strokePath(seg, QPen(edge, 0.5));
        }
        QColor text = label;
        // Disabled wins over selected: a selected segment that is disabled still gets the faintest
        // text. Only one both selected and enabled keeps the full label colour.
        if (!state_.enabled[static_cast<std::size_t>(s)])
            text.setAlphaF(0.3f);
        else if (!selected)
            text.setAlphaF(0.75f);
        p.setPen(text);
        p.drawText(box, Qt::AlignCenter, q(state_.labels[static_cast<std::size_t>(s)]));
    }
}

// ---- List document

ListDocument::ListDocument(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held, and rows could not follow
    // the hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void ListDocument::setContent(std::vector<SectionHeaderLayout> headers,
                              std::vector<std::pair<int, OffscreenRow>> rows) {
    headers_ = std::move(headers);
    rows_ = std::move(rows);
    // Both are indexes into rows_, so they mean nothing once the rows are replaced. A press that
    // was under way is dropped, and its release clicks nothing.
    hovered_ = -1;
    pressed_ = -1;
    // The pointer may already rest on a row of the new list.
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (underMouse()) hovered_ = rowAt(at);
    if (hovered_ >= 0) rows_[static_cast<std::size_t>(hovered_)].second.setHovering(true);
    update();
}

// Looks a row up by its item number, which is not its index in rows_. The pointer holds only until
// the next setContent; an item without a row gives null.
const OffscreenRow* ListDocument::rowOf(int item) const {
    for (const auto& [i, row] : rows_)
        if (i == item) return &row;
    return nullptr;
}

// No item clears the selection. setSelected returns true only on a change, so rows that keep their
// state are not repainted.
void ListDocument::setSelectedItem(std::optional<int> item) {
    for (std::size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k].second.setSelected(item && rows_[k].first == *item)) repaintRow(static_cast<int>(k));
}

int ListDocument::rowAt(QPointF p) const {
    // Rows are in document order: a binary search on their tops.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), p.y(),
                               [](double y, const auto& r) { return y < r.second.frame().top(); });
    // The search stops at the first row that starts below p. With tops at 0, 44 and 88, y 50 stops
    // at 88 and the step back gives the row at 44. If even the first row starts below p, there is
    // none to step back to.
    if (it == rows_.begin()) return -1;
    --it;
    // The row found may end above p or lie beside it, so gaps between rows give -1.
    return it->second.frame().contains(p) ? static_cast<int>(it - rows_.begin()) : -1;
}

void ListDocument::repaintRow(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    // The frame may have fractional edges, so it is widened to whole pixels, and by one more on
    // each side for antialiased borders.
    update(rows_[static_cast<std::size_t>(index)].second.frame().toAlignedRect().adjusted(-1, -1, 1, 1));
}

// `top` is where the fade begins, in the document's coordinates, so it must be moved along as the
// list scrolls. No value turns the fade off.
void ListDocument::setFade(std::optional<double> top) {
    if (fade_ == top) return;
    fade_ = top;
    update();
}

void ListDocument::paintEvent(QPaintEvent* e) {
    const QRect dirty = e->rect();
    if (!fade_) {
        QPainter p(this);
        paintContent(p, dirty);
        return;
    }
    // Drawn into a layer of their own, so that the fade takes away only the list's pixels, never
    // the panel's background under them.
    const qreal ratio = devicePixelRatioF();
    // The layer has device pixels: a dirty area of 300 × 100 at ratio 2 needs 600 × 200. Setting
    // the ratio on the image keeps the painting below in logical units.
    QImage layer(dirty.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        // Moves the origin so that headers, rows and the fade can be drawn at their document
        // coordinates into a layer that covers only the dirty part.
        lp.translate(-dirty.topLeft());
        paintContent(lp, dirty);
        // From here only the alpha of what is painted counts: it scales the pixels already in the
        // layer. The list is gone down to 14 below the fade's top, half there at 22 and whole from
        // 30 on.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient g(0, *fade_, 0, *fade_ + 30);
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(14.0 / 30, Qt::transparent);
        g.setColorAt(1, Qt::black);
        lp.fillRect(dirty, g);
    }
    QPainter p(this);
    p.drawImage(dirty.topLeft(), layer);
}

void ListDocument::paintContent(QPainter& p, const QRectF& dirty) {
    const QFont header = listFont(11, QFont::DemiBold);
    p.setFont(header);
    p.setPen(secondaryOf(palette()));
    for (const SectionHeaderLayout& h : headers_) {
        const QRectF box(h.frame.x, h.frame.y, h.frame.width, h.frame.height);
        if (box.intersects(dirty)) p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, q(h.title));
    }
    for (const auto& [item, row] : rows_)
        if (row.frame().intersects(dirty)) row.paint(p, palette());
}

void ListDocument::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Holds the pressed row's index until the release, or -1 when the press hit no row.
    pressed_ = rowAt(e->position());
    if (pressed_ >= 0 && rows_[static_cast<std::size_t>(pressed_)].second.setPressed(true))
        repaintRow(pressed_);
}

void ListDocument::mouseMoveEvent(QMouseEvent* e) {
    // While a row is held, only its pressed look follows the pointer, on when inside and off when
    // outside. Hovering stays as it was, and no other row reacts.
    if (pressed_ >= 0) {
        OffscreenRow& row = rows_[static_cast<std::size_t>(pressed_)].second;
        if (row.setPressed(row.frame().contains(e->position()))) repaintRow(pressed_);
        return;
    }
    const int now = rowAt(e->position());
    if (now == hovered_) return;
    if (hovered_ >= 0 && rows_[static_cast<std::size_t>(hovered_)].second.setHovering(false))
        repaintRow(hovered_);
    hovered_ = now;
    if (hovered_ >= 0 && rows_[static_cast<std::size_t>(hovered_)].second.setHovering(true))
        repaintRow(hovered_);
}

void ListDocument::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || pressed_ < 0) return;
    const int index = pressed_;
    // Cleared before onClick runs, so that a list rebuilt by the click does not meet an old index.
    pressed_ = -1;
    OffscreenRow& row = rows_[static_cast<std::size_t>(index)].second;
    const bool inside = row.frame().contains(e->position());
    // The item number is copied out here because the row may no longer exist once the click is
    // handled.
    const int item = rows_[static_cast<std::size_t>(index)].first;
    if (row.setPressed(false)) repaintRow(index);
    // The click may rebuild the list (and this row with it): nothing of it is used afterwards.
    if (inside && onClick) onClick(item);
}

void ListDocument::leaveEvent(QEvent*) {
    if (hovered_ >= 0 && rows_[static_cast<std::size_t>(hovered_)].second.setHovering(false))
        repaintRow(hovered_);
    hovered_ = -1;
}

// ---- The area

ResultsArea::ResultsArea(SearchBar& bar, const ViewEnvironment& env)
    : QWidget(&bar),
      bar_(bar),
      env_(env),
      previewSlot_(new QWidget(this)),
      scope_(new ScopeControl(this)),
      scroll_(new QScrollArea(this)),
      document_(new ListDocument),
      sticky_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    previewSlot_->hide();
    scope_->hide();
    scope_->onChoose = [this](int segment) {
        if (target_) target_->scopeClicked(segment);
        // The keyboard stays with the query, its insertion point at the end.
        bar_.field()->setFocus(Qt::OtherFocusReason);
        bar_.field()->end(false);
    };

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document keeps the size that show gives it, and the scroll range follows from that
    // height.
    scroll_->setWidgetResizable(false);
    // The list shows the bar's own translucent background.
    for (QWidget* w :
         {static_cast<QWidget*>(scroll_), scroll_->viewport(), static_cast<QWidget*>(document_)}) {
        QPalette clear = w->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        w->setPalette(clear);
        w->setAutoFillBackground(false);
    }
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 7px; margin: 2px 1px 2px 0; }"
        "QScrollBar::handle:vertical { background: palette(mid); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    // The scroll area takes ownership of the document, which was made without a parent.
    scroll_->setWidget(document_);
    scroll_->hide();
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The fade stays at the top of the view: what scrolled into it is drawn again.
        if (document_->fade()) document_->setFade(value);
        // Reached by every change of the scroll value, including those made by scrollToTop and
        // reveal, not only by the user's scrolling.
        if (target_) target_->listScrolled();
    });
    document_->onClick = [this](int item) {
        if (target_) target_->rowClicked(item);
    };

    sticky_->setFont(listFont(11, QFont::DemiBold));
    QPalette sp = sticky_->palette();
    sp.setColor(QPalette::WindowText, secondaryOf(sp));
    sticky_->setPalette(sp);
    sticky_->setTextFormat(Qt::PlainText);
    // The label lies over the list, so clicks on it must pass through to what is beneath.
    sticky_->setAttribute(Qt::WA_TransparentForMouseEvents);
    sticky_->hide();
    QWidget::hide();
}

ResultsArea::~ResultsArea() = default;

// Converts an icon once and keeps the pixmap under the image's address. A missing or empty image
// gives a null pixmap, which a row draws as no icon.
QPixmap ResultsArea::pixmapOf(const ImagePtr& image) {
    if (!image || image->isEmpty()) return {};
    // Entries whose image is gone are dropped before the lookup. Otherwise a new image that was
    // given the same address would get the old one's pixmap.
    for (auto it = pixmaps_.begin(); it != pixmaps_.end();)
        it = it->second.first.expired() ? pixmaps_.erase(it) : std::next(it);
    if (auto it = pixmaps_.find(image.get()); it != pixmaps_.end()) return it->second.second;
    // Icons are B, G, R, A with straight alpha.
    const QImage img(image->bytes.data(), image->width, image->height, image->stride, QImage::Format_ARGB32);
    // The QImage only wraps the image's bytes, so the copy gives the pixels a life of their own.
    QPixmap pixmap = QPixmap::fromImage(img.copy());
    pixmaps_[image.get()] = {image, pixmap};
    return pixmap;
}

void ResultsArea::show(const ResultsAreaContent& c) {
    const AreaLayout& a = c.layout;
    // Both the old place and the new one are marked, or a line that moved would leave its former
    // self on screen.
    if (a.separator != separator_) {
        if (separator_) update(toQt(*separator_));
        if (a.separator) update(toQt(*a.separator));
        separator_ = a.separator;
    }
    setGeometry(0, static_cast<int>(ListMetrics::barHeight), static_cast<int>(std::lround(c.width)),
                static_cast<int>(std::lround(a.height)));

    if (a.preview) previewSlot_->setGeometry(toQt(*a.preview));
    previewSlot_->setVisible(a.preview.has_value());

    if (a.scopeControl) {
        scope_->setState(c.scope);
        scope_->setGeometry(toQt(*a.scopeControl));
    }
    scope_->setVisible(a.scopeControl.has_value());

    std::vector<std::pair<int, OffscreenRow>> rows;
    rows.reserve(c.rows.size());
    for (const ResultRow& r : c.rows) {
        OffscreenRow::Texts texts{r.title,      r.badge,   r.snippet,       c.query,
                                  r.recognised, c.options, r.truncateMiddle};
        rows.emplace_back(r.item,
                          OffscreenRow(r.shape, QRectF(r.frame.x, r.frame.y, r.frame.width, r.frame.height),
                                       std::move(texts), pixmapOf(r.icon)));
    }
    // The size is set before the rows. A shorter document can lower the scroll value, so
    // listScrolled may run while the former rows are still in place.
    document_->resize(static_cast<int>(std::lround(c.width)),
                      static_cast<int>(std::lround(c.documentHeight)));
    document_->setContent(c.headers, std::move(rows));
    if (a.list) scroll_->setGeometry(toQt(*a.list));
    scroll_->setVisible(a.list.has_value());

    sticky_->setGeometry(toQt(a.stickyHeader));
    // The label must stand above the scroll area to be seen over the top of the list.
    sticky_->raise();
    // A layout of height 0 hides the whole area, children included.
    QWidget::setVisible(a.height > 0);
    // Drawn at once, with the rest of the bar (the field's new text): the highlights that the same
    // keystroke changed can take a good part of a frame to draw over a screen full of matches,
    // and the list must not wait for them. Only what changed is drawn: the list (its rows all
    // change as the query does) and whatever the changes above marked, not the preview or the
    // bar's row when they did not change.
    if (isVisible())
        (scroll_->isVisible() ? static_cast<QWidget*>(document_) : this)->repaint();
    else
        update();
}

void ResultsArea::setSelectedRow(std::optional<int> item) {
    document_->setSelectedItem(item);
}

void ResultsArea::scrollToTop() {
    scroll_->verticalScrollBar()->setValue(0);
}

// Scrolls by the least that brings `r`, in document coordinates, into view. With a view of 300 at
// value 100, a row from 50 to 94 gives 50, one from 380 to 424 gives 124, and one between 100 and
// 400 moves nothing.
void ResultsArea::reveal(const Rect& r) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int view = scroll_->viewport()->height();
    int value = bar->value();
    if (r.minY() < value)
        value = static_cast<int>(std::floor(r.minY()));
    else if (r.maxY() > value + view)
        value = static_cast<int>(std::ceil(r.maxY())) - view;
    // Rows near either end could ask for more than the bar's range allows.
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

double ResultsArea::scrollTop() const {
    return scroll_->verticalScrollBar()->value();
}

void ResultsArea::setStickyHeader(const StickyHeader& header) {
    sticky_->setText(q(header.title));
    const bool shown = header.shown && scroll_->isVisible();
    sticky_->setVisible(shown);
    // The fade starts at the current scroll offset and goes whenever the label does. Later
    // scrolling moves it through the scroll bar's handler.
    document_->setFade(shown ? std::optional<double>(scrollTop()) : std::nullopt);
}

// Only the separator is drawn here, since the child widgets paint themselves.
void ResultsArea::paintEvent(QPaintEvent*) {
    if (!separator_) return;
    QPainter p(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    p.fillRect(toQt(*separator_), line);
}

}  // namespace zendrik::views
