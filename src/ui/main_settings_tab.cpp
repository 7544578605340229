/*
 * Builds the main settings tab and runs its tests. Each field is made with an object name, laid
 * out in a group and bound through SettingsEditor::bind to one SettingsRecord member, so editing
 * and saving go through the editor. The editor then adds the panel with its buttons below. The two
 * port tests and the folder test post a job through WindowJobs::run: a work function given a
 * ServerContext and a reply function given its result. When run reports the job was not posted,
 * the same failure path runs at once, so every press of a test button ends in a balloon or a
 * status message. testSettingsFolders, run inside that job, writes the test files and the log
 * lines.
 */
#include "ui/main_settings_tab.h"

#include "app/http_servers.h"
#include "app/window_jobs.h"
#include "common/file_write.h"
#include "common/monitor_log.h"
#include "db/settings_record.h"
#include "ui/number_input.h"
#include "ui/settings_editor.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Tooltip and placeholder for the two web-check upload folders (CatWeb, CatMobile).
const QString kFolderHint =
    QStringLiteral("После пробития web-чеков, чек будет выгружен в данный каталог");

// An empty hint leaves the field with neither a tooltip nor a placeholder.
QLineEdit* lineEdit(const QString& name, const QString& hint = {}) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    if (!hint.isEmpty()) {
        edit->setToolTip(hint);
        edit->setPlaceholderText(hint);
    }
    return edit;
}

QSpinBox* numberEdit(const QString& name, int maximum) {
    auto* edit = new QSpinBox;
    edit->setObjectName(name);
    // Values run from 0 to maximum with no arrow buttons; typing is the only way to enter one.
    edit->setRange(0, maximum);
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The spin box's inner line edit is what number_input attaches to; if none is found, the field
    // works without it.
    if (auto* field = edit->findChild<QLineEdit*>()) {
        number_input::showRefusals(field, number_input::Kind::Whole);
    }
    return edit;
}

QCheckBox* checkBox(const QString& text, const QString& name) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

