/*
 * Shows message and error boxes and keeps the program-wide title and shutdown flag. ShowMessage,
 * MessageBoxW and ShowException all end in show, which hands the box to the sink if one is set and
 * otherwise runs a modal QMessageBox. Either way the box is counted in g_openBoxes, which
 * ModalBoxOpen reads. Guard turns what a handler throws into a call of ShowException.
 */
#include "platform/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <new>

#include <limits.h>
#include <unistd.h>

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

namespace Application {
namespace {

QString g_title;
BoxSink g_sink;
// A count rather than a flag, since code run by one box's event loop can open another.
int g_openBoxes = 0;
bool g_shuttingDown = false;

void show(BoxKind kind, const QString &caption, const QString &text)
{
    if (g_sink) {
        ++g_openBoxes;
        g_sink(Box{kind, caption, text});
        --g_openBoxes;
        return;
    }
    QMessageBox box(kind == BoxKind::Message ? QMessageBox::NoIcon : QMessageBox::Critical, caption, text,
                    QMessageBox::Ok);
    // A box belongs to no window: it shows before the main window exists and after it is gone.
    box.setWindowModality(Qt::ApplicationModal);
    ++g_openBoxes;
    box.exec();
    --g_openBoxes;
}

} // namespace

void SetTitle(const QString &title) { g_title = title; }
QString Title() { return g_title; }

QString ExeName()
{
    // The kernel's own record of the running executable, not argv[0] or the environment.
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return QString();
    // readlink writes no terminating zero, so the length has to come from n.
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

void ShowMessage(const QString &text) { show(BoxKind::Message, g_title, text); }

int MessageBoxW(HWND, const QString &text, const QString *caption, UINT type)
{
    const BoxKind kind = (type & MB_ICONERROR) ? BoxKind::PlainError : BoxKind::Message;
    show(kind, caption ? *caption : QStringLiteral("Error"), text);
    return 1; // IDOK
}

QString ExceptionText(const QString &message)
{
    // "Failed" ends in "d" (100, above 46) and gets the full stop; "Stop!" ends in "!" (33) and
    // stays as it is.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ShowException(const Exception &e) { show(BoxKind::Error, g_title, ExceptionText(e.Message())); }

void Guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Exception &e) {
        // Exception and std::bad_alloc both derive from std::exception, so their clauses must come
        // before its own.
        ShowException(e);
    } catch (const std::bad_alloc &) {
        ShowException(Exception(QStringLiteral("Out of memory")));
    } catch (const std::exception &e) {
        ShowException(Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        ShowException(Exception(QStringLiteral("Unknown error")));
    }
}

bool ModalBoxOpen() { return g_openBoxes > 0; }

void BeginShutdown() { g_shuttingDown = true; }
bool ShuttingDown() { return g_shuttingDown; }

void SetBoxSink(BoxSink sink) { g_sink = std::move(sink); }

} // namespace Application
