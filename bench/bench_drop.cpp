// Dropping a tree of 20,000 files in 2,000 folders (half of them .mp3) onto the main window,
// from the drop event to the filled playlist, beside `find DIR -iname '*.mp3'` over the same
// tree. The ratio is what counts: the drop should cost at most about twice the find.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "TestSupport.h"
#include "Unit1.h"

using namespace testsupport;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// 40 artist folders of 49 album folders each: 2,000 folders with 10 files in each, every
// other one an .mp3.
int makeTree(const std::string &root)
{
    int files = 0;
    auto fill = [&](const std::string &folder) {
        std::filesystem::create_directories(folder);
        for (int t = 0; t < 10; ++t) {
            const std::string name = std::to_string(t) + (t % 2 ? " - Track title.mp3" : " - Cover art.jpg");
            writeFile(folder + "/" + name, QByteArray());
            ++files;
        }
    };
    for (int a = 0; a < 40; ++a) {
        const std::string artist = root + "/Artist " + std::to_string(a);
        fill(artist);
        for (int b = 0; b < 49; ++b)
            fill(artist + "/Album " + std::to_string(b));
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QD_DragInitialization();
    Unit1Initialization();

    TempDir dir;
    const std::string root = dir / "Music";
    const int files = makeTree(root);
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 QUrl::fromLocalFile(QString::fromStdString(root)).toEncoded() + "\r\n");

    int mp3 = 0;
    double drop = 1e300, find = 1e300;
    {
        TForm1 form;
        form.QD_Drag1->RegisterWindow(&form);
        form.show();
        QCoreApplication::processEvents();
        QWindow *window = form.windowHandle();
        const QPoint at = form.ListBox1->geometry().center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        run("find " + shellQuote(root) + " -iname '*.mp3' >/dev/null"); // the same warm caches for both
        for (int r = 0; r < 5; ++r) {
            form.ListBox1->Items().Clear();
            QCoreApplication::processEvents();
            const auto t0 = std::chrono::steady_clock::now();
            QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &enter);
            QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &move);
            QDropEvent dropEvent(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &dropEvent);
            QCoreApplication::processEvents(); // and the list shows them
            drop = std::min(drop, millisecondsSince(t0));
            mp3 = form.ListBox1->Items().Count();

            const auto t1 = std::chrono::steady_clock::now();
            run("find " + shellQuote(root) + " -iname '*.mp3' >/dev/null");
            find = std::min(find, millisecondsSince(t1));
        }
    }
    Unit1Finalization();
    QD_DragFinalization();

    std::printf("tree: %d files, 2000 folders; %d .mp3 entries after the drop\n", files, mp3);
    std::printf("%-28s %10.1f ms\n", "drop onto the window", drop);
    std::printf("%-28s %10.1f ms\n", "find -iname '*.mp3'", find);
    std::printf("%-28s %10.2f (goal: at most 2)\n", "ratio", drop / find);
    return mp3 == files / 2 ? 0 : 1;
}
