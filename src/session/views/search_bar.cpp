/*
 * Builds the bar row and its footer, paints their background, and turns what the user does there
 * into calls on the handlers set from outside. A key press passes through eventFilter before the
 * field sees it: with Control held it is first offered to the shortcut target, then it is mapped
 * to a command for the event target, and a key neither takes goes on to the line edit, Tab and
 * Backtab apart. Typing is reported through textDidChange, whereas setText stays silent. Sizes and
 * frames depend on whether showStatus last chose the label or the button, so call it before
 * measuring or placing the status.
 */
#include "session/views/search_bar.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>

#include "base/l10n.h"
#include "session/views/menu_button.h"
#include "session/views/options_menu.h"
#include "settings/settings.h"

namespace zendrik::views {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Control plays the part of the command key here, so a test of `mods.command` elsewhere in the bar
// means that Control is held.
KeyModifiers modifiersOf(Qt::KeyboardModifiers m) {
    return KeyModifiers{.command = m.testFlag(Qt::ControlModifier),
                        .option = m.testFlag(Qt::AltModifier),
                        .shift = m.testFlag(Qt::ShiftModifier)};
}

// The key's text ignoring modifiers, lower-cased, as the shortcut table names keys. A key of the
// digit row names its digit also where the digit needs Shift (AZERTY's key of "1" gives "&").
std::string shortcutKey(const QKeyEvent* e, const ViewEnvironment& env) {
    const int k = e->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) return "\r";
    // Computed from the key code, not from the event's text, which with Control held may be a
    // control character: Key_C is two after Key_A and gives "c", with or without Shift.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (k - Qt::Key_A)));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return std::string(1, static_cast<char>(k));
    // Has to come before the printable fallback below, which would otherwise name AZERTY's digit
    // key "&". With Shift held or on the keypad the lookup is skipped and the key keeps its own
    // symbol.
    if (!(e->modifiers() & (Qt::ShiftModifier | Qt::KeypadModifier)) && env.digitOnKey && e->nativeScanCode())
        if (const std::optional<int> digit = env.digitOnKey(e->nativeScanCode()))
            return std::string(1, static_cast<char>('0' + *digit));
    // Qt's key codes in this range equal the ASCII codes, so a comma gives ",". Keys outside it,
    // such as the arrows, yield an empty name, and eventFilter then asks no shortcut target.
    if (k >= 0x20 && k < 0x7f) return std::string(1, static_cast<char>(k));
    return {};
}

// Whether the ten digits of the font are of one width.
bool hasTabularDigits(const QFont& font) {
    const QFontMetricsF m(font);
    const double zero = m.horizontalAdvance(QLatin1Char('0'));
    // Each digit is compared with the zero; the tolerance of 0.01 absorbs rounding in the
    // fractional widths.
    for (char c = '1'; c <= '9'; ++c)
        if (std::abs(m.horizontalAdvance(QLatin1Char(c)) - zero) > 0.01) return false;
    return true;
}

// The font with digits of one width, so that "3 of 12" keeps its place while the numbers change:
// the font itself where its digits are tabular (most are), else a common sans family whose digits
// are, else the fixed-width system font, at the same size and weight.
QFont withTabularDigits(const QFont& font) {
    if (hasTabularDigits(font)) return font;
    for (const char* family : {"DejaVu Sans", "Noto Sans", "Liberation Sans", "Nimbus Sans"}) {
        QFont f = font;
        f.setFamilies({QString::fromLatin1(family)});
        // Qt silently substitutes another font for a family that is not installed, so the resolved
        // family must be checked as well as its digits.
        if (QFontInfo(f).family() == QLatin1String(family) && hasTabularDigits(f)) return f;
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is carried over in pixels, so the font passed in must have had its pixel size set;
    // one sized in points reports -1 here.
    fixed.setPixelSize(font.pixelSize());
    fixed.setWeight(font.weight());
    return fixed;
}

}  // namespace

