#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class MonitorLog;
class QMenu;
class QPlainTextEdit;

// `TfLog`, the monitor window: the monitor log in a read-only view that fills the window,
// with the context menu "Монитор", "Запустить", "Остановить", "Сохранить лог монитора".
// Closing the window only hides it.
//
// GUI thread only. Lines appended on other threads reach the view through queued signals.
class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    // savePath: where "Сохранить лог монитора" writes the log.
    MonitorWindow(MonitorLog* log, QString savePath, QWidget* parent = nullptr);

    QPlainTextEdit* view() const { return m_view; }
    QMenu* contextMenu() const { return m_menu; }

    // "Монитор": makes the window visible and brings it to the front.
    void showMonitor();
    // "Сохранить лог монитора": writes the log and empties it; a failure is shown in a message
    // box and the view is kept.
    void saveLog();

signals:
    void startServiceRequested();
    void stopServiceRequested();
    // The operator closed the window (it is hidden now).
    void closedByUser();
    // "Сохранить лог монитора" wrote the log to path (and emptied the view).
    void logSaved(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildMenu();
    void queueLine(const QString& line);
    void flushLines();
    void clearView();

    MonitorLog* m_log;
    QString m_savePath;
    QPlainTextEdit* m_view;
    QMenu* m_menu;
    // Lines that arrived since the last paint; appended in one go so a burst of lines costs
    // one layout pass, not one per line.
    QStringList m_pending;
    QTimer m_flushTimer;
};
