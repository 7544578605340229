/*
 * Drives the support window. The constructor builds a one-tab form whose fields mirror a
 * SupportRequest. open() posts an engine job that opens a request in the cloud and, when it
 * succeeds, fills and shows the form through showRequest. send() checks the phone, lays the edited
 * texts over the stored request and posts a second job to store them. Both open() and send() end
 * by emitting opened or sent, from the reply or, when the job could not be posted, at once.
 */
#include "ui/support_window.h"

#include "app/window_jobs.h"
#include "cloud/cloud_service.h"
#include "common/number_format.h"
#include "ui/artwork.h"
#include "ui/message_box.h"
#include "ui/window_places.h"

#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

SupportWindow::SupportWindow(Engine* engine, std::shared_ptr<CloudService> cloud, QWidget* parent)
    : QWidget(parent)
    , m_jobs(new WindowJobs(engine, this))
    , m_cloud(std::move(cloud)) {
    setObjectName(QStringLiteral("TfSupport"));
    setWindowTitle(QStringLiteral("Тех.поддержка"));
    setWindowIcon(artwork::appIcon());
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget;
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_inn = new QLineEdit;
    m_inn->setObjectName(QStringLiteral("inn"));
    m_inn->setMaxLength(14);
    m_number = new QLabel;
    m_number->setObjectName(QStringLiteral("id_sprint"));
    m_date = new QLabel;
    m_date->setObjectName(QStringLiteral("date"));
    m_time = new QLabel;
    m_time->setObjectName(QStringLiteral("time"));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("name_client"));
    m_name->setMaxLength(50);
    m_phone = new QLineEdit;
    m_phone->setObjectName(QStringLiteral("num_tel"));
    // Each 9 is a required digit, and the part after ';' makes unfilled places show as '_' in
    // displayText(), which the event filter and phoneIsIncomplete() read.
    m_phone->setInputMask(QStringLiteral("+7(999)999-99-99;_"));
    // Typing always starts at the first free digit, wherever the click put the cursor.
    m_phone->installEventFilter(this);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setMaxLength(50);
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    form->addRow(QStringLiteral("ИНН"), m_inn);
    form->addRow(QStringLiteral("№ заявки"), m_number);
    form->addRow(QStringLiteral("Дата заявки:"), m_date);
    form->addRow(QStringLiteral("Время заявки:"), m_time);
    form->addRow(QStringLiteral("Как к вам обращаться?"), m_name);
    form->addRow(QStringLiteral("Номер телефона"), m_phone);
    form->addRow(QStringLiteral("e-mail"), m_email);
    form->addRow(QStringLiteral("Сообщение:"), m_message);
    tabs->addTab(page, QStringLiteral("Обращение"));
    layout->addWidget(tabs);
    m_send = new QPushButton(QStringLiteral("Отправить"));
    m_send->setObjectName(QStringLiteral("send"));
    connect(m_send, &QPushButton::clicked, this, &SupportWindow::send);
    layout->addWidget(m_send, 0, Qt::AlignRight);
    resize(520, 480);
    window_places::keepOnScreen(this);
}

void SupportWindow::open() {
    // The job captures its own copy of the shared pointer, not the window.
    auto cloud = m_cloud;
    const bool posted = m_jobs->run<SupportRequest>(
        [cloud](ServerContext& ctx) {
            if (!cloud) {
                throw CloudError(QStringLiteral("нет облачного сервиса"));
            }
            return openSupportRequest(ctx, cloud->connection);
        },
        [this](const JobReply<SupportRequest>& reply) {
            // A request that could not be opened shows nothing.
            if (reply.ok()) {
                showRequest(*reply.value);
            }
            emit opened(reply.ok());
        });
    // When run reports that the job was not posted, opened(false) is emitted here instead of by
    // the reply.
    if (!posted) {
        emit opened(false);
    }
}

