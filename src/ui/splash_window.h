#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// `TfLoad`, the splash window: a picture, a status line and a progress bar from 0 to 100.
// It is the application's main window: closing it ends the program.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    void setStatus(const QString& text);
    void setProgress(int value);
    QString status() const;
    int progress() const;

signals:
    // The operator (or the exit command) closed the window.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_status;
    QProgressBar* m_progress;
};
