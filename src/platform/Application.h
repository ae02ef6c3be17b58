// The application object: its title, the message boxes, the default error box and the
// guard through which every event handler runs.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "platform/WinTypes.h"

// Failures of framework operations. The message is what the default error box shows.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &Message() const { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

class EFOpenError : public Exception { using Exception::Exception; };
class EIniFileException : public Exception { using Exception::Exception; };
class EStringListError : public Exception { using Exception::Exception; };

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;

namespace Application {

void SetTitle(const QString &title);
QString Title();

// Full path of the running executable.
QString ExeName();

// Modal box with one OK button, captioned with the title.
void ShowMessage(const QString &text);

// The system's plain message box. A null caption gives the system's default ("Error").
int MessageBoxW(HWND owner, const QString &text, const QString *caption, UINT type);

// The default error box: the message, with "." appended when its last character's code
// is above that of ".", the title as caption, the error icon and one OK button.
void ShowException(const Exception &e);
QString ExceptionText(const QString &message);

// Runs a handler; any exception it raises is shown in the default error box, so that
// none crosses the event loop.
void Guard(const std::function<void()> &handler);

// True while one of our modal boxes is open (its nested event loop is running).
bool ModalBoxOpen();

// Set once shutdown has begun: from then on the timer and the hot keys do nothing.
void BeginShutdown();
bool ShuttingDown();

// What a box showed. Tests install a sink that records boxes instead of waiting for a click.
enum class BoxKind { Message, Error, PlainError };
struct Box {
    BoxKind kind;
    QString caption;
    QString text;
};
using BoxSink = std::function<void(const Box &)>;
void SetBoxSink(BoxSink sink); // an empty sink restores the real boxes

} // namespace Application
