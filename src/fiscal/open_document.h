#pragma once

#include <functional>
#include <utility>

// A document a path has opened on a registrar and not closed yet. Every way out of the path
// between opening and closing (a refused line, a failed step, a driver error thrown through)
// cancels it, so the next path never finds it open and never adds its lines to it. The path
// calls handedToClose() right before its close: from then on the close decides.
class OpenDocument {
public:
    explicit OpenDocument(std::function<void()> cancel)
        : m_cancel(std::move(cancel)) {}
    ~OpenDocument() {
        if (m_open && m_cancel) {
            m_cancel(); // must not throw: the cancel catches what the driver raises
        }
    }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    void handedToClose() { m_open = false; }
    // Cancels now (a path that gives up and goes on using the registrar).
    void cancel() {
        if (m_open && m_cancel) {
            m_cancel();
        }
        m_open = false;
    }

private:
    std::function<void()> m_cancel;
    bool m_open = true;
};
