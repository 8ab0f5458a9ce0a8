/*
 * Builds the settings window with Qt widgets from the pane table and carries out what the
 * controller asks through the SettingsWindowView interface. Clicks, tab changes, focus changes and
 * captured keys go to the controller, which answers by calling the setters here; without a
 * controller the window can still switch tabs and close. The panes lie on top of one another in
 * paneArea_ without a layout, so showTab and applySize place them by hand. Sizes flow from
 * paneFittingSize to the controller and come back through setFrame or animateFrame. While
 * capturing_ is set, the keyboard is grabbed and key events are turned into recorder calls.
 */
#include "settingswindow/views/settings_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "base/l10n.h"
#include "settings/settings.h"
#include "settingswindow/views/status_icon.h"

namespace zendrik::views {

namespace {

// The widths depend on each other: 460 less two insets of 20 leaves the group's 420, and 420 less
// the box margins of 12 on both sides leaves the row's 396. The column width also equals the
// controller's contentWidth.
constexpr int kColumnWidth = 460;
constexpr int kColumnInset = 20;
constexpr int kColumnSpacing = 14;
constexpr int kGroupWidth = 420;
constexpr int kRowWidth = 396;
constexpr int kRowHeight = 22;

QString q(std::string_view s) {
    // The length is passed on because a string_view need not end in a null character.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString lq(std::string_view key) {
    return q(L(key));
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void useSecondaryColour(QWidget* w) {
    QPalette p = w->palette();
    // Fades the widget's own text colour instead of naming one, so that it suits light and dark
    // themes.
    p.setColor(QPalette::WindowText, withAlpha(p.color(QPalette::WindowText), 0.62));
    w->setPalette(p);
}

// Wrapping secondary text in the small font.
QLabel* smallText(const QString& text, int width, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    // A font set in pixels reports no positive point size, so its pixel size is scaled instead,
    // with a floor of 9: 13 becomes 11, and 10 would become 8 but is kept at 9.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 0.85);
    else
        f.setPixelSize(std::max(9, f.pixelSize() * 85 / 100));
    label->setFont(f);
    useSecondaryColour(label);
    // The fixed width settles where the text wraps, and with it the height the pane needs.
    label->setFixedWidth(width);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A horizontal row: leading widgets at the left, trailing at the right.
QWidget* row(std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    for (QWidget* v : leading) h->addWidget(v, 0, Qt::AlignVCenter);
    h->addStretch(1);
    for (QWidget* v : trailing) h->addWidget(v, 0, Qt::AlignVCenter);
    // All rows share one width, so the stretch in the middle lines up the trailing buttons of
    // different rows.
    w->setFixedWidth(kRowWidth);
    w->setMinimumHeight(kRowHeight);
    return w;
}

// The rounded box of a group.
class GroupBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        p.setPen(QPen(withAlpha(text, 0.14), 1));
        p.setBrush(withAlpha(text, 0.035));
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel keeps
        // the line sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Translates by role and not by name: Ctrl is stored as command, Alt as option and the Super key
// as control. Other flags, such as the keypad's, are dropped.
std::uint32_t carbonOf(Qt::KeyboardModifiers m) {
    std::uint32_t c = 0;
    if (m.testFlag(Qt::ControlModifier)) c |= HotKeyModifier::command;
    if (m.testFlag(Qt::AltModifier)) c |= HotKeyModifier::option;
    if (m.testFlag(Qt::ShiftModifier)) c |= HotKeyModifier::shift;
    if (m.testFlag(Qt::MetaModifier)) c |= HotKeyModifier::control;
    return c;
}

// The modifier a key is, in the stored encoding; 0 for modifier keys that do not count (AltGr);
// none for other keys.
std::optional<std::uint32_t> modifierKey(int key) {
    // Callers test whether a value is present, so a 0 still marks the key as a modifier. That is
    // how AltGr or Caps Lock is swallowed instead of being recorded as the shortcut's key.
    switch (key) {
        case Qt::Key_Control:
            return HotKeyModifier::command;
        case Qt::Key_Alt:
            return HotKeyModifier::option;
        case Qt::Key_Shift:
            return HotKeyModifier::shift;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return HotKeyModifier::control;
        case Qt::Key_AltGr:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return 0u;
        default:
            return std::nullopt;
    }
}

bool isCloseKey(const QKeyEvent* e) {
    // Needs Ctrl and nothing else apart from the keypad flag, so Ctrl+Shift+W is not taken for it
    // and can still be recorded.
    return e->key() == Qt::Key_W && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Drops the cached sizes along the way from a widget that was shown or hidden up to its top: the
// layouts' own and those the layouts keep of each widget.
void sizeChanged(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        // Without this, a size read straight after the change could still be the one from before
        // it.
        w->updateGeometry();
        if (w->layout()) w->layout()->invalidate();
    }
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsWindowEnvironment env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      env_(std::move(env)),
      toolbar_(new QToolBar(this)),
      paneArea_(new QWidget(this)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(lq("Zendrik Settings"));
    // Closing just hides the window, so that its widgets and the controller's pointer to it stay
    // usable and it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(24, 24));
    layout->addWidget(toolbar_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette lp = line->palette();
    lp.setColor(QPalette::WindowText, withAlpha(lp.color(QPalette::WindowText), 0.15));
    line->setPalette(lp);
    layout->addWidget(line);
    layout->addWidget(paneArea_, 1);

    // One expanding spacer on either side of the tab buttons keeps them in the middle of the
    // toolbar.
    auto spacer = [this] {
        auto* s = new QWidget(toolbar_);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return s;
    };
    toolbar_->addWidget(spacer());
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const QColor iconColour = palette().color(QPalette::WindowText);
    for (const SettingsPaneSpec& paneSpec : settingsPanes()) {
        QWidget* pane = buildPane(paneSpec);
        // paneArea_ has no layout, so the pane keeps the geometry given by hand and stays hidden
        // until its tab is selected.
        pane->setParent(paneArea_);
        pane->hide();
        panes_[paneSpec.tab] = pane;
        QAction* a = toolbar_->addAction(tabIcon(paneSpec.symbol, iconColour), lq(paneSpec.title));
        a->setCheckable(true);
        a->setData(QString::fromUtf8(tabName(paneSpec.tab).data()));
        group->addAction(a);
        tabActions_[paneSpec.tab] = a;
        const SettingsTab tab = paneSpec.tab;
        // `triggered` comes from the user's choice and not from setChecked, so showTab can mark
        // the tab's action without calling back into the controller.
        connect(a, &QAction::triggered, this, [this, tab] {
            if (controller_)
                controller_->selectTab(tab);
            else
                showTab(tab);
        });
    }
    toolbar_->addWidget(spacer());

    selected_ = settingsPanes().front().tab;
    tabActions_[selected_]->setChecked(true);
    panes_[selected_]->show();

    // Serves the normal case. During a recording the key press goes to captureKey, which handles
    // Ctrl+W itself.
    auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, [this] {
        if (controller_)
            controller_->closeWindow();
        else
            closeWindow();
    });

    // Needs selected_ to be set already, since applySize also lays out the selected pane.
    applySize(QSize(kColumnWidth, static_cast<int>(headerHeight() + paneFittingSize(selected_).height)));
}

SettingsWindow::~SettingsWindow() {
    // Gives the keyboard back directly, without going through the controller, which may no longer
    // exist at this point.
    if (capturing_) releaseKeyboard();
}

void SettingsWindow::setController(SettingsWindowController* controller) {
    // The pointer is not owned. Pass null before destroying the controller if the window lives on,
    // because events and clicks use it whenever it is set.
    controller_ = controller;
    if (!controller_) return;
    // The checkboxes were made from the same table, in the same order.
    Q_ASSERT(controller_->toggles().size() == toggleBoxes_.size());
    // The widgets were created with placeholder states; this fills them from the store.
    controller_->refreshControls();
}

// ---- Building

QWidget* SettingsWindow::buildPane(const SettingsPaneSpec& paneSpec) {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kColumnInset, kColumnInset, kColumnInset, kColumnInset);
    column->setSpacing(kColumnSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (const SettingsGroup& group : paneSpec.groups) column->addWidget(buildGroup(group), 0, Qt::AlignLeft);
    // The fixed width gives wrapped labels a definite height, which paneFittingSize relies on.
    pane->setFixedWidth(kColumnWidth);
    return pane;
}

QWidget* SettingsWindow::buildGroup(const SettingsGroup& group) {
    auto* box = new GroupBox;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(8);
    box->setFixedWidth(kGroupWidth);
    for (const SettingsItem& item : group.items) {
        switch (item.kind) {
            case SettingsItem::Kind::option:
                v->addWidget(buildOption(item));
                break;
            case SettingsItem::Kind::shortcut: {
                hotKeyButton_ = new QPushButton;
                hotKeyButton_->setCheckable(true);
                hotKeyButton_->setMinimumWidth(120);
                hotKeyButton_->setAccessibleName(lq("Shortcut"));
                connect(hotKeyButton_, &QPushButton::clicked, this, [this] {
                    if (controller_) controller_->recordHotKey();
                    // The click has already flipped the checkable button, so its state is set
                    // again from the real one. Without a controller, capturing_ is false and the
                    // button pops back up.
                    hotKeyButton_->setChecked(capturing_);
                });
                v->addWidget(row({new QLabel(lq(item.title))}, {hotKeyButton_}));
                hotKeyMessage_ = smallText({}, kRowWidth);
                hotKeyMessage_->setObjectName(QStringLiteral("hotKeyMessage"));
                // Hidden widgets take no room in the layout; setHotKeyMessage shows the line once
                // there is a text.
                hotKeyMessage_->hide();
                v->addWidget(hotKeyMessage_);
                break;
            }
            case SettingsItem::Kind::openAtLogin:
                loginBox_ = new QCheckBox(lq(item.title));
                // `clicked` and not `toggled`: setLoginBox then changes the box without asking for
                // the login item to be changed again.
                connect(loginBox_, &QCheckBox::clicked, this, [this](bool on) {
                    if (controller_) controller_->toggleLogin(on);
                });
                v->addWidget(loginBox_);
                break;
            case SettingsItem::Kind::clearRecents:
                clearRecents_ = new QPushButton(lq(item.title));
                // Stays disabled until the controller reports that there are recent searches.
                clearRecents_->setEnabled(false);
                connect(clearRecents_, &QPushButton::clicked, this, [this] {
                    if (controller_) controller_->clearRecents();
                });
                v->addWidget(clearRecents_, 0, Qt::AlignLeft);
                break;
            case SettingsItem::Kind::permissions:
                v->addWidget(buildPermissions());
                break;
        }
    }
    // An untitled group is the bare box; otherwise box and heading are wrapped together, so that
    // the column's spacing applies to them as one.
    if (group.title.empty()) return box;
    auto* titled = new QWidget;
    auto* t = new QVBoxLayout(titled);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(5);
    auto* title = new QLabel(lq(group.title));
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    useSecondaryColour(title);
    t->addWidget(title);
    t->addWidget(box);
    return titled;
}

QWidget* SettingsWindow::buildOption(const SettingsItem& item) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* box = new QCheckBox(lq(item.title));
    box->setObjectName(q(item.key));
    // The box's index becomes its tag, so it must be read before the push. Options have to be
    // built in table order to agree with the controller's toggles().
    const int tag = static_cast<int>(toggleBoxes_.size());
    toggleBoxes_.push_back(box);
    connect(box, &QCheckBox::clicked, this, [this, tag](bool on) {
        if (controller_) controller_->toggle(tag, on);
    });
    v->addWidget(box);
    // The detail starts where the checkbox's title starts.
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    // Asks the style where the text begins, since the size of the check mark differs between
    // styles.
    int offset = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box).left();
    // An offset outside 14 to 26 is taken as unusable and replaced by 20: a reported 30 becomes
    // 20, which leaves the detail 396 - 20 = 376 wide.
    if (offset < 14 || offset > 26) offset = 20;
    QLabel* detail = smallText(lq(item.detail), kRowWidth - offset);
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(offset, 0, 0, 0);
    indent->addWidget(detail);
    indent->addStretch(1);
    v->addLayout(indent);
    return w;
}

QWidget* SettingsWindow::buildPermissions() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto open = [this](StatusRow r, void (SettingsWindowController::*action)()) {
        auto* b = new QPushButton(lq("Open"));
        connect(b, &QPushButton::clicked, this, [this, action] {
            if (controller_) (controller_->*action)();
        });
        // Kept by row so that setOpenButtonHidden can find it. The extension row has no such
        // button, and openButton gives null for it.
        openButtons_[r] = b;
        return b;
    };
    // The icons must exist before the rows below, which place them.
    for (StatusRow r : {StatusRow::screen, StatusRow::accessibility, StatusRow::extension})
        icons_[r] = new StatusIcon;
    v->addWidget(row({icons_[StatusRow::screen], new QLabel(lq("Screen Recording"))},
                     {open(StatusRow::screen, &SettingsWindowController::openScreenSettings)}));
    v->addWidget(row({icons_[StatusRow::accessibility], new QLabel(lq("Accessibility"))},
                     {open(StatusRow::accessibility, &SettingsWindowController::openAXSettings)}));
    auto* chrome = new QWidget;
    auto* cv = new QVBoxLayout(chrome);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(2);
    cv->addWidget(row({icons_[StatusRow::extension], new QLabel(lq("Zendrik for Chrome"))}, {}));
    // Indented by its own margin, so that hiding it leaves nothing behind in the layout.
    chromeDetail_ = smallText(lq("not connected (install the extension and keep Chrome open)"), 374 + 22);
    // The margin counts within the label's fixed width of 396, so the text gets 374 and still ends
    // at the row's right edge.
    chromeDetail_->setContentsMargins(22, 0, 0, 0);
    cv->addWidget(chromeDetail_);
    // Starts hidden, so the first check that finds no connection counts as a change and makes the
    // controller refit the window.
    chromeDetail_->hide();
    v->addWidget(chrome);
    v->addWidget(smallText(lq("Screen Recording is required. Accessibility is optional: for exact text, "
                              "scrolling and clicking."),
                           kRowWidth));
    return w;
}

// ---- Accessors

QCheckBox* SettingsWindow::toggleBox(int tag) const {
    return tag >= 0 && static_cast<std::size_t>(tag) < toggleBoxes_.size()
               ? toggleBoxes_[static_cast<std::size_t>(tag)]
               : nullptr;
}

QPushButton* SettingsWindow::openButton(StatusRow r) const {
    auto it = openButtons_.find(r);
    return it == openButtons_.end() ? nullptr : it->second;
}

StatusIcon* SettingsWindow::statusIcon(StatusRow r) const {
    // Throws for a row without an icon, so the table must contain the permissions item, which
    // creates all three.
    return icons_.at(r);
}

QWidget* SettingsWindow::pane(SettingsTab tab) const {
    return panes_.at(tab);
}

bool SettingsWindow::animating() const {
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

// ---- SettingsWindowView

void SettingsWindow::setToggle(int tag, bool on) {
    if (QCheckBox* b = toggleBox(tag)) b->setChecked(on);
}

void SettingsWindow::setClearRecentsEnabled(bool enabled) {
    if (clearRecents_) clearRecents_->setEnabled(enabled);
}

void SettingsWindow::setLoginBox(bool on) {
    if (loginBox_) loginBox_->setChecked(on);
}

void SettingsWindow::setHotKeyTitle(const std::string& title) {
    if (hotKeyButton_) hotKeyButton_->setText(q(title));
}

void SettingsWindow::setHotKeyMessage(const std::string& message) {
    if (!hotKeyMessage_) return;
    const bool hide = message.empty();
    hotKeyMessage_->setText(q(message));
    // isHidden tells the widget's own state even when its pane or the whole window is not showing;
    // isVisible would be false in those cases and make the comparison wrong.
    if (hotKeyMessage_->isHidden() == hide) return;
    hotKeyMessage_->setHidden(hide);
    // The cached sizes must go before the controller is told, because it measures the pane at
    // once.
    sizeChanged(hotKeyMessage_);
    if (controller_) controller_->paneChanged(SettingsTab::general);
}

void SettingsWindow::showStatus(StatusRow row, StatusState state, const std::string& text) {
    icons_.at(row)->show(state, q(text));
}

void SettingsWindow::setOpenButtonHidden(StatusRow row, bool hidden) {
    if (QPushButton* b = openButton(row)) b->setHidden(hidden);
}

bool SettingsWindow::extensionHintHidden() const {
    return chromeDetail_->isHidden();
}

void SettingsWindow::setExtensionHintHidden(bool hidden) {
    // Does not report the new height itself: the controller, which asked for the change, calls
    // paneChanged afterwards.
    chromeDetail_->setHidden(hidden);
    sizeChanged(chromeDetail_);
}

void SettingsWindow::showAlert(const std::string& message, const std::string& informative) {
    QMessageBox box(QMessageBox::Warning, lq("Zendrik"), q(message), QMessageBox::Ok, this);
    box.setInformativeText(q(informative));
    // Only this window waits for the answer; the hot key and the search bar keep working.
    box.setWindowModality(Qt::WindowModal);
    // Runs a nested event loop until the user answers, so other events, this window's loss of
    // focus among them, are handled before the call returns.
    box.exec();
}

void SettingsWindow::beep() {
    QApplication::beep();
}

void SettingsWindow::setKeyCapture(bool on) {
    // Keeps grabs and releases paired when the same state is set twice, as when hideEvent follows
    // a stopped recording.
    if (capturing_ == on) return;
    capturing_ = on;
    if (on)
        grabKeyboard();
    else
        releaseKeyboard();
    if (hotKeyButton_) hotKeyButton_->setChecked(on);
}

bool SettingsWindow::isShown() const {
    return QWidget::isVisible();
}

Rect SettingsWindow::frame() const {
    // The area inside the window manager's decoration. Here the frame thus exceeds the content by
    // the toolbar and its line alone, and frameWidth can return its argument unchanged.
    const QRect g = geometry();
    return Rect(g.x(), g.y(), g.width(), g.height());
}

double SettingsWindow::headerHeight() const {
    // The added 1 is the fixed height of the line under the toolbar.
    return toolbar_->sizeHint().height() + 1;
}

double SettingsWindow::contentHeight() const {
    return height() - headerHeight();
}

double SettingsWindow::frameWidth(double contentWidth) const {
    return contentWidth;
}

Size SettingsWindow::paneFittingSize(SettingsTab tab) const {
    QWidget* p = panes_.at(tab);
    // Wrapped labels make the height depend on the width, so the layout is asked for its height at
    // the column's width. The minimum size hint is a lower bound that keeps the content from being
    // cut off.
    const int h = p->hasHeightForWidth() ? p->heightForWidth(kColumnWidth) : p->sizeHint().height();
    return Size{double(kColumnWidth), double(std::max(h, p->minimumSizeHint().height()))};
}

void SettingsWindow::showTab(SettingsTab tab) {
    QWidget* next = panes_.at(tab);
    // Laid out before it is shown, so that the pane does not appear for a moment at an old size.
    next->setGeometry(0, 0, kColumnWidth, static_cast<int>(paneFittingSize(tab).height));
    const bool changed = tab != selected_;
    if (changed) panes_.at(selected_)->hide();
    selected_ = tab;
    next->show();
    next->raise();
    tabActions_.at(tab)->setChecked(true);
    // The switch itself is complete here; what follows is just the fade, skipped when the tab is
    // unchanged, motion is reduced or nobody can see it.
    if (!changed || env_.reduceMotion() || !QWidget::isVisible()) return;
    // The new pane fades in over the old one's place.
    auto* effect = new QGraphicsOpacityEffect(next);
    effect->setOpacity(0);
    next->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", next);
    fade->setDuration(150);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Removing the effect also deletes it, and the pane is then painted directly again. `next` as
    // the context ties the connection to the pane's lifetime.
    connect(fade, &QPropertyAnimation::finished, next, [next] { next->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsWindow::setTitle(const std::string& title) {
    setWindowTitle(q(title));
}

void SettingsWindow::applySize(const QSize& size) {
    // A fixed size keeps the user from resizing the window, so each change of size has to pass
    // through here. The pane keeps its full height meanwhile, and a smaller window simply cuts it
    // off during an animation.
    setFixedSize(size);
    QWidget* p = panes_.at(selected_);
    p->setGeometry(0, 0, kColumnWidth, static_cast<int>(paneFittingSize(selected_).height));
}

void SettingsWindow::setFrame(const Rect& f) {
    // Otherwise a running animation would overwrite this size at its next step.
    if (animation_) animation_->stop();
    const QRect target(static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                       static_cast<int>(std::lround(f.width)), static_cast<int>(std::lround(f.height)));
    applySize(target.size());
    // The position changes only when asked; a new height keeps the top edge.
    if (QWidget::isVisible() && target.topLeft() != geometry().topLeft()) setGeometry(target);
}

void SettingsWindow::animateFrame(const Rect& target, std::function<void()> alongside,
                                  std::function<void()> done) {
    // An animation stopped early does not emit finished, so the replaced movement's `done` is not
    // run. The new one starts from the size reached so far, without a jump.
    if (animation_) animation_->stop();
    // Runs before any resizing, so that applySize already lays out the newly selected pane.
    if (alongside) alongside();
    const QSize from = size();
    const QSize to(static_cast<int>(std::lround(target.width)), static_cast<int>(std::lround(target.height)));
    // The larger of the two changes sets the duration below: 75 pixels give 100 ms, 30 would give
    // 40 and are raised to 60, and 300 would give 400 and are cut to 300.
    const int distance = std::max(std::abs(to.height() - from.height()), std::abs(to.width() - from.width()));
    // With nothing to animate, `done` runs before this call returns, so the caller must have set
    // its own state beforehand.
    if (env_.reduceMotion() || distance == 0) {
        setFrame(target);
        if (done) done();
        return;
    }
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // The animation object is reused. Without dropping the old connections, the handlers of
    // earlier targets would run as well.
    animation_->disconnect(this);
    // The usual window resize time: 0.2 s for every 150 pixels.
    animation_->setDuration(std::clamp(distance * 200 / 150, 60, 300));
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applySize(v.toSize()); });
    connect(animation_, &QVariantAnimation::finished, this, [this, target, done] {
        // Applies the exact target, including a position the steps leave alone, before `done`
        // reports the end.
        setFrame(target);
        if (done) done();
    });
    animation_->start();
}

void SettingsWindow::centre() {
    // Uses the screen the pointer is on, or the primary one when the pointer is on none; without
    // any screen the window stays where it is.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The available area leaves out panels and docks. With its centre at (960, 540), a window of
    // 460 by 600 gets its corner at (730, 240).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void SettingsWindow::activate() {
    // Clears the minimized flag alone, so that other window states survive.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void SettingsWindow::closeWindow() {
    // Goes through closeEvent, so the controller hears of this close as it does of one from the
    // title bar.
    QWidget::close();
}

// ---- Events

bool SettingsWindow::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::WindowActivate:
            // Activation makes the controller read the status rows again; deactivation below ends
            // a recording.
            if (controller_) controller_->windowDidBecomeKey();
            break;
        case QEvent::WindowDeactivate:
            if (controller_) controller_->windowDidResignKey();
            break;
        case QEvent::ShortcutOverride:
            // While recording, every key goes to the recorder, even those that are shortcuts.
            if (capturing_) {
                // Accepting the override makes Qt deliver the key as an ordinary key press instead
                // of triggering a shortcut, this window's own Ctrl+W included.
                e->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Caught before QWidget::event, which would otherwise use Tab to move the focus.
            if (capturing_ && captureKey(static_cast<QKeyEvent*>(e))) return true;
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

bool SettingsWindow::captureKey(QKeyEvent* e) {
    if (!controller_) return false;
    // The event's flags may or may not include the modifier key being pressed or released, so the
    // code below adds or removes it explicitly. Releasing Ctrl while Shift is held leaves Shift.
    const std::uint32_t held = carbonOf(e->modifiers());
    const auto modifier = modifierKey(e->key());
    if (e->type() == QEvent::KeyRelease) {
        if (modifier) controller_->recordingModifiersChanged(held & ~*modifier);
        // Releases of other keys are swallowed too, so that they do not reach a focused control.
        return true;
    }
    // Ctrl+W closes the window even during a recording, and so it cannot be recorded as a
    // shortcut.
    if (isCloseKey(e)) {
        controller_->closeWindow();
        return true;
    }
    // A key held down counts once; otherwise a rejected combination would beep with each repeat.
    if (e->isAutoRepeat()) return true;
    if (modifier) {
        controller_->recordingModifiersChanged(held | *modifier);
        return true;
    }
    KeyIdentity id;
    if (env_.identifyKey) id = env_.identifyKey(e->nativeScanCode(), e->nativeVirtualKey());
    // Escape is also recognised by its Qt key, so that a recording can be cancelled even when the
    // native lookup is not set or does not know the key.
    if (!id.code && e->key() == Qt::Key_Escape) id.code = SettingsWindowController::escapeKeyCode;
    controller_->recordKey(RecordedKey{id.code, held, id.label});
    return true;
}

void SettingsWindow::closeEvent(QCloseEvent* e) {
    // Ends a recording while the window still exists on screen, before the close is accepted.
    if (controller_) controller_->windowWillClose();
    e->accept();
}

void SettingsWindow::hideEvent(QHideEvent* e) {
    // The keyboard is never left grabbed by a hidden window.
    if (capturing_ && controller_) controller_->stopRecording();
    // Covers the case without a controller; with one, stopping the recording has normally released
    // the keyboard already.
    if (capturing_) setKeyCapture(false);
    QWidget::hideEvent(e);
}

}  // namespace zendrik::views
