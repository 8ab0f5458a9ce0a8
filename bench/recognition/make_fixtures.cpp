// Renders the recognition benchmark's fixtures: desktops with light and dark terminals and a
// browser page, a web page with paragraphs, a table, small labels and links, and German text.
// Each scene is written as NAME.png with NAME.json, the ground truth: every word drawn, with its
// box in image pixels (origin top-left).
//
//   QT_QPA_PLATFORM=offscreen bench_make_fixtures OUTPUT_FOLDER
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <cstdio>

namespace {

// Draws made-up screens with a painter and, with the same font metrics, works out where each word
// landed, so picture and word list come from one pass. A Scene holds the image, the painter, the
// current clip and the words recorded so far. The free functions build up windows, terminals and
// pages through Scene::text, which draws a line and records its words. main loads the fonts into
// these two names first, because Scene::font reads them, then for each scene constructs it, draws
// it and saves it last, since saving ends the painter.
QString sansFamily, monoFamily;

// Coordinates passed to the methods are unscaled; the painter's transform and the multiplication
// in text turn them into image pixels. The painter is declared after the image, so it is destroyed
// first and never outlives the surface it paints on.
struct Scene {
    QString name;
    double scale;
    QImage image;
    QJsonArray words;
    QPainter painter;
    QRectF clip;