SearchBar::SearchBar(const ViewEnvironment& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      icon_(new MenuButton(this)),
      field_(new QLineEdit(this)),
      status_(new QLabel(this)),
      statusButton_(new QPushButton(this)),
      footer_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(540, 52);

    QFont fieldFont = field_->font();
    fieldFont.setPixelSize(20);
    field_->setFont(fieldFont);
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->setAccessibleName(q(L("Search the screen")));
    // The filter lets the bar see key presses before the line edit acts on them.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textEdited, this, [this] {
        if (!programmaticEdit_ && target_) target_->textDidChange();
    });

    QFont statusFont = status_->font();
    statusFont.setPixelSize(12);
    // The pixel size is set before this call because the fixed-width fallback copies it.
    status_->setFont(withTabularDigits(statusFont));
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette sp = status_->palette();
    QColor secondary = sp.color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    sp.setColor(QPalette::WindowText, secondary);
    status_->setPalette(sp);

    QFont buttonFont = statusButton_->font();
    buttonFont.setPixelSize(12);
    buttonFont.setWeight(QFont::Medium);
    statusButton_->setFont(buttonFont);
    statusButton_->setFlat(true);
    statusButton_->setCursor(Qt::PointingHandCursor);
    // Without this a click on the button could take the keyboard away from the query field.
    statusButton_->setFocusPolicy(Qt::NoFocus);
    statusButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(highlight); }"));
    statusButton_->hide();
    connect(statusButton_, &QPushButton::clicked, this, [this] {
        if (target_) target_->statusClicked();
    });

    QFont footerFont = footer_->font();
    footerFont.setPixelSize(11);
    footer_->setFont(footerFont);
    QPalette fp = footer_->palette();
    QColor tertiary = fp.color(QPalette::WindowText);
    tertiary.setAlphaF(0.3f);
    fp.setColor(QPalette::WindowText, tertiary);
    footer_->setPalette(fp);
    footer_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    footer_->setTextFormat(Qt::PlainText);
    footer_->hide();

    icon_->onPress = [this] { openOptions(); };
}

SearchBar::~SearchBar() = default;

// With a settings store the menu is run right here and a chosen recent search comes back through
// useRecentSearch; the session hears of the press only when there is no store.
void SearchBar::openOptions() {
    if (optionsSource_) {
        OptionsMenu::run(*optionsSource_, icon_, [this](const std::string& text) { useRecentSearch(text); });
    } else if (target_) {
        target_->optionsPressed();
    }
}

void SearchBar::useRecentSearch(const std::string& text) {
    setText(text);
    field_->setCursorPosition(static_cast<int>(field_->text().size()));
    // setText reports nothing to the session, so the change has to be announced here, or the field
    // would show the recent search without a search being made.
    if (target_) target_->textDidChange();
}

void SearchBar::setPlaceholder(const std::string& text) {
    field_->setPlaceholderText(q(text));
}
void SearchBar::setStatusToolTip(const std::string& text) {
    status_->setToolTip(q(text));
}
std::string SearchBar::text() const {
    return field_->text().toStdString();
}

void SearchBar::setText(const std::string& text) {
    programmaticEdit_ = true;
    field_->setText(q(text));
    programmaticEdit_ = false;
}

