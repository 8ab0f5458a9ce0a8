#include "session/views/offscreen_row.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <map>
#include <unordered_map>

#include "session/emphasis.h"

namespace zendrik::views {

namespace {

const QString kEllipsis = QStringLiteral("…");

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A text shaped in one font: its glyphs as drawn from the left end of its baseline, and how far it
// advances.
struct Shaped {
    QList<QGlyphRun> glyphs;
    double ascent = 0;  // of the laid-out line: the glyphs' positions are below its top
    double advance = 0;
};

struct QStringHash {
    std::size_t operator()(const QString& s) const { return qHash(s); }
};
using ShapedInFont = std::unordered_map<QString, Shaped, QStringHash>;

// The texts of the list, shaped once and kept: a keystroke makes every row again, but their texts
// are mostly the same words, and shaping them (to measure each run, then again to draw it) was
// most of the time a row took to draw. Only the list's few fonts are kept, and when the texts
// pile up beyond `kLimit` they are forgotten and shaped again as they come.
class ShapedTexts {
  public:
    // Call before taking texts for one drawing: what it returns stays valid until the next call.
    void begin() {
        if (count_ <= kLimit) return;
        for (auto& [key, texts] : fonts_) texts.clear();
        count_ = 0;
    }
    ShapedInFont& in(const QFont& font, Qt::LayoutDirection direction) {
        QString key = font.key();
        key += direction == Qt::RightToLeft ? QLatin1Char('<') : QLatin1Char('>');
        return fonts_[key];
    }
    const Shaped& of(ShapedInFont& texts, const QFont& font, Qt::LayoutDirection direction,
                     const QString& text) {
        auto [it, added] = texts.try_emplace(text);
        if (!added) return it->second;
        count_ += static_cast<std::size_t>(text.size()) + 1;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(direction);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid()) {
            it->second.ascent = line.ascent();
            it->second.advance = line.horizontalAdvance();
            it->second.glyphs = layout.glyphRuns();
        }
        return it->second;
    }

  private:
    // In characters (a window's title or a tab's address can be long): a few megabytes at most,
    // some thirty keystrokes' worth of rows in view.
    static constexpr std::size_t kLimit = 64 * 1024;
    std::map<QString, ShapedInFont> fonts_;
    std::size_t count_ = 0;  // characters kept
};

// The glyphs hold their fonts, which must go before the application's font engines do: the cache
// lives until the application ends (and is made again by a later one).
ShapedTexts* shapedTextsOfApp = nullptr;

ShapedTexts& shapedTexts() {
    if (!shapedTextsOfApp) {
        shapedTextsOfApp = new ShapedTexts;
        qAddPostRoutine([] {
            delete shapedTextsOfApp;
            shapedTextsOfApp = nullptr;
        });
    }
    return *shapedTextsOfApp;
}

// The runs' texts in their fonts, shaped through the cache.
class RunShaper {
  public:
    RunShaper(QPainter& p, const QFont& normal, const QFont& bold)
        : normal_(normal), bold_(bold), direction_(p.layoutDirection()) {
        shapedTexts().begin();
        normalTexts_ = &shapedTexts().in(normal, direction_);
        boldTexts_ = &shapedTexts().in(bold, direction_);
    }
    const Shaped& operator()(const QString& text, bool emphasised) const {
        return shapedTexts().of(emphasised ? *boldTexts_ : *normalTexts_, emphasised ? bold_ : normal_,
                                direction_, text);
    }

