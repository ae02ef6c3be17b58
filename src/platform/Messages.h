// Window messages posted to a window, delivered through its event queue like any other event.
#pragma once

#include <QEvent>

#include "platform/WinTypes.h"

constexpr UINT WM_HOTKEY = 0x0312;

class TMessageEvent : public QEvent {
public:
    explicit TMessageEvent(const TMessage &message) : QEvent(eventType()), message_(message) {}
    static QEvent::Type eventType();
    TMessage &message() { return message_; }

private:
    TMessage message_;
};

// Queues the message for the window; it arrives as a TMessageEvent in the window's event().
void PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
