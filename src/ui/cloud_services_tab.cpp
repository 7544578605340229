#include "ui/cloud_services_tab.h"

#include "app/window_jobs.h"
#include "cloud/cloud_account.h"
#include "cloud/cloud_service.h"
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
                                   QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_jobs(jobs)
    , m_cloud(std::move(cloud))
    , m_balloon(std::move(balloon)) {
    auto* root = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Облачный сервис"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("cloudPanel"));
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);
    auto* number = new QLineEdit;
    number->setObjectName(QStringLiteral("Num_dog_cloud"));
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
    editor->bind(number, &SettingsRecord::Num_dog_cloud);
    editor->bind(password, &SettingsRecord::password_cloud);
    editor->bind(active, &SettingsRecord::active_cloud);
    groupLayout->addWidget(panel);
    auto* test = button(QStringLiteral("Проверить соединение"), QStringLiteral("testCloud"));
    connect(test, &QPushButton::clicked, this, &CloudServicesTab::testConnection);
    groupLayout->addWidget(test, 0, Qt::AlignLeft);
    root->addWidget(group);

    auto* repair =
        button(QStringLiteral("Реиндексировать Базу данных"), QStringLiteral("repairDatabase"));
    connect(repair, &QPushButton::clicked, this, &CloudServicesTab::repairDatabase);
    root->addWidget(repair, 0, Qt::AlignLeft);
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
                m_balloon(true, QStringLiteral("Ошибка"), QStringLiteral("Нет связи с облаком"));
            }
            emit jobFinished();
        });
}

void CloudServicesTab::repairDatabase() {
    m_jobs->run<QString>(
        [](ServerContext& ctx) {
            QString error;
            if (ctx.db->repair(&error)) {
                ctx.logLine(QStringLiteral("База данных проверена и сжата"));
                return QString();
            }
            ctx.logLine(QStringLiteral("Ошибка восстановления базы данных - ") + error);
            return error;
        },
        [this](const JobReply<QString>& reply) {
            const QString error = reply.ok() ? *reply.value : reply.error;
            message_box::show(
                this, error.isEmpty() ? QMessageBox::Information : QMessageBox::Critical,
                QStringLiteral("Реиндексировать Базу данных"),
                error.isEmpty() ? QStringLiteral("База данных проверена и сжата") : error);
            emit jobFinished();
        });
}
