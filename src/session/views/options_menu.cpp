/*
 * Fills a menu from the current settings and runs it under a widget. Each item carries a handler
 * that writes its setting, or passes a recent search to onRecent, when it is triggered. Check
 * marks are read once, while the menu is built, so a menu shows the settings as they were then.
 */
#include "session/views/options_menu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "base/l10n.h"
#include "settings/settings.h"

namespace zendrik::views {

namespace OptionsMenu {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QAction* checkItem(QMenu& menu, const std::string& title, bool on, std::function<void()> act) {
    QAction* a = menu.addAction(q(title));
    a->setCheckable(true);
    a->setChecked(on);
    // The menu is the connection's context, so the handler goes when the menu does.
    QObject::connect(a, &QAction::triggered, &menu, [act = std::move(act)] { act(); });
    return a;
}
}  // namespace

void build(QMenu& menu, Settings& settings, std::function<void(const std::string&)> onRecent) {
    // The handlers keep this pointer, so the settings must outlive the menu.
    Settings* s = &settings;
    if (s->rememberSearches()) {
        menu.addSection(q(L("Recent Searches")));
        const auto recents = s->recentSearches();
        for (const std::string& text : recents) {
            QAction* a = menu.addAction(q(text));
            a->setData(q(text));
            QObject::connect(a, &QAction::triggered, &menu, [onRecent, a] {
                // The search comes from the item's data, not from its label.
                const QVariant v = a->data();
                if (onRecent && v.typeId() == QMetaType::QString) onRecent(v.toString().toStdString());
            });
        }
        if (recents.empty()) {
            menu.addAction(q(L("No recent searches")))->setEnabled(false);
        } else {
            QAction* clear = menu.addAction(q(L("Clear Recent Searches")));
            QObject::connect(clear, &QAction::triggered, &menu, [s] { s->clearRecentSearches(); });
        }
        menu.addSeparator();
    }
    // This item and the next show one flag from both sides, so exactly one starts checked.
    // Choosing the checked one writes the same value again.
    checkItem(menu, L("Contains"), !s->wordStart(), [s] { s->setWordStart(false); });
    checkItem(menu, L("Starts with"), s->wordStart(), [s] { s->setWordStart(true); });
    checkItem(menu, L("Match case"), s->caseSensitive(), [s] { s->setCaseSensitive(!s->caseSensitive()); });
    menu.addSeparator();
    QAction* loupe =
        checkItem(menu, L("Show Preview"), s->showLoupe(), [s] { s->setShowLoupe(!s->showLoupe()); });
    loupe->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    loupe->setShortcutVisibleInContextMenu(true);
    checkItem(menu, L("Remember Recent Searches"), s->rememberSearches(),
              [s] { s->setRememberSearches(!s->rememberSearches()); });
}

void run(Settings& settings, QWidget* anchor, std::function<void(const std::string&)> onRecent) {
    QMenu menu(anchor);
    build(menu, settings, std::move(onRecent));
    menu.setActiveAction(nullptr);
    // exec returns only when the menu closes, which lets the menu live on the stack. For an anchor
    // 28 high it opens at y 32.
    menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

}  // namespace OptionsMenu

}  // namespace zendrik::views
