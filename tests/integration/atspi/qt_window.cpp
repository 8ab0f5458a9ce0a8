// A Qt Widgets window with one widget of each kind the accessibility reader handles.
// Usage: qt_window TITLE X Y SECRET [EXTRA_LABELS]
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

// Returns 2 when TITLE, X, Y or SECRET is missing. QApplication is built before that check because
// it takes argc by reference and removes the options Qt itself understands, so the indexes below
// count what is left.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) return 2;
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[1]));
    window.move(QString(argv[2]).toInt(), QString(argv[3]).toInt());
    window.resize(700, 500);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Hello from the Qt target label"));
    layout->addWidget(new QLineEdit("qt entry text"));
    // The secret is the field's real value. The echo mode set next changes what the widget
    // displays, while text() would still return it.
    auto* password = new QLineEdit(QString::fromUtf8(argv[4]));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    // The empty middle line gives the reader a paragraph without text between two that have some.
    auto* area = new QPlainTextEdit("first qt line\n\nthird qt line");
    area->setFixedHeight(80);
    layout->addWidget(area);
    layout->addWidget(new QPushButton("Qt press me"));
    layout->addWidget(new QCheckBox("Qt check option"));
    auto* link = new QLabel("<a href=\"http://127.0.0.1/\">Qt example link</a>");
    layout->addWidget(link);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QLabel("inside qt page"), "Qt first tab");
    tabs->addTab(new QLabel("other qt page"), "Qt second tab");
    layout->addWidget(tabs);
    // toInt gives 0 for text that is not a number, so such an argument adds no labels.
    const int extra = argc > 5 ? QString(argv[5]).toInt() : 0;
    if (extra > 0) {
        // Small labels, forty to a row, all inside the window (for benchmarks).
        QFont small = window.font();
        small.setPixelSize(5);
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setSpacing(0);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        // With 45 extra labels the first row holds c0 to c39 and the second c40 to c44; std::min
        // stops the short last row.
        for (int start = 0; start < extra; start += 40) {
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setSpacing(2);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            for (int k = start; k < std::min(extra, start + 40); ++k) {
                auto* cell = new QLabel(QString("c%1").arg(k));
                cell->setFont(small);
                rowLayout->addWidget(cell);
            }
            // The stretch takes the spare width, so the labels keep their own size at the left.
            rowLayout->addStretch(1);
            rowsLayout->addWidget(row);
        }
        layout->addWidget(rows, 1);
    }
    window.show();
    return app.exec();
}
