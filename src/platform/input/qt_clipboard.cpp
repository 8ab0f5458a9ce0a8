/*
 * Replaces the desktop clipboard's content with text taken as UTF-8, and does nothing while no
 * QGuiApplication exists.
 */
#include "platform/input/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zendrik::input {

void QtClipboard::setText(const std::string& text) {
    if (!qGuiApp) return;
    QClipboard* c = QGuiApplication::clipboard();
    c->clear(QClipboard::Clipboard);
    c->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace zendrik::input
