// One keystroke in the search box over a playlist of 100,000 entries, beside a bare loop that
// makes the same substring test over the same strings.
#include <QApplication>
#include <chrono>
#include <cstdio>

#include "Unit1.h"
#include "platform/SysUtils.h"

namespace {

// Fills the playlist with 100,000 made-up paths, then times two searches, each as the window does
// it and as a bare loop over the same entries. Both figures are the fastest of five runs; this
// function times the bare loop, while main times the window itself, because the search box must be
// emptied between runs without that being counted.
double millisecondsOf(const std::function<void()> &work, int repeats = 5)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin; a
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Unit1Initialization();
    TForm1 form;
    const int n = 100000;
    form.ListBox1->Items().BeginUpdate();
    for (int i = 0; i < n; ++i)
        form.ListBox1->AddItem(QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Track title number %4.mp3")
                                   .arg(i % 97).arg(i % 13).arg(i % 20).arg(i),
                               &form);
    form.ListBox1->Items().EndUpdate();
    form.show();
    QCoreApplication::processEvents();

    std::printf("%-22s %10s %10s %7s\n", "search text", "keystroke", "bare loop", "ratio");
    // The two extremes: "Track" is in every file name, so all 100,000 entries match, and "no such
    // name" is in none.
    for (const QString &text : {QStringLiteral("Track"), QStringLiteral("no such name")}) {
        double keystroke = 1e300;
        for (int r = 0; r < 5; ++r) {
            form.txtFind->SetText(QString()); // empties the results, outside the measurement
            // Handles the events left by the clearing now, so that they do not fall into the timed
            // part.
            QCoreApplication::processEvents();
            const auto t0 = std::chrono::steady_clock::now();
            form.txtFind->SetText(text); // the change event runs the search
            QCoreApplication::processEvents(); // and the list shows the results
            const auto t1 = std::chrono::steady_clock::now();
            keystroke = std::min(keystroke, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        const QStringList &entries = form.ListBox1->Items().List();
        int hits = 0;
        const double bare = millisecondsOf([&] {
            hits = 0;
            QStringList found;
            for (const QString &e : entries) {
                // Pos gives 0 for no match. Only the file name is searched, so a match in a folder
                // name does not count.
                if (Pos(text, ExtractFileName(e)) != 0) {
                    found.append(e);
                    ++hits;
                }
            }
        });
        std::printf("%-22s %8.2fms %8.2fms %6.2fx   (%d results)\n", qPrintable(text), keystroke, bare,
                    keystroke / bare, int(form.lstFind->Items().Count()));
    }
    return 0;
}
