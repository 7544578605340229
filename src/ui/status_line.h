#pragma once

#include <QLabel>

// The status line at the foot of a window: what the last action there came to, with the time,
// for actions whose outcome would otherwise show only in the monitor log (which is usually
// hidden). Long texts wrap rather than being cut. GUI thread only.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // Shows text, in the error colour when error is true.
    void showMessage(const QString& text, bool error = false);
    // Shows text in the error colour without a time: a state that lasts, not an outcome.
    void showAlert(const QString& text);
    bool isError() const { return m_error; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    bool m_error = false;
};