void SearchBar::focusAndSelectAll() {
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

// Exactly one of the label and the button is left unhidden. statusFittingSize and setFrames read
// that choice back, so no separate flag is kept.
void SearchBar::showStatus(const std::string& text, bool asButton) {
    if (asButton) {
        statusButton_->setText(q(text));
        status_->hide();
        statusButton_->show();
    } else {
        status_->setText(q(text));
        statusButton_->hide();
        status_->show();
    }
}

Size SearchBar::statusFittingSize() const {
    // isVisibleTo asks whether the button would show if the bar did, so the right widget is
    // measured even while the bar itself is still hidden; isVisible would be false then.
    const QSize s = statusButton_->isVisibleTo(this) ? statusButton_->sizeHint() : status_->sizeHint();
    return {static_cast<double>(s.width()), static_cast<double>(s.height())};
}

double SearchBar::fieldFittingHeight() const {
    return field_->sizeHint().height();
}

void SearchBar::setFrames(const BarFrames& f) {
    // The frames are y-up inside this view; Qt places children y-down.
    const double h = height();
    // Flips a rectangle by its upper edge: in a bar 52 high, a frame with y 8 and height 30 has
    // maxY 38 and lands at y 14. Position and size are each rounded to whole points.
    auto place = [h](QWidget* w, const Rect& r) {
        w->setGeometry(QRect(static_cast<int>(std::lround(r.minX())),
                             static_cast<int>(std::lround(h - r.maxY())),
                             static_cast<int>(std::lround(std::abs(r.width))),
                             static_cast<int>(std::lround(std::abs(r.height)))));
    };
    place(icon_, f.icon);
    place(field_, f.field);
    place(statusButton_->isVisibleTo(this) ? static_cast<QWidget*>(statusButton_) : status_, f.status);
}

void SearchBar::setFooterText(const std::string& text) {
    footer_->setText(q(text));
}

// No frame means no footer. A frame is relative to the results area, so y 10 becomes 62 in the
// bar, and it needs no flip, unlike those in setFrames.
void SearchBar::setFooterFrame(const std::optional<Rect>& frame) {
    if (!frame) {
        footer_->hide();
        return;
    }
    // The results area starts directly below the 52-point bar row and runs y-down like Qt.
    footer_->setGeometry(
        QRect(static_cast<int>(std::lround(frame->x)), static_cast<int>(std::lround(52 + frame->y)),
              static_cast<int>(std::lround(frame->width)), static_cast<int>(std::lround(frame->height))));
    footer_->show();
}

void SearchBar::setOptionsIndicator(bool wordStart, bool caseSensitive) {
    icon_->setAccented(wordStart || caseSensitive);
    // Word start without case gives "Search options: Starts with"; case alone gives "Search
    // options: Contains · Match case", each part translated. The icon is accented as soon as
    // either option is on.
    std::string tip = L("Search options") + ": " + (wordStart ? L("Starts with") : L("Contains"));
    if (caseSensitive) tip += " · " + L("Match case");
    icon_->setToolTip(q(tip));
}

// Judged from the palette alone: the appearance counts as dark when the window colour is darker
// than the text drawn on it.
bool SearchBar::isDark() const {
    const QColor bg = palette().color(QPalette::Window);
    const QColor fg = palette().color(QPalette::WindowText);
    return bg.lightnessF() < fg.lightnessF();
}

QColor SearchBar::borderColor() const {
    return isDark() ? QColor::fromRgbF(1, 1, 1, 0.15f) : QColor::fromRgbF(0, 0, 0, 0.12f);
}

void SearchBar::changeEvent(QEvent* e) {
    // The appearance changed: the border colour is recomputed at the next paint.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(e);
}

void SearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor fill = palette().color(QPalette::Window);
    const bool opaque = !env_.compositing();
    if (!opaque) fill.setAlphaF(0.92f);
    const QColor border = borderColor();
    const qreal ratio = devicePixelRatioF();
    // The cached picture is measured in device pixels: 540 by 52 points at scale 2 make 1080 by
    // 104.
    const QSize pixels = size() * ratio;
    // Between whole scales a picture of the background would not meet the pixels exactly; while
    // the bar grows or shrinks, each size is drawn once only.
    const bool resized = pixels != lastPainted_;
    lastPainted_ = pixels;
    // The first paint at a new size goes straight to the widget, the next one at that size builds
    // the picture, and later ones copy it. During an animated resize no picture is thus made for a
    // size seen once. A scale such as 1.5 always draws directly.
    if (ratio != std::floor(ratio) || (resized && background_.size() != pixels)) {
        drawBackground(p, fill, border, opaque);
        return;
    }
    // Everything drawBackground depends on is compared here; a new input to it needs a remembered
    // value too, or a stale picture would stay on screen.
    if (background_.size() != pixels || background_.devicePixelRatio() != ratio || backgroundFill_ != fill ||
        backgroundBorder_ != border || backgroundOpaque_ != opaque) {
        background_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that drawBackground can go on working in points.
        background_.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, and those outside the rounded corners are not
        // painted when the fill is translucent.
        background_.fill(Qt::transparent);
        QPainter bp(&background_);
        drawBackground(bp, fill, border, opaque);
        backgroundFill_ = fill;
        backgroundBorder_ = border;
        backgroundOpaque_ = opaque;
    }
    // Only the part to repaint is copied: the painter is clipped to it.
    p.drawImage(QPointF(0, 0), background_);
}