  private:
    const QFont& normal_;
    const QFont& bold_;
    Qt::LayoutDirection direction_;
    ShapedInFont* normalTexts_;
    ShapedInFont* boldTexts_;
};

void drawShaped(QPainter& p, const Shaped& s, double x, double baseline) {
    for (const QGlyphRun& g : s.glyphs) p.drawGlyphRun(QPointF(x, baseline - s.ascent), g);
}

// The grapheme clusters of the runs, each with its style and advance.
struct Cluster {
    QString text;
    bool emphasised;
    double advance;
};

std::vector<Cluster> clustersOf(const std::vector<OffscreenRow::Run>& runs, const RunShaper& shape) {
    std::vector<Cluster> out;
    for (const OffscreenRow::Run& r : runs) {
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, r.text);
        int start = 0;
        for (int end = f.toNextBoundary(); end != -1; end = f.toNextBoundary()) {
            const QString c = r.text.mid(start, end - start);
            out.push_back({c, r.emphasised, shape(c, r.emphasised).advance});
            start = end;
        }
    }
    return out;
}

}  // namespace

QFont listFont(double pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(static_cast<int>(pixelSize));
    f.setWeight(weight);
    return f;
}

OffscreenRow::OffscreenRow(RowShape shape, QRectF frame, Texts texts, QPixmap icon)
    : shape_(shape), frame_(frame), texts_(std::move(texts)), icon_(std::move(icon)) {}

bool OffscreenRow::setSelected(bool on) {
    if (selected_ == on) return false;
    selected_ = on;
    return true;
}
bool OffscreenRow::setHovering(bool on) {
    if (hovering_ == on) return false;
    hovering_ = on;
    return true;
}
bool OffscreenRow::setPressed(bool on) {
    if (pressed_ == on) return false;
    pressed_ = on;
    return true;
}

std::vector<OffscreenRow::Run> OffscreenRow::runsOf(const std::string& text) const {
    std::vector<Run> out;
    for (const EmphasisPiece& p : Emphasis::text(text, texts_.query, texts_.recognised, texts_.options))
        out.push_back({q(p.text), p.emphasised});
    return out;
}

void OffscreenRow::forgetShapedTexts() {
    delete shapedTextsOfApp;
    shapedTextsOfApp = nullptr;
}

void OffscreenRow::drawRuns(QPainter& p, const QRectF& box, const std::vector<Run>& runs, const QFont& normal,
                            const QFont& bold, const QColor& color, bool middle) {
    const QFontMetricsF nm(normal);
    const double baseline = box.top() + (box.height() + nm.ascent() - nm.descent()) / 2;
    p.setPen(color);
    const RunShaper shape(p, normal, bold);
    // Most texts fit: each run is measured and drawn whole.
    std::vector<const Shaped*> shaped;
    shaped.reserve(runs.size());
    double whole = 0;
    for (const Run& r : runs) whole += shaped.emplace_back(&shape(r.text, r.emphasised))->advance;
    if (whole <= box.width()) {
        double x = box.left();
        for (const Shaped* s : shaped) {
            drawShaped(p, *s, x, baseline);
            x += s->advance;
        }
        return;
    }
    // Too wide: cut between grapheme clusters.
    const std::vector<Cluster> clusters = clustersOf(runs, shape);
    double total = 0;
    for (const Cluster& c : clusters) total += c.advance;
    // Which clusters are drawn: all, or a head (and with `middle` a tail) around "…".
    std::size_t head = clusters.size(), tail = clusters.size();
    bool cut = false;
    const Shaped& ellipsis = shape(kEllipsis, false);
    if (total > box.width()) {
        cut = true;
        const double room = std::max(0.0, box.width() - ellipsis.advance);
        double used = 0;
        const double headRoom = middle ? room / 2 : room;
        head = 0;
        while (head < clusters.size() && used + clusters[head].advance <= headRoom)
            used += clusters[head++].advance;
        if (middle) {
            double right = room - used;
            while (tail > head && clusters[tail - 1].advance <= right) right -= clusters[--tail].advance;
        }
    }
    double x = box.left();
    auto draw = [&](std::size_t from, std::size_t to) {
        // Consecutive clusters of one style are drawn together, so that kerning and ligatures hold.
        std::size_t i = from;
        while (i < to) {
            const bool emphasised = clusters[i].emphasised;
            QString text;
            double advance = 0;
            for (; i < to && clusters[i].emphasised == emphasised; ++i) {
                text += clusters[i].text;
                advance += clusters[i].advance;
            }
            drawShaped(p, shape(text, emphasised), x, baseline);
            x += advance;
        }
    };
    draw(0, head);
    if (!cut) return;
    drawShaped(p, ellipsis, x, baseline);
    x += ellipsis.advance;
    if (middle) draw(tail, clusters.size());
}

