// Program entry: the units start in a fixed order, the window runs, then everything ends in
// the reverse order.
#include <QApplication>
#include <QTimer>

#include "QD_Drag.h"
#include "Unit1.h"
#include "platform/Application.h"

int main(int, char **argv)
{
    QD_DragInitialization();
    Unit1Initialization();
    {
        // Qt is given the program name alone: the player reads no command line.
        int qtArgc = 1;
        char *qtArgv[] = {argv[0], nullptr};
        QApplication app(qtArgc, qtArgv);
        Application::SetTitle(QStringLiteral("Tavik's MP3 Player"));
        // Boxes shown before the window must not end the program when they close.
        app.setQuitOnLastWindowClosed(false);

        Form1 = new TForm1();
        app.setWindowIcon(Form1->windowIcon()); // the boxes carry it too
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