// The context menu "Очистить" of the three input-side folder fields (a disabled field, outside
// editing, opens no menu).
void addClearMenu(QLineEdit* edit) {
    // The action is owned by the field and deleted with it.
    auto* clear = new QAction(QStringLiteral("Очистить"), edit);
    clear->setObjectName(QStringLiteral("actionClear"));
    QObject::connect(clear, &QAction::triggered, edit, &QLineEdit::clear);
    edit->addAction(clear);
    // With ActionsContextMenu the right-click menu holds only the field's actions, so "Очистить"
    // replaces the usual edit menu.
    edit->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QPushButton* button(const QString& text, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

} // namespace

QStringList testSettingsFolders(const SettingsRecord& s, MonitorLog* log) {
    // This order is the order of the log lines and of the returned list.
    const QString folders[] = {s.CatIN, s.CatOutArh, s.CatOut, s.CatZ, s.CatWeb, s.CatMobile};
    QStringList notWritable;
    for (const QString& folder : folders) {
        // Joined, not glued: a folder without its final separator is the same folder.
        const QString file = QDir(folder).filePath(QStringLiteral("test.txt"));
        // An empty folder is neither checked nor written and counts as not writable, so it appears
        // in the result as an empty string; a missing folder is not written either.
        const bool ok = !folder.isEmpty() && QDir(folder).exists() &&
                        writeFileWhole(file, QByteArrayLiteral("test\r\n"));
        // One log line for every folder, six in all, whether or not it passed.
        log->append(QStringLiteral("Каталог - \"") + folder +
                    (ok ? QStringLiteral("\" - доступен для записи.")
                        : QStringLiteral("\" - не доступен для записи.")));
        if (!ok) {
            notWritable << folder;
        }
    }
    return notWritable;
}

MainSettingsTab::MainSettingsTab(SettingsEditor* editor, WindowJobs* jobs, HttpServers* servers,
                                 Balloon balloon, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_jobs(jobs)
    , m_servers(servers)
    , m_balloon(std::move(balloon)) {
    auto* root = new QVBoxLayout(this);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("mainPanel"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto* params = new QGroupBox(QStringLiteral("Параметры"));
    auto* paramsForm = new QFormLayout(params);
    // Object names here match the SettingsRecord members they bind to; the server groups keep this
    // by building "webPort", "webPosActiv" and the like from their prefix.
    auto* naim = lineEdit(QStringLiteral("Naim_Prof"),
                          QStringLiteral("Введите наименование профиля настроек"));
    // The largest value an int can hold, so the spin box itself sets no upper limit.
    auto* interval = numberEdit(QStringLiteral("Interval"), 2147483647);
    auto* upload =
        checkBox(QStringLiteral("Выгружать отчёты при закрытии смены"), QStringLiteral("UpLoadZ"));
    auto* sync = checkBox(QStringLiteral("Автоматическая синхронизация даты и времени на ККМ"),
                          QStringLiteral("SyncDateTime"));
    paramsForm->addRow(QStringLiteral("Наименование профиля"), naim);
    paramsForm->addRow(QStringLiteral("Интервал опроса файлов чеков в сек.:"), interval);
    paramsForm->addRow(upload);
    paramsForm->addRow(sync);
    editor->bind(naim, &SettingsRecord::Naim_Prof);
    editor->bind(interval, &SettingsRecord::Interval);
    editor->bind(upload, &SettingsRecord::UpLoadZ);
    editor->bind(sync, &SettingsRecord::SyncDateTime);

    auto* paths = new QGroupBox(QStringLiteral("Пути к файлам"));
    auto* pathsForm = new QFormLayout(paths);
    // One row of the path table: clearMenu is set for the three input-side folders, hint for the
    // two web-check folders.
    struct PathField {
        const char* label;
        const char* name;
        QString SettingsRecord::*field;
        bool clearMenu;
        bool hint;
    };
    const PathField pathFields[] = {
        {"Путь к файлам входящих чеков:", "CatIN", &SettingsRecord::CatIN, true, false},
        {"Путь к файлам архивных чеков:", "CatOutArh", &SettingsRecord::CatOutArh, true, false},
        {"Путь к файлам результатов пробития чеков:", "CatOut", &SettingsRecord::CatOut, true,
         false},
        {"Путь выгрузки отчётов:", "CatZ", &SettingsRecord::CatZ, false, false},
        {"Путь выгрузки пробитых веб-чеков:", "CatWeb", &SettingsRecord::CatWeb, false, true},
        {"Путь выгрузки чеков Тамбл.Кассир:", "CatMobile", &SettingsRecord::CatMobile, false, true},
    };
    for (const PathField& f : pathFields) {
        // The labels and names are UTF-8 char literals, hence fromUtf8.
        auto* edit = lineEdit(QString::fromUtf8(f.name), f.hint ? kFolderHint : QString());
        if (f.clearMenu) {
            addClearMenu(edit);
        }
        pathsForm->addRow(QString::fromUtf8(f.label), edit);
        editor->bind(edit, f.field);
    }
    auto* testFolders = button(QStringLiteral("Проверить"), QStringLiteral("testFolders"));
    pathsForm->addRow(QString(), testFolders);
    connect(testFolders, &QPushButton::clicked, this, &MainSettingsTab::testFolders);

    // Builds one server group: a port field, an activity box and a test button named "test" plus
    // the prefix, bound to the given members.
    auto serverGroup = [&](const QString& title, const QString& prefix, int SettingsRecord::*port,
                           bool SettingsRecord::*active, bool mobile) {
        auto* group = new QGroupBox(title);
        auto* layout = new QHBoxLayout(group);
        auto* portEdit = numberEdit(prefix + QStringLiteral("Port"), 999999);
        auto* activeBox = checkBox(QStringLiteral("Активность"), prefix + QStringLiteral("Activ"));
        auto* test = button(QStringLiteral("Проверить"), QStringLiteral("test") + prefix);
        layout->addWidget(new QLabel(QStringLiteral("Порт:")));
        layout->addWidget(portEdit);
        layout->addWidget(activeBox);
        layout->addStretch();
        layout->addWidget(test);
        editor->bind(portEdit, port);
        editor->bind(activeBox, active);
        // mobile is captured by value, so each group's button tests its own server.
        connect(test, &QPushButton::clicked, this, [this, mobile] { testPort(mobile); });
        return group;
    };
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(serverGroup(QStringLiteral("Веб сервер"), QStringLiteral("web"),
                                     &SettingsRecord::webPort, &SettingsRecord::webActiv, false));
    serverRow->addWidget(serverGroup(QStringLiteral("Сервер мобильных касс"),
                                     QStringLiteral("webPos"), &SettingsRecord::webPosPort,
                                     &SettingsRecord::webPosActiv, true));

    panelLayout->addWidget(params);
    panelLayout->addWidget(paths);
    panelLayout->addLayout(serverRow);
    root->addWidget(panel);
    root->addStretch();

    root->addLayout(editor->addPanelWithButtons(panel, QStringLiteral("Settings")));
}

void MainSettingsTab::testPort(bool mobile) {
    // A copy of the editor's record at the moment of the press; the job works on these values even
    // if the fields change meanwhile.
    const SettingsRecord s = m_editor->current();
    const int port = mobile ? s.webPosPort : s.webPort;
    const bool active = mobile ? s.webPosActiv : s.webActiv;
    // The work function captures only values and this pointer copy, not this.
    HttpServers* servers = m_servers;
    const QString success =
        mobile ? QStringLiteral("Проверка создания сервера мобильных касс пройдена успешно")
               : QStringLiteral("Проверка создания веб-сервера пройдена успешно");
    // Shared by the reply and by the not-posted path, so both show the same balloons.
    const auto report = [this, success](bool ok) {
        if (ok) {
            m_balloon(false, QStringLiteral("Успешно"), success);
        } else {
            m_balloon(true, QStringLiteral("Ошибка"),
                      QStringLiteral("Проверьте свободный порт или настройки файрволла"));
        }
    };
    const bool posted = m_jobs->run<bool>(
        [servers, mobile, port, active](ServerContext& ctx) {
            // Without servers the test fails rather than dereferencing null.
            return servers && servers->testPort(ctx, mobile, port, active);
        },
        [report](const JobReply<bool>& reply) { report(reply.ok() && *reply.value); });
    if (!posted) {
        // Nothing was posted, so no reply will come; the error balloon is shown now.
        report(false);
    }
}

void MainSettingsTab::testFolders() {
    const SettingsRecord s = m_editor->current();
    // The record is captured by value, so the job owns its own copy.
    const bool posted = m_jobs->run<QStringList>(
        [s](ServerContext& ctx) { return testSettingsFolders(s, ctx.log); },
        [this](const JobReply<QStringList>& reply) {
            if (!reply.ok()) {
                emit statusMessage(
                    QStringLiteral("Проверка каталогов не выполнена - ") + reply.error, true);
            } else if (reply.value->isEmpty()) {
                emit statusMessage(QStringLiteral("Все каталоги доступны для записи."), false);
            } else {
                // The failed folders are quoted and joined: "C:/a" and an empty folder give Не
                // доступны для записи: "C:/a", "".
                emit statusMessage(QStringLiteral("Не доступны для записи: \"") +
                                       reply.value->join(QStringLiteral("\", \"")) +
                                       QStringLiteral("\"."),
                                   true);
            }
        });
    if (!posted) {
        // run refused the job, so no reply will come; this is the only status message for the
        // press.
        emit statusMessage(QStringLiteral("Сервер завершает работу"), true);
    }
}
