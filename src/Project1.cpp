// Program entry: the units start in a fixed order, the window runs, then everything ends in
// the reverse order.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "QD_Drag.h"
#include "Unit1.h"
#include "platform/Application.h"

namespace {

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int, char **argv)
{
    QD_DragInitialization();
    Unit1Initialization();
    {
        // Qt is given the program name alone: the player reads no command line.
        int qtArgc = 1;
        char *qtArgv[] = {argv[0], nullptr};
        QApplication app(qtArgc, qtArgv);
        Q_INIT_RESOURCE(icons);
        Application::SetTitle(QStringLiteral("Tavik's MP3 Player"));
        app.setWindowIcon(ProgramIcon());
        // Boxes shown before the window must not end the program when they close.
        app.setQuitOnLastWindowClosed(false);

        Form1 = new TForm1();
        Form1->setWindowIcon(ProgramIcon());
        Application::Guard([] { Form1->FormCreate(Form1); });
        Form1->show();
        // Closing the main window ends the message loop.
        app.setQuitOnLastWindowClosed(true);
        app.exec();

        // No tick and no hot key starts a track from here on, not even from a box below.
        Application::BeginShutdown();
        Form1->Timer1->stop();
        Form1->hide();
        Application::Guard([] { Form1->FormDestroy(Form1); });
        delete Form1;
        Form1 = nullptr;
    }
    Unit1Finalization();
    QD_DragFinalization();
    return 0;
}
