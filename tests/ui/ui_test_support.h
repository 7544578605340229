#pragma once

#include "ui/message_box.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <vector>

// Lets the event loop run until done() holds. The cap only keeps a broken build from hanging
// the suite; no test measures time with it.
inline bool processUntil(const std::function<bool()>& done, int capMs = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.hasExpired(capMs)) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Takes every message box shown while it lives.
class CapturedMessages {
public:
    CapturedMessages() {
        message_box::setHandler(
            [this](const message_box::Message& message) { m_messages.push_back(message); });
    }
    ~CapturedMessages() { message_box::setHandler({}); }
    const std::vector<message_box::Message>& all() const { return m_messages; }

private:
    std::vector<message_box::Message> m_messages;
};
