/*
 * Shows outcomes in a word-wrapping, selectable plain-text label. showMessage prefixes the time
 * and takes the error flag as given; showAlert always sets it and adds no time. applyColour turns
 * the flag into a red style sheet and runs again on each palette change, so a theme switch keeps
 * the red readable.
 */
#include "ui/status_line.h"

#include <QApplication>
#include <QEvent>
#include <QTime>

StatusLine::StatusLine(QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("statusLine"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Ignored width lets the window shrink below the text's width, and word wrap then breaks
    // the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusLine::showMessage(const QString& text, bool error) {
    m_error = error;
    applyColour();
    setText(QTime::currentTime().toString(u"HH:mm:ss") + QStringLiteral("  ") + text);
}

void StatusLine::showAlert(const QString& text) {
    m_error = true;
    applyColour();
    setText(text);
}

void StatusLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyColour();
    }
    QLabel::changeEvent(event);
}

void StatusLine::applyColour() {
    // A red that keeps a contrast of 4.5:1 on the window colour of the theme in use.
    const bool darkTheme = QApplication::palette().color(QPalette::Window).lightness() < 128;
    const QString sheet = !m_error    ? QString()
                          : darkTheme ? QStringLiteral("QLabel { color: #ff8a80; }")
                                      : QStringLiteral("QLabel { color: #a61b1b; }");
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
    }
}