// Frees the picture while the bar is hidden. lastPainted_ is kept, so a bar shown again at the
// same size and a whole scale rebuilds it at the first paint.
void SearchBar::hideEvent(QHideEvent*) {
    background_ = QImage();
}

void SearchBar::drawBackground(QPainter& p, const QColor& fill, const QColor& border, bool opaque) const {
    p.setRenderHint(QPainter::Antialiasing);
    if (opaque)
        // The window's shape cuts the corners; every pixel inside it is opaque, or its edge would
        // show the black of a window nobody composites.
        p.fillRect(rect(), fill);
    QPainterPath bg;
    // The inset of 0.25 is half the pen's width of 0.5, which keeps the whole border inside the
    // widget.
    bg.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 18, 18);
    p.fillPath(bg, fill);
    p.strokePath(bg, QPen(border, 0.5));
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
    const KeyModifiers mods = modifiersOf(e->modifiers());
    // Claim every key we may handle before Qt's own shortcuts and the field's bindings see it.
    if (event->type() == QEvent::ShortcutOverride) {
        // An accepted override makes Qt deliver the key as an ordinary press instead of firing a
        // shortcut, so it comes back to this filter as a KeyPress.
        if (mods.command) {
            e->accept();
            return true;
        }
        return false;
    }
    if (mods.command) {
        const std::string key = shortcutKey(e, env_);
        // A shortcut nobody performs falls through, so Control with Down can still become
        // moveToEndOfDocument.
        if (!key.empty() && shortcutTarget_ && shortcutTarget_->performShortcut(key, mods)) return true;
    }
    FieldCommand command = FieldCommand::other;
    switch (e->key()) {
        case Qt::Key_Return:
            command = FieldCommand::insertNewline;
            break;
        case Qt::Key_Enter:
            command = FieldCommand::insertNewlineIgnoringFieldEditor;
            break;
        case Qt::Key_Down:
            command = mods.command ? FieldCommand::moveToEndOfDocument : FieldCommand::moveDown;
            break;
        case Qt::Key_Up:
            command = mods.command ? FieldCommand::moveToBeginningOfDocument : FieldCommand::moveUp;
            break;
        case Qt::Key_End:
            // Without Control the command stays `other`, and the line edit moves its own cursor to
            // the end or, for Home, to the start.
            if (mods.command) command = FieldCommand::moveToEndOfDocument;
            break;
        case Qt::Key_Home:
            if (mods.command) command = FieldCommand::moveToBeginningOfDocument;
            break;
        case Qt::Key_Tab:
            command = FieldCommand::insertTab;
            break;
        case Qt::Key_Backtab:
            command = FieldCommand::insertBacktab;
            break;
        case Qt::Key_Escape:
            command = FieldCommand::cancelOperation;
            break;
        default:
            break;
    }
    if (command == FieldCommand::other) return false;
    if (target_ && target_->doCommand(command, mods)) return true;
    // Tab and Return never leave the field, handled or not.
    return command == FieldCommand::insertTab || command == FieldCommand::insertBacktab;
}

}  // namespace zendrik::views
