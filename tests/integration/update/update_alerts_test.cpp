/*
 * Shows update offers through QtUpdateAlerts in a real QApplication that needs no display. The
 * test finds the visible message box among the top-level widgets, inspects its labels and default
 * button, then answers it, first by a click and then by closing it. Both answers go into one
 * vector, so the order of the callbacks is checked too.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

#include "app/update_glue.h"

namespace zendrik::app {
namespace {

// Hidden boxes are skipped, so the first offer, once answered, can't be taken for the second even
// if its object still exists.
QMessageBox* shownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The offer as the user meets it: release notes from the feed shown as they are, never as markup;
// not modal; the first button the default; closing the window chooses nothing.
TEST(UpdateAlerts, ShowTheFeedsTextPlainlyAndReportTheChosenButton) {
    // Must come before the QApplication, which picks its platform plugin as it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they have to outlive it.
    static int argc = 1;
    static char name[] = "update_alerts_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QtUpdateAlerts alerts;
    const std::string notes =
        "<b>Bold</b> <img src=\"https://evil.example/x.png\"> <a href=\"file:///etc\">link</a>";
    std::vector<int> chosen;
    alerts.show({"Zendrik <i>2.0</i> is available",
                 notes + "\n\nYou have version 1.0.",
                 {"Install and Restart", "Later"}},
                [&](int i) { chosen.push_back(i); });
    QApplication::processEvents();
    auto* box = qobject_cast<QMessageBox*>(shownBox());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal) << "a search opened meanwhile still gets the keyboard";
    bool sawNotes = false;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // A message box can have labels without text, such as the icon's.
        if (label->text().isEmpty()) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        if (label->text().toStdString() == notes + "\n\nYou have version 1.0.") sawNotes = true;
    }
    EXPECT_TRUE(sawNotes);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Install and Restart");
    box->defaultButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(chosen, std::vector<int>{0});

    alerts.show({"Zendrik 2.0 is available", "", {"Install and Restart", "Later"}},
                [&](int i) { chosen.push_back(i); });
    QApplication::processEvents();
    box = qobject_cast<QMessageBox*>(shownBox());
    ASSERT_NE(box, nullptr);
    // No button is clicked here, yet the callback must bring 1, the index of "Later", after the 0
    // from the first offer.
    box->close();
    QApplication::processEvents();
    EXPECT_EQ(chosen, (std::vector<int>{0, 1})) << "closing the window is \"Later\"";
}

}  // namespace
}  // namespace zendrik::app
