/*
 * Presents one result at a time as an optional location line above a body that is either a
 * magnified picture or a text card. show() rebuilds the icon, the label and the geometry only when
 * the location differs from the last one, then hands the body to the child that draws it. Loupe
 * and card share one rectangle, and showsPicture_ remembers which of them is current, so the fades
 * start only on a switch. The accessibility classes at the top hide either child while its
 * accessible name is empty.
 */
#include "preview/views/preview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "preview/views/loupe_view.h"
#include "preview/views/preview_colors.h"
#include "preview/views/text_card.h"
#include "session/emphasis.h"

namespace zendrik::views {

namespace {

// An icon's bytes (alpha not premultiplied) as a QImage, copied.
QImage iconImage(const ImagePtr& icon) {
    if (!icon || icon->isEmpty()) return {};
    // A QImage made over outside memory does not own it, so copy() gives the result its own pixels
    // and it can outlive the icon's bytes.
    return QImage(icon->bytes.data(), icon->width, icon->height, icon->stride, QImage::Format_ARGB32).copy();
}

// An accessibility element that is hidden while its view shows nothing.
class PreviewAccessible : public QAccessibleWidget {
  public:
    PreviewAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->accessibleName().isEmpty()) s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

// Qt passes the class name as the key, namespace included, which is why it is compared with
// className() and not with a literal. A null result leaves the object to Qt's other factories.
QAccessibleInterface* previewAccessible(const QString& key, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (key == QLatin1String(LoupeView::staticMetaObject.className()))
        return new PreviewAccessible(w, QAccessible::Graphic);
    if (key == QLatin1String(TextCard::staticMetaObject.className()))
        return new PreviewAccessible(w, QAccessible::StaticText);
    return nullptr;
}

}  // namespace

void installPreviewAccessibility() {
    // The initialiser of a local static runs once, so further calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(previewAccessible);
        return true;
    }();
    (void)installed;
}

// The location text: system font 12, medium, in the secondary label colour, cut in the middle.
class Preview::LocationLabel : public QWidget {
  public:
    explicit LocationLabel(QWidget* parent) : QWidget(parent) {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        setFont(f);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(PreviewColors::secondaryLabel(palette()));
        // Shortened at each paint from the whole text, so a wider label shows more again and the
        // accessible name stays complete.
        const QString shown = fontMetrics().elidedText(text_, Qt::ElideMiddle, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

  private:
    QString text_;
};

// The parts are children of this widget, which deletes them. The card is made after the loupe and
// so lies above it. layoutParts() is called here because a hidden widget gets no resize event
// until it is shown.
Preview::Preview(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      label_(new LocationLabel(this)),
      loupe_(new LoupeView(this)),
      card_(new TextCard(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->hide();
    label_->hide();
    resize(508, static_cast<int>(PreviewView::height));
    layoutParts();
}

Preview::~Preview() = default;

// isVisibleTo(this) ignores whether the preview itself is on screen, so the answer holds while the
// window is hidden.
QString Preview::locationText() const {
    return label_->isVisibleTo(this) ? label_->text() : QString();
}

bool Preview::showsIcon() const {
    return icon_->isVisibleTo(this) && !icon_->pixmap().isNull();
}

void Preview::resizeEvent(QResizeEvent*) {
    layoutParts();
}

void Preview::layoutParts() {
    // height() is qualified because PreviewView has a member of that name too.
    const int W = width(), H = QWidget::height();
    // In y-down terms: the location line on top, the picture or card below it.
    const QRect icon(2, 1, 16, 16), label(24, 2, std::max(0, W - 26), 16);
    // With a location the body starts 22 points down: a strip 96 high leaves it 74. Without one it
    // takes the whole strip.
    const QRect body = location_ ? QRect(0, 22, W, std::max(0, H - 22)) : QRect(0, 0, W, H);
    if (icon_->geometry() != icon) icon_->setGeometry(icon);
    if (label_->geometry() != label) label_->setGeometry(label);
    if (loupe_->geometry() != body) loupe_->setGeometry(body);
    if (card_->geometry() != body) card_->setGeometry(body);
}

void Preview::show(const std::optional<Location>& location, const Body& body) {
    if (location != location_) {
        location_ = location;
        const QImage image = location ? iconImage(location->icon) : QImage();
        if (image.isNull()) {
            icon_->clear();
        } else {
            // Scaled to device pixels and then marked with the ratio: at ratio 2 a square icon has
            // 32 × 32 pixels and still covers 16 × 16 points.
            const double ratio = devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(
                image.scaled(QSize(16, 16) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
            icon_->setPixmap(pixmap);
        }
        label_->setText(location ? QString::fromStdString(location->text) : QString());
        icon_->setVisible(location.has_value());
        label_->setVisible(location.has_value());
        // The body's rectangle depends on location_, so this follows the assignment; it comes
        // before the body is passed on, so the loupe gets its picture at the final size.
        layoutParts();
    }
    if (const auto* picture = std::get_if<Picture>(&body)) {
        loupe_->show(picture->image, picture->frame, picture->scale, picture->boxes);
        if (!showsPicture_) {
            showsPicture_ = true;
            card_->fadeTo(0);
        }
        return;
    }
    // A body that is no Picture must hold a Text, otherwise std::get throws.
    const auto& text = std::get<Text>(body);
    card_->setPositions(text.positions);
    card_->setText(Emphasis::text(text.text, text.query, text.recognised, text.options));
    if (showsPicture_) loupe_->clear();
    showsPicture_ = false;
    card_->fadeTo(1);
}

void Preview::clear() {
    loupe_->clear();
    card_->fadeTo(0);
    showsPicture_ = false;
    // Without the reset, a later show() with the same location would find no change and leave the
    // icon and label hidden.
    location_.reset();
    icon_->hide();
    label_->hide();
    layoutParts();
}

}  // namespace zendrik::views
