/*
 * Sends window messages through Qt's event queue under one event type, registered on first use; a
 * null window drops the message.
 */
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QWidget>

QEvent::Type TMessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (window)
        QCoreApplication::postEvent(window, new TMessageEvent(TMessage{msg, wParam, lParam, 0}));
}