void SupportWindow::showRequest(const SupportRequest& request) {
    // The whole request is kept so that send() carries over the fields the form cannot edit, such
    // as id_sprint, from this copy.
    m_request = request;
    m_inn->setText(request.inn);
    m_number->setText(QString::number(request.id_sprint));
    m_date->setText(fmt::formatDate(request.date));
    m_time->setText(fmt::formatTime(request.time));
    m_name->setText(request.name_client);
    m_phone->setText(request.num_tel);
    m_email->setText(request.email);
    m_message->setPlainText(request.message);
    // A successful send leaves the button disabled and the window hidden, so each newly shown
    // request turns it back on.
    m_send->setEnabled(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Moves the window's centre onto the centre of the primary screen's free area. With that
        // area at 1920x1040 the centre is (959,519); a 520x480 window's rect centre is (259,239),
        // so it moves to (700,280).
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

bool SupportWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_phone &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease)) {
        // After the field's own handling, which places the cursor where the click was.
        QTimer::singleShot(0, m_phone, [phone = m_phone] {
            // For "+7(912)___-__-__" firstFree is 7, so a cursor at 12 moves back to 7. A
            // selection is left alone, and so is a cursor at or before the first blank. A full
            // number has no '_' and is not touched.
            const int firstFree = phone->displayText().indexOf(u'_');
            if (!phone->hasSelectedText() && firstFree >= 0 &&
                phone->cursorPosition() > firstFree) {
                phone->setCursorPosition(firstFree);
            }
        });
    }
    // Nothing is consumed here; every event still reaches the field.
    return QWidget::eventFilter(watched, event);
}

bool SupportWindow::phoneIsIncomplete() const {
    const QString display = m_phone->displayText();
    // Skipping the first two characters leaves out the fixed "+7", whose 7 would always count as a
    // digit. An untouched field has no digit, so it passes, and so does a full one, which is
    // acceptable. "+7(912)___-__-__" counts as incomplete.
    const bool anyDigit =
        std::any_of(display.begin() + 2, display.end(), [](QChar c) { return c.isDigit(); });
    return anyDigit && !m_phone->hasAcceptableInput();
}

void SupportWindow::send() {
    if (phoneIsIncomplete()) {
        // Sent without it, the request would leave the operator waiting for a call that
        // cannot come.
        message_box::show(this, QMessageBox::Warning, {},
                          QStringLiteral("Номер телефона введён не полностью. Введите все "
                                         "10 цифр номера или оставьте поле пустым."));
        m_phone->setFocus();
        return;
    }
    SupportRequest request = m_request;
    request.inn = m_inn->text().trimmed();
    request.name_client = m_name->text().trimmed();
    // Stored with the mask's fixed characters; a phone not typed at all stays empty.
    const QString phone = m_phone->text();
    // hasAcceptableInput() holds only when all ten digits are filled, and partial numbers were
    // refused above. So the empty string is stored only for an untouched field.
    request.num_tel = m_phone->hasAcceptableInput() ? phone : QString();
    request.email = m_email->text().trimmed();
    request.message = m_message->toPlainText().left(254);
    auto cloud = m_cloud;
    // The button stays disabled until the reply comes. A failure turns it back on, while success
    // hides the window with it still off.
    m_send->setEnabled(false);
    const auto failed = [this] {
        m_send->setEnabled(true);
        message_box::show(this, QMessageBox::Warning, {}, QStringLiteral("Что-то пошло не так!!!"));
        emit sent(false);
    };
    const bool posted = m_jobs->run<bool>(
        [cloud, request](ServerContext& ctx) {
            if (!cloud) {
                throw CloudError(QStringLiteral("нет облачного сервиса"));
            }
            sendSupportRequest(ctx, cloud->connection, request);
            return true;
        },
        [this, request, failed](const JobReply<bool>& reply) {
            if (!reply.ok()) {
                failed();
                return;
            }
            // The stored request changes only after a successful send. A failure keeps the earlier
            // one, and the typed texts stay in the form for another try.
            m_request = request;
            message_box::show(nullptr, QMessageBox::Information, {},
                              QStringLiteral("Номер вашей заявки - ") +
                                  QString::number(request.id_sprint));
            hide();
            emit sent(true);
        });
    // A job that could not be posted ends like a failed reply.
    if (!posted) {
        failed();
    }
}
