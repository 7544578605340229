/*
 * Builds the tab with the cloud account settings, a connection test and a database repair button.
 * The account fields are bound to SettingsRecord fields through the SettingsEditor, which also
 * adds the panel's buttons at the bottom of the tab. The test runs as a job and reports through
 * balloons. Repair closes every listed connection, runs the repair as a job, then reopens them all
 * whatever the outcome and reports the first error.
 */
#include "ui/cloud_services_tab.h"

#include "app/database_repair.h"
#include "app/window_jobs.h"
#include "cloud/cloud_account.h"
#include "cloud/cloud_service.h"
#include "db/database.h"
#include "db/settings_record.h"
#include "ui/message_box.h"
#include "ui/settings_editor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* button(const QString& text, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

} // namespace

CloudServicesTab::CloudServicesTab(SettingsEditor* editor, WindowJobs* jobs,
                                   std::shared_ptr<CloudService> cloud, Balloon balloon,
                                   HttpServers* servers, std::vector<Database*> connections,
                                   QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_jobs(jobs)
    , m_cloud(std::move(cloud))
    , m_balloon(std::move(balloon))
    , m_servers(servers)
    , m_connections(std::move(connections)) {
    auto* root = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Облачный сервис"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("cloudPanel"));
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);
    auto* number = new QLineEdit;
    number->setObjectName(QStringLiteral("Num_dog_cloud"));
    // The maximum lengths limit the contract number to 9 characters and the password to 10.
    number->setMaxLength(9);
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("password_cloud"));
    password->setMaxLength(10);
    password->setEchoMode(QLineEdit::Password);
    auto* active = new QCheckBox(QStringLiteral("Обмен с облаком"));
    active->setObjectName(QStringLiteral("active_cloud"));
    form->addRow(QStringLiteral("Номер договора"), number);
    form->addRow(QStringLiteral("Пароль"), password);
    form->addRow(active);
    // Binding ties each widget to its settings field. Values are stored through the panel buttons
    // that the editor adds below.
    editor->bind(number, &SettingsRecord::Num_dog_cloud);
    editor->bind(password, &SettingsRecord::password_cloud);
    editor->bind(active, &SettingsRecord::active_cloud);
    groupLayout->addWidget(panel);
    auto* test = button(QStringLiteral("Проверить соединение"), QStringLiteral("testCloud"));
    connect(test, &QPushButton::clicked, this, &CloudServicesTab::testConnection);
    groupLayout->addWidget(test, 0, Qt::AlignLeft);
    root->addWidget(group);

    m_repair =
        button(QStringLiteral("Реиндексировать Базу данных"), QStringLiteral("repairDatabase"));
    connect(m_repair, &QPushButton::clicked, this, &CloudServicesTab::repairDatabase);
    root->addWidget(m_repair, 0, Qt::AlignLeft);
    root->addStretch();

    root->addLayout(editor->addPanelWithButtons(panel, QStringLiteral("Cloud")));
}

void CloudServicesTab::testConnection() {
    if (!m_cloud) {
        return;
    }
    auto cloud = m_cloud;
    m_jobs->run<std::vector<CloudBalloon>>(
        [cloud](ServerContext& ctx) { return testCloudConnection(ctx, cloud->connection); },
        [this](const JobReply<std::vector<CloudBalloon>>& reply) {
            if (reply.ok()) {
                for (const CloudBalloon& b : *reply.value) {
                    m_balloon(b.error, b.title, b.text);
                }
            } else {
                // If the job itself fails, one error balloon is shown instead.
                m_balloon(true, QStringLiteral("Ошибка"), QStringLiteral("Нет связи с облаком"));
            }
            emit jobFinished();
        });
}

void CloudServicesTab::repairDatabase() {
    m_repair->setEnabled(false); // one repair at a time
    // The connections are closed before the job is posted, so this side holds none of them open
    // while the repair runs.
    for (Database* db : m_connections) {
        db->close();
    }
    const bool posted = m_jobs->run<QString>(
        [servers = m_servers](ServerContext& ctx) { return repairDatabaseInUse(ctx, servers); },
        [this](const JobReply<QString>& reply) {
            // On success the reply text is the repair's error, which is empty when the repair
            // worked. A failed job passes its own error instead.
            finishRepair(reply.ok() ? *reply.value : reply.error);
        });
    if (!posted) {
        // A job that was not posted sends no reply, so the connections are reopened here at once.
        finishRepair(QString()); // the program is ending: nothing was tried
    }
}

void CloudServicesTab::finishRepair(QString error) {
    for (Database* db : m_connections) {
        QString failure;
        // Every connection is tried. A repair error takes priority, and otherwise only the first
        // reopen failure is kept.
        if (!db->reopen(&failure) && error.isEmpty()) {
            error = failure;
        }
    }
    m_repair->setEnabled(true);
    // The signal is emitted even after a failure, because the connections were closed and reopened
    // either way.
    emit databaseReopened();
    // Success shows nothing of its own (the monitor log has its line); a failure goes to the
    // error box.
    if (!error.isEmpty()) {
        message_box::show(this, QMessageBox::Critical, {}, error);
    }
    emit jobFinished();
}
