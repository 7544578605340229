#pragma once

#include "cloud/support_requests.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class WindowJobs;
class Engine;
struct CloudService;

// `TfSupport`, the support window ("Тех.поддержка"), centred, on one tab "Обращение".
// open() asks the engine to open a new request in the cloud (it exists there with its number,
// date and time from then on) and shows the window on it; when the request cannot be opened
// nothing is shown. "Отправить" stores the typed texts through an engine job, says
// "Номер вашей заявки - N" and closes the window, or says "Что-то пошло не так!!!" and keeps
// the text. A phone number typed in part is refused with a message before anything is sent;
// a click into the phone field puts the cursor at its first free digit. GUI thread only.
class SupportWindow : public QWidget {
    Q_OBJECT
public:
    SupportWindow(Engine* engine, std::shared_ptr<CloudService> cloud, QWidget* parent = nullptr);

    void open(); // "&Тех.поддержка"
    void send(); // "Отправить"
    const SupportRequest& request() const { return m_request; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // open() ended: shown or not.
    void opened(bool shown);
    void sent(bool ok);

private:
    void showRequest(const SupportRequest& request);
    // Some digits of the phone typed, but not all ten.
    bool phoneIsIncomplete() const;

    WindowJobs* m_jobs;
    std::shared_ptr<CloudService> m_cloud;
    SupportRequest m_request;
    QLineEdit* m_inn;
    QLabel* m_number;
    QLabel* m_date;
    QLabel* m_time;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QLineEdit* m_email;
    QPlainTextEdit* m_message;
    QPushButton* m_send;
};
