/*
 * Shows the monitor log in a read-only text view that holds at most MonitorLog::kMaxViewLines
 * lines. Lines from MonitorLog arrive through queued connections, gather in m_pending, and a
 * zero-interval single-shot timer appends them in one batch. The log's cleared signal empties both
 * the view and the pending lines. One menu serves the view's and the window's context menus: show
 * the window, request a service start or stop (signals only), and save the log to m_savePath.
 * Closing the window hides it and emits closedByUser, so the window and its view outlive the
 * close.
 */
#include "ui/monitor_window.h"

#include "common/monitor_log.h"
#include "ui/message_box.h"
#include "ui/window_places.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

MonitorWindow::MonitorWindow(MonitorLog* log, QString savePath, QWidget* parent)
    : QWidget(parent)
    , m_log(log)
    , m_savePath(std::move(savePath))
    , m_view(new QPlainTextEdit(this))
    , m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("TfLog"));
    setWindowTitle(QStringLiteral("Монитор"));
    resize(760, 480);
    window_places::keepOnScreen(this);

    m_view->setObjectName(QStringLiteral("logView"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this many blocks the view drops its oldest lines.
    m_view->setMaximumBlockCount(MonitorLog::kMaxViewLines);
    // A custom menu replaces the text edit's own; pos is in viewport coordinates, hence the
    // mapping.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->popup(m_view->viewport()->mapToGlobal(pos)); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    buildMenu();

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &MonitorWindow::flushLines);

    // Connected before the lines are read: a line appended in between may show twice, but
    // none is lost.
    connect(m_log, &MonitorLog::lineAppended, this, &MonitorWindow::queueLine,
            Qt::QueuedConnection);
    // Queued, like lineAppended: the slots run on this window's thread whichever thread the log is
    // written from, in the order of the signals.
    connect(m_log, &MonitorLog::cleared, this, &MonitorWindow::clearView, Qt::QueuedConnection);
    // The lines the log already holds, from before this window existed.
    m_view->setPlainText(m_log->lines().join(QLatin1Char('\n')));
}

void MonitorWindow::buildMenu() {
    m_menu->setObjectName(QStringLiteral("monitorMenu"));
    QAction* show = m_menu->addAction(QStringLiteral("Монитор"), this, &MonitorWindow::showMonitor);
    show->setObjectName(QStringLiteral("actionShowMonitor"));
    m_menu->addSeparator();
    QAction* start =
        m_menu->addAction(QStringLiteral("Запустить"), this, &MonitorWindow::startServiceRequested);
    start->setObjectName(QStringLiteral("actionStartService"));
    QAction* stop =
        m_menu->addAction(QStringLiteral("Остановить"), this, &MonitorWindow::stopServiceRequested);
    stop->setObjectName(QStringLiteral("actionStopService"));
    m_menu->addSeparator();
    QAction* save =
        m_menu->addAction(QStringLiteral("Сохранить лог монитора"), this, &MonitorWindow::saveLog);
    save->setObjectName(QStringLiteral("actionSaveLog"));
}

void MonitorWindow::showMonitor() {
    // A minimized window must be restored first, or show, raise and activateWindow leave it
    // minimized.
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void MonitorWindow::saveLog() {
    QString error;
    // On failure the box does not block and logSaved is not emitted.
    if (!m_log->saveTo(m_savePath, &error)) {
        message_box::show(
            this, QMessageBox::Critical, {},
            QStringLiteral("Не удалось записать файл \"%1\": %2").arg(m_savePath, error));
        return;
    }
    emit logSaved(m_savePath);
}

void MonitorWindow::queueLine(const QString& line) {
    m_pending.append(line);
    // The timer is started only by the first line of a batch: fifty lines arriving before the
    // event loop turns give one appendPlainText of fifty joined lines.
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void MonitorWindow::flushLines() {
    // Also stopped when run directly, so a pending timeout does not flush an empty batch.
    m_flushTimer.stop();
    if (m_pending.isEmpty()) {
        return;
    }
    m_view->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
}

void MonitorWindow::clearView() {
    // Lines queued before the clear are dropped with the view, so they do not reappear after it.
    m_flushTimer.stop();
    m_pending.clear();
    m_view->clear();
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window alive; hide is all that closing does.
    event->ignore();
    hide();
    emit closedByUser();
}

void MonitorWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Covers clicks outside the text view, which shows the same menu through its own handler.
    m_menu->popup(event->globalPos());
}
