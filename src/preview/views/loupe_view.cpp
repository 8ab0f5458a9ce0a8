/*
 * Renders the magnified part of a capture, with its matches outlined, into an image and paints
 * that image with rounded corners and a hairline border. show() keeps what is on screen as the
 * back picture, renders the new front one and fades it in over the back, while a second fade
 * governs the opacity of the whole view. clear() only drops the source and fades out. A change of
 * size, palette, style or pixel ratio renders the stored source again and ends a cross-fade at
 * once.
 */
#include "preview/views/loupe_view.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

#include "base/l10n.h"
#include "preview/loupe.h"
#include "preview/views/fade.h"
#include "preview/views/preview_colors.h"
#include "session/style.h"
#include "session/views/view_style.h"

namespace zendrik::views {

namespace {

// A captured image's bytes as a QImage, without a copy; the QImage keeps the image alive.
QImage wrap(const ImagePtr& image) {
    if (!image || image->isEmpty()) return {};
    // This heap copy of the pointer is one owner of the pixels; the clean-up function deletes it
    // when the last QImage sharing them goes. RGB32 ignores the fourth byte, so the capture is
    // drawn opaque.
    auto* keep = new ImagePtr(image);
    return QImage(
        image->bytes.data(), image->width, image->height, image->stride, QImage::Format_RGB32,
        [](void* p) { delete static_cast<ImagePtr*>(p); }, keep);
}

// A y-up rectangle of a view `height` high in the toolkit's y-down coordinates.
QRectF down(const Rect& r, double height) {
    // In a view 96 high, a rectangle from y 10 to 30 gets its top at 96 - 30 = 66.
    return QRectF(r.minX(), height - r.maxY(), std::abs(r.width), std::abs(r.height));
}

}  // namespace

// The content starts at 0, so nothing is painted before the first show(). Both fades are children
// of this widget, which deletes them.
LoupeView::LoupeView(QWidget* parent)
    : QWidget(parent), content_(new Fade(this, 0)), frontFade_(new Fade(this, 1)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

LoupeView::~LoupeView() = default;

double LoupeView::contentOpacity() const {
    return content_->value();
}
double LoupeView::frontOpacity() const {
    return frontFade_->value();
}
bool LoupeView::crossFading() const {
    return frontFade_->running();
}

double LoupeView::pixelRatio() const {
    // Without a native window yet, the primary screen's ratio stands in; showEvent() and
    // paintEvent() render again if the real one differs.
    if (window() && window()->windowHandle()) return window()->devicePixelRatioF();
    if (const QScreen* s = QGuiApplication::primaryScreen()) return s->devicePixelRatio();
    return 2;
}

void LoupeView::setAccessible(bool on) {
    accessible_ = on;
    setAccessibleName(on ? QString::fromStdString(L("Magnified view of the current match")) : QString());
}

QImage LoupeView::render(const Source& s, QSizeF view, double ratio, const QPalette& palette) {
    const double W = view.width(), H = view.height();
    if (!s.image || W <= 0 || H <= 0 || s.image->width <= 0 || s.image->height <= 0) return {};
    const auto d = Loupe::drawing(Size{double(s.image->width), double(s.image->height)}, s.screenFrame,
                                  s.scale, s.boxes, Size{W, H});
    if (!d) return {};
    // Rounded up to whole pixels: 301 points at a ratio of 1.5 need 451.5, so 452.
    QImage out(static_cast<int>(std::ceil(W * ratio)), static_cast<int>(std::ceil(H * ratio)),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(QRectF(0, 0, W, H), PreviewColors::windowBackground(palette));
    // The source rectangle is used as it comes; only the target rectangle is flipped to y-down.
    const QRectF part(d->part.x, d->part.y, d->part.width, d->part.height);
    p.drawImage(down(d->partInView, H), wrap(s.image), part);

    const bool hc = Motion::highContrast();
    QPainterPath marks;
    // One path with winding fill merges overlapping marks. Odd-even would leave holes where two
    // overlap, and separate fills at 0.15 would add up to about 0.28 there.
    marks.setFillRule(Qt::WindingFill);
    for (const Rect& m : d->marks)
        marks.addRoundedRect(down(m, H), Loupe::markCornerRadius, Loupe::markCornerRadius);
    QColor fill = toQColor(Style::currentFill());
    fill.setAlphaF(hc ? 0.25f : 0.15f);
    p.fillPath(marks, fill);
    p.strokePath(marks, QPen(toQColor(Style::currentStroke()), hc ? 3 : 2));
    return out;
}

QImage LoupeView::snapshot() const {
    // Content faded out this far gives no picture, so show() has nothing to cross-fade from. The
    // content opacity isn't part of the result; paintEvent() applies it.
    if (content_->value() <= 0.01) return {};
    const double fo = frontFade_->value();
    if (front_.isNull() || fo <= 0.01) return back_;
    if (back_.isNull() || fo >= 0.99) return front_;
    // What is on screen mid-way: the back picture with the front one over it at its opacity.
    QImage blend(front_.size(), QImage::Format_ARGB32_Premultiplied);
    if (blend.isNull()) return front_;
    blend.setDevicePixelRatio(front_.devicePixelRatio());
    blend.fill(Qt::transparent);
    QPainter p(&blend);
    const QRectF all(QPointF(0, 0), front_.deviceIndependentSize());
    p.drawImage(all, back_);
    p.setOpacity(fo);
    p.drawImage(all, front_);
    return blend;
}

void LoupeView::show(const ImagePtr& image, const Rect& screenFrame, double scale,
                     const std::vector<Rect>& boxes) {
    if (boxes.empty()) {
        clear();
        return;
    }
    setAccessible(true);
    Source next{image, screenFrame, scale, boxes};
    if (source_ && *source_ == next) {
        content_->fadeTo(1, Motion::fadeIn);
        return;
    }
    // Taken before front_ and the fade change, since it is built from them.
    QImage shot = snapshot();
    source_ = std::move(next);
    ++generation_;
    renderedRatio_ = pixelRatio();
    front_ = render(*source_, size(), renderedRatio_, palette());
    ++renders_;
    back_ = shot;
    // Stops a cross-fade still running. Without a back picture the front one stays at 1 and only
    // the content fades in.
    frontFade_->set(1);
    if (!shot.isNull()) {
        const int gen = generation_;
        frontFade_->animate(0, 1, Motion::fadeIn, [this, gen] {
            // A later show() or redraw() raises the generation, so this releases only the back
            // picture of its own cross-fade.
            if (gen != generation_) return;
            back_ = QImage();
            update();
        });
    }
    content_->fadeTo(1, Motion::fadeIn);
    update();
}

void LoupeView::clear() {
    // The pictures stay, as the fade-out still paints them and a show() during it can cross-fade
    // from them.
    source_.reset();
    setAccessible(false);
    content_->fadeTo(0, Motion::fadeOut);
}

void LoupeView::redraw() {
    // Stored even without a source; otherwise paintEvent() would find a difference and call this
    // on every paint.
    renderedRatio_ = pixelRatio();
    if (!source_) return;
    ++generation_;
    frontFade_->set(1);
    // The back picture was made for the earlier size, ratio or palette and can't be rendered
    // again, so it goes.
    back_ = QImage();
    front_ = render(*source_, size(), renderedRatio_, palette());
    ++renders_;
    update();
}

void LoupeView::resizeEvent(QResizeEvent*) {
    redraw();
}

void LoupeView::showEvent(QShowEvent*) {
    if (pixelRatio() != renderedRatio_) redraw();
}

void LoupeView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) redraw();
    QWidget::changeEvent(e);
}

void LoupeView::paintEvent(QPaintEvent*) {
    // Moved to a display of another scale: drawn again for it first.
    if (pixelRatio() != renderedRatio_) redraw();
    const double content = content_->value();
    if (content <= 0.001) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, cornerRadius, cornerRadius);
    const double fo = frontFade_->value();
    p.setClipPath(clip);
    // Blended first because separate layers would cover too much: with both fades at 0.5, the back
    // at 0.5 and the front at 0.25 give 0.625 instead of 0.5.
    if (content < 1 && !back_.isNull() && !front_.isNull() && fo < 1) {
        // Both pictures mid-way through a cross-fade, faded as one.
        p.setOpacity(content);
        p.drawImage(bounds, snapshot());
    } else {
        // Here the content is fully opaque or there is a single picture to draw. A front picture
        // at 1 hides the back one, which is then skipped.
        if (!back_.isNull() && (front_.isNull() || fo < 1)) {
            p.setOpacity(content);
            p.drawImage(bounds, back_);
        }
        if (!front_.isNull()) {
            p.setOpacity(content * fo);
            p.drawImage(bounds, front_);
        }
    }
    p.setClipping(false);
    p.setOpacity(content);
    const double hairline = 1 / pixelRatio();
    p.setPen(QPen(PreviewColors::separator(palette()), hairline));
    p.setBrush(Qt::NoBrush);
    // Half a line inwards keeps the stroke inside the widget: at a ratio of 2 it is 0.5 points
    // wide, centred at 0.25, and fills the outermost pixel.
    const double inset = hairline / 2;
    p.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
}

}  // namespace zendrik::views