void OffscreenRow::paint(QPainter& p, const QPalette& palette) const {
    const double w = frame_.width(), h = frame_.height();
    p.save();
    p.translate(frame_.topLeft());
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
    const QColor label = palette.color(QPalette::WindowText);
    if (selected_) {
        p.fillPath(shape, palette.color(QPalette::Highlight));
        if (pressed_) p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.12f));
    } else if (hovering_ || pressed_) {
        QColor fill = label;
        fill.setAlphaF(pressed_ ? 0.16f : 0.08f);
        p.fillPath(shape, fill);
    }
    const QColor selectedText = palette.color(QPalette::HighlightedText);
    const QColor primary = selected_ ? selectedText : label;
    QColor secondary = selected_ ? selectedText : label;
    secondary.setAlphaF(selected_ ? 0.8f : 0.55f);

    switch (shape_) {
        case RowShape::more: {
            const QFont f = listFont(12, QFont::Medium);
            drawRuns(p, QRectF(40, (h - 16) / 2, w - 50, 16), {{q(texts_.title), false}}, f, f, secondary,
                     false);
            break;
        }
        case RowShape::single: {
            if (!icon_.isNull()) {
                // The symbol takes the secondary colour.
                QPixmap tinted(icon_.size());
                tinted.setDevicePixelRatio(icon_.devicePixelRatio());
                tinted.fill(Qt::transparent);
                QPainter t(&tinted);
                t.drawPixmap(0, 0, icon_);
                t.setCompositionMode(QPainter::CompositionMode_SourceIn);
                t.fillRect(tinted.rect(), secondary);
                t.end();
                p.drawPixmap(QRectF(14, (h - 16) / 2, 16, 16), tinted, QRectF(tinted.rect()));
            }
            const QFont f = listFont(13);
            drawRuns(p, QRectF(40, (h - 17) / 2, w - 50, 17), {{q(texts_.title), false}}, f, f, primary,
                     false);
            break;
        }
        case RowShape::ordinary: {
            if (!prepared_) {
                titleRuns_ = runsOf(texts_.title);
                snippetRuns_ = runsOf(texts_.snippet);
                prepared_ = true;
            }
            double x0 = 10;
            if (!icon_.isNull()) {
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                // Scaled proportionally into 24 × 24.
                QSizeF s = QSizeF(icon_.size()) / icon_.devicePixelRatio();
                s.scale(24, 24, Qt::KeepAspectRatio);
                p.drawPixmap(QRectF(10 + (24 - s.width()) / 2, (h - 24) / 2 + (24 - s.height()) / 2,
                                    s.width(), s.height()),
                             icon_, QRectF(icon_.rect()));
                x0 = 40;
            }
            drawRuns(p, QRectF(x0, 5, w - x0 - 84, 17), titleRuns_, listFont(13),
                     listFont(13, QFont::DemiBold), primary, texts_.truncateMiddle);
            drawRuns(p, QRectF(x0, h - 21, w - x0 - 10, 16), snippetRuns_, listFont(12),
                     listFont(12, QFont::DemiBold), secondary, false);
            if (!texts_.badge.empty()) {
                QFont badge = listFont(12);
                badge.setStyleHint(QFont::Monospace, QFont::PreferDefault);
                p.setFont(badge);
                p.setPen(secondary);
                p.drawText(QRectF(w - 78, 6, 70, 16), Qt::AlignRight | Qt::AlignVCenter, q(texts_.badge));
            }
            break;
        }
    }
    p.restore();
}

}  // namespace zendrik::views