    // Width and height are unscaled: 1440 × 900 at scale 2 gives an image of 2880 × 1800 pixels.
    // The clip starts as the whole scene, so text drawn before any window is recorded too.
    Scene(QString n, int w, int h, double s)
        : name(std::move(n)), scale(s), image(int(w * s), int(h * s), QImage::Format_RGB32) {
        image.fill(Qt::white);
        painter.begin(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(s, s);
        clip = QRectF(0, 0, w, h);
    }

    // Ignores the clip, which applies to text alone. Anything filled after text covers it while
    // its words stay recorded, so fill backgrounds first.
    void fill(QRectF r, QColor c) { painter.fillRect(r, c); }

    // The pixel size is unscaled as well and loses any fraction: 13 is drawn 26 image pixels high
    // at scale 2. Without hinting, the advances measured here at size 13 keep matching the glyphs
    // drawn enlarged.
    QFont font(bool mono, double px, bool bold = false) {
        QFont f(mono ? monoFamily : sansFamily);
        f.setPixelSize(int(px));
        f.setBold(bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }

    // Draws `text` with its baseline at (x, y); records every word that lies inside the clip.
    double text(double x, double y, const QString& text, const QFont& f, QColor color,
                bool underline = false) {
        QFont ff = f;
        ff.setUnderline(underline);
        painter.setFont(ff);
        painter.setPen(color);
        // The clip is set between save and restore so that it does not linger on the painter and
        // cut later fills and lines. It is given in unscaled coordinates, like the text position.
        painter.save();
        painter.setClipRect(clip);
        painter.drawText(QPointF(x, y), text);
        painter.restore();
        // Measured with the font that was drawn, underline included, and in unscaled units.
        QFontMetricsF m(ff);
        static const QRegularExpression wordRe("\\S+");
        auto it = wordRe.globalMatch(text);
        while (it.hasNext()) {
            auto match = it.next();
            QString word = match.captured();
            // The word starts where the text before it ends, so spaces and earlier words are
            // measured together as one prefix rather than summed word by word.
            const double left = x + m.horizontalAdvance(text.left(match.capturedStart()));
            const double width = m.horizontalAdvance(word);
            // Punctuation around a word is not part of what a user searches for.
            static const QRegularExpression edges("^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$");
            // Both ends are stripped, the inside is kept: "(garden" becomes "garden" and
            // "report.html" stays whole. The box below still spans the word as drawn, with its
            // punctuation.
            const QString core = QString(word).remove(edges);
            // Drops words with nothing to search for: a lone "$" or "|" is stripped to an empty
            // string.
            if (core.isEmpty() || !core.contains(QRegularExpression("[\\p{L}\\p{N}]"))) continue;
            // The box runs from ascent to descent of the font, not around the ink, so words on one
            // line share top and height whatever their letters.
            QRectF box(left, y - m.ascent(), width, m.ascent() + m.descent());
            // A word cut by the clip's edge is still partly visible in the picture but gets no
            // entry, as its full text cannot be read there.
            if (!clip.contains(box)) continue;
            QJsonObject o;
            o["text"] = core;
            // Order is x, y, width, height. At scale 2 a word starting at x = 12 is recorded at
            // 24.
            o["box"] =
                QJsonArray{box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale};
            words.append(o);
        }
        // The advance of the whole text, clipped or not, in unscaled units; page uses it to set
        // links side by side.
        return m.horizontalAdvance(text);
    }

    // The painter has to end before the image is written, so nothing can be drawn on the scene
    // afterwards. The JSON names the picture by file name only, so the two files belong in the
    // same folder.
    void save(const QString& folder) {
        painter.end();
        image.save(folder + "/" + name + ".png");
        QJsonObject root;
        root["image"] = name + ".png";
        root["scale"] = scale;
        root["words"] = words;
        QFile f(folder + "/" + name + ".json");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    }
};

// One entry is one terminal row; nothing wraps. A row beginning with "$" or "alice@" gets the
// prompt colour in terminal.
const QStringList kShellLight{
    "$ git log --oneline -6",
    "f3f1a3b Text recognition with a pool of workers",
    "9711b7c Session tests on fakes: lifecycle and status line",
    "e0a488e Settings tests use the matcher options",
    "6116743 Scan files and the command line search",
    "805c817 Text engine: characters, folding and lines",
    "$ ls -l src/screen",
    "-rw-r--r-- 1 alice staff  9876 Dec 30 05:33 ocr.cpp",
    "-rw-r--r-- 1 alice staff  4321 Dec 30 05:31 ocr.h",
    "-rw-r--r-- 1 alice staff  2468 Dec 30 05:30 ocr_layout.cpp",
    "drwxr-xr-x 2 alice staff  4096 Dec 30 05:29 tesseract",
    "$ make test",
    "Running 42 tests from 9 suites",
    "All tests passed in 1.25 seconds",
    "$ cat notes.txt",
    "Remember to order coffee beans and printer paper",
    "Meeting with Jonathan about the quarterly budget",
    "Call the dentist before Friday afternoon",
    "$ df -h /home",
    "Filesystem  Size  Used Avail Use% Mounted on",
    "/dev/sda2   457G  213G  221G  50% /home",
};
const QStringList kShellDark{
    "alice@desk:~/music$ ls",
    "Autumn_Leaves.flac  Blue_Monday.mp3  Clair_de_Lune.ogg",
    "alice@desk:~/music$ python3 inventory.py --verbose",
    "loading catalogue from /srv/shop/catalogue.csv",
    "found 1532 products in 27 categories",
    "warning: price missing for item 88213 (garden hose)",
    "warning: price missing for item 90417 (umbrella stand)",
    "writing summary to report.html",
    "done in 3.8 seconds",
    "alice@desk:~/music$ top -b -n 1 | head -5",
    "PID USER     PR  NI  VIRT   RES  %CPU  COMMAND",
    "812 alice    20   0  2.1g  312m  12.5  chromium",
    "901 alice    20   0  845m  120m   4.0  thunderbird",
    "977 root     20   0  310m   45m   1.2  Xorg",
    "alice@desk:~/music$ echo \"weekend hiking trip\"",
    "weekend hiking trip",
    "alice@desk:~/music$ uptime",
    "10:24:51 up 3 days, 4:12, 2 users, load average: 0.42",
    "alice@desk:~/music$ date",
    "Wed Dec 30 10:24:55 CET 2026",
};
// Already broken into lines, because Scene::text draws a single line.
const QStringList kParagraphs{
    "The village library opens a new reading room on the first floor next month. Visitors can borrow",
    "laptops for up to three hours, print documents at the front desk and join weekly workshops about",
    "photography, gardening and family history. Children under twelve need a parent or guardian.",
    "Opening hours change during the winter holidays: the building closes at four in the afternoon",
    "and stays closed on public holidays. Returned books can be dropped into the box by the entrance.",
};
// Picked by position: page takes the first two lines, the German scene all five on white and the
// last four again on a dark band. Reordering them changes what those scenes show.
const QStringList kGerman{
    "Die Straße vor dem Bahnhof wird ab Montag für zwei Wochen gesperrt.",
    "Größere Fahrzeuge müssen über die Brücke am Südufer ausweichen.",
    "Bitte beachten Sie die geänderten Abfahrtszeiten der Busse nach Köln.",
    "Für Rückfragen erreichen Sie unser Büro täglich zwischen acht und zwölf Uhr.",
    "Schöne Grüße aus München, Ihre Stadtverwaltung",
};

// Leaves the clip set to this window, so that the caller's following text is cut and recorded
// against it. Text meant for elsewhere needs the clip set again.
void window(Scene& s, QRectF r, const QString& title, bool dark) {
    s.clip = r;
    s.fill(r, dark ? QColor(30, 30, 30) : Qt::white);
    QRectF bar(r.x(), r.y(), r.width(), 28);
    s.fill(bar, dark ? QColor(55, 55, 60) : QColor(225, 225, 228));
    s.text(r.x() + 12, r.y() + 19, title, s.font(false, 13, true),
           dark ? QColor(230, 230, 230) : QColor(40, 40, 40));
}

void terminal(Scene& s, QRectF r, const QStringList& lines, bool dark, const QString& title) {
    window(s, r, title, dark);
    const QFont mono = s.font(true, 14);
    // The first baseline lies 20 below the title bar, which is 28 high.
    double y = r.y() + 28 + 20;
    for (const QString& line : lines) {
        // Stops while there is still room for descenders below the baseline. In the 900-high
        // desktop the window ends at 436, so the last row sits at 430 and 19 of the 21 light rows
        // appear; rows left out are not recorded.
        if (y > r.bottom() - 6) break;
        QColor c = dark ? QColor(220, 220, 220) : QColor(20, 20, 20);
        if (line.startsWith("$") || line.startsWith("alice@"))
            c = dark ? QColor(130, 220, 120) : QColor(20, 90, 170);
        s.text(r.x() + 10, y, line, mono, c);
        y += 19;
    }
}

// Lays out the main column downwards with y as the running baseline, then the sidebar with a
// position of its own, so the table does not move the sidebar.
void page(Scene& s, QRectF r, bool withTable) {
    window(s, r, "Village Library - News - Chromium", false);
    const QColor link(26, 13, 171), text(32, 33, 36), grey(95, 99, 104);
    s.fill(QRectF(r.x(), r.y() + 28, r.width(), 34), QColor(241, 243, 244));
    s.text(r.x() + 16, r.y() + 50, "https://library.example.org/news/reading-room", s.font(false, 13), grey);
    double y = r.y() + 96;
    s.text(r.x() + 24, y, "New reading room opens in March", s.font(false, 22, true), text);
    y += 26;
    double x = r.x() + 24;
    for (const char* l : {"Home", "Events", "Opening hours", "Contact", "Donate"}) {
        // Each link starts 18 after the end of the previous one, whatever its width.
        x += s.text(x, y, l, s.font(false, 13), link, true) + 18;
    }
    y += 26;
    for (const QString& p : kParagraphs) {
        s.text(r.x() + 24, y, p, s.font(false, 14), text);
        y += 20;
    }
    y += 8;
    for (const QString& g : kGerman.mid(0, 2)) {
        s.text(r.x() + 24, y, g, s.font(false, 14), text);
        y += 20;
    }
    if (withTable) {
        y += 12;
        const QStringList header{"Workshop", "Day", "Time", "Room", "Seats"};
        const QList<QStringList> rows{{"Photography basics", "Monday", "18:00", "Studio 2", "12"},
                                      {"Family history", "Wednesday", "10:30", "Archive", "8"},
                                      {"Winter gardening", "Thursday", "17:15", "Hall B", "20"},
                                      {"Knitting circle", "Saturday", "14:00", "Cafe", "15"}};
        // Five column starts, then the table's full width, 580, as the sixth value.
        const double cols[] = {0, 200, 320, 400, 500, 580};
        // Row -1 is the header, so header and data share the same positions and step.
        for (int row = -1; row < int(rows.size()); ++row) {
            const QStringList& cells = row < 0 ? header : rows[row];
            // Filled before the cells so that it lies behind them. It reaches from 15 above the
            // baseline to 6 below, where the rule is drawn.
            if (row < 0) s.fill(QRectF(r.x() + 24, y - 15, cols[5], 21), QColor(232, 240, 254));
            for (int c = 0; c < 5; ++c) {
                s.text(r.x() + 30 + cols[c], y, cells[c], s.font(false, 13, row < 0), text);
            }
            s.painter.setPen(QColor(200, 200, 200));
            s.painter.drawLine(QPointF(r.x() + 24, y + 6), QPointF(r.x() + 24 + cols[5], y + 6));
            y += 22;
        }
    }
    // Small labels in a sidebar on the right.
    double sy = r.y() + 130;
    const double sx = r.right() - 260;
    s.text(sx, sy, "Related", s.font(false, 14, true), text);
    sy += 20;
    for (const char* l :
         {"Book a study room", "Renew your loans", "Volunteer with us", "Accessibility", "Privacy policy"}) {
        s.text(sx, sy, l, s.font(false, 12), link, true);
        sy += 18;
    }
    s.text(sx, sy + 10, "Updated 12 March 2026", s.font(false, 12), grey);
}

// The top bar's text comes before the windows, each of which narrows the clip to itself. Gaps and
// margins are 20: at width 1920 each terminal is 930 wide, from 20 to 950 and from 970 to 1900.
// The page ends 20 above the bottom, and just the 1080-high desktop gets the table.
void desktop(Scene& s, double w, double h) {
    s.fill(QRectF(0, 0, w, h), QColor(45, 51, 64));
    s.fill(QRectF(0, 0, w, 26), QColor(24, 24, 28));
    s.clip = QRectF(0, 0, w, h);
    s.text(12, 18, "Activities", s.font(false, 13), QColor(235, 235, 235));
    s.text(w / 2 - 40, 18, "Wed 10:24", s.font(false, 13, true), QColor(235, 235, 235));
    const double half = (w - 60) / 2;
    const double termH = h * 0.44;
    terminal(s, QRectF(20, 40, half, termH), kShellLight, false, "alice@desk: ~/projects/zendrik");
    terminal(s, QRectF(40 + half, 40, half, termH), kShellDark, true, "alice@desk: ~/music");
    page(s, QRectF(20, 60 + termH, w - 40, h - 80 - termH), h > 1000);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_make_fixtures OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString fonts = "/usr/share/fonts/truetype/dejavu/";
    // A font that fails to load yields no families, and value(0) then gives an empty string, which
    // the check below catches before any scene is drawn.
    sansFamily =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(fonts + "DejaVuSans.ttf"))
            .value(0);
    monoFamily = QFontDatabase::applicationFontFamilies(
                     QFontDatabase::addApplicationFont(fonts + "DejaVuSansMono.ttf"))
                     .value(0);
    // Registers the bold face under the sans family, for setBold in Scene::font to find.
    QFontDatabase::addApplicationFont(fonts + "DejaVuSans-Bold.ttf");
    if (sansFamily.isEmpty() || monoFamily.isEmpty()) {
        std::fprintf(stderr, "bench_make_fixtures: the DejaVu fonts are missing\n");
        return 1;
    }
    {
        Scene s("desktop-1080", 1920, 1080, 1);
        desktop(s, 1920, 1080);
        s.save(out);
    }
    {
        Scene s("desktop-900-scale2", 1440, 900, 2);
        desktop(s, 1440, 900);
        s.save(out);
    }
    {
        Scene s("webpage", 1280, 800, 1);
        page(s, QRectF(0, 0, 1280, 800), true);
        s.save(out);
    }
    {
        Scene s("german", 1000, 330, 1);
        s.clip = QRectF(0, 0, 1000, 330);
        double y = 34;
        for (const QString& g : kGerman) {
            s.text(20, y, g, s.font(false, 15), QColor(20, 20, 20));
            y += 24;
        }
        // Starts at 170, below the last dark-on-white baseline at 130, and is filled before the
        // light text that goes on it.
        s.fill(QRectF(0, 170, 1000, 160), QColor(36, 41, 51));
        y = 204;
        for (const QString& g : kGerman.mid(1, 4)) {
            s.text(20, y, g, s.font(false, 15), QColor(235, 235, 235));
            y += 24;
        }
        s.save(out);
    }
    return 0;
}
