/*
 * Builds the splash: the picture at a fixed 480×220, a status label and a text-free progress bar
 * from 0 to 100, stacked with 8-pixel margins. The layout fixes the window to its contents' size,
 * and showEvent centres it on its screen at every showing. Closing it is always accepted and
 * announced by closed. The setters and getters only pass values to and from the label and the bar.
 */
#include "ui/splash_window.h"

#include "ui/artwork.h"
#include "ui/window_places.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr QSize kPictureSize(480, 220);
}

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent)
    , m_status(new QLabel(QStringLiteral("Статус"), this))
    , m_progress(new QProgressBar(this)) {
    setObjectName(QStringLiteral("TfLoad"));
    setWindowTitle(QStringLiteral("Загрузка"));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(artwork::splashPicture(kPictureSize));
    picture->setFixedSize(kPictureSize);

    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(picture);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    // SetFixedSize keeps the window at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    window_places::keepOnScreen(this);
}

void SplashWindow::showEvent(QShowEvent* event) {
    // The splash stands in the middle of the screen, not wherever the window manager puts it.
    if (const QScreen* screen = this->screen()) {
        // frameGeometry includes the window frame, so the whole window, title bar too, is centred
        // in the screen's available area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QWidget::showEvent(event);
}

void SplashWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

void SplashWindow::setProgress(int value) {
    m_progress->setValue(value);
}

QString SplashWindow::status() const {
    return m_status->text();
}

int SplashWindow::progress() const {
    return m_progress->value();
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}
