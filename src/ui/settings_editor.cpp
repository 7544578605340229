/*
 * Keeps a SettingsRecord shown in widgets bound to its fields by member pointers, and switches the
 * bound panels between viewing and editing. Each bind adds a loader to m_load and a storer to
 * m_store. show runs all loaders, and current starts from m_record and runs all storers, so fields
 * without a widget keep their last loaded value. beginEdit reloads from the database before
 * enabling edits. save confirms, posts saveSettings as a WindowJobs job and reports through saved.
 */
#include "ui/settings_editor.h"

#include "app/window_jobs.h"
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

const QString SettingsEditor::kConfirmText =
    QStringLiteral("Вы хотите принять изменения? Потребуется повторный запуск программы.");

SettingsEditor::SettingsEditor(QSqlDatabase db, WindowJobs* jobs, QObject* parent)
    : QObject(parent)
    , m_db(std::move(db))
    , m_jobs(jobs) {}

void SettingsEditor::addPanel(QWidget* panel) {
    m_panels.push_back(panel);
    // A panel added at any time takes the current editing state at once.
    panel->setEnabled(m_editing);
}

void SettingsEditor::addButtons(QAbstractButton* edit, QAbstractButton* save) {
    m_buttons.emplace_back(edit, save);
    edit->setEnabled(!m_editing);
    save->setEnabled(m_editing);
    // Every edit/save pair drives the one shared state, so editing from any pair enables all
    // panels.
    connect(edit, &QAbstractButton::clicked, this, &SettingsEditor::beginEdit);
    connect(save, &QAbstractButton::clicked, this, &SettingsEditor::save);
}

QLayout* SettingsEditor::addPanelWithButtons(QWidget* panel, const QString& name) {
    auto* row = new QHBoxLayout;
    auto* edit = new QPushButton(QStringLiteral("Изменить"));
    edit->setObjectName(QStringLiteral("edit") + name);
    auto* save = new QPushButton(QStringLiteral("Сохранить"));
    save->setObjectName(QStringLiteral("save") + name);
    row->addStretch();
    row->addWidget(edit);
    row->addWidget(save);
    addPanel(panel);
    addButtons(edit, save);
    return row;
}

void SettingsEditor::bind(QLineEdit* edit, QString SettingsRecord::*field) {
    // The member pointer lets one lambda pair serve any QString field of the record.
    m_load.push_back([edit, field](const SettingsRecord& r) { edit->setText(r.*field); });
    m_store.push_back([edit, field](SettingsRecord& r) { r.*field = edit->text(); });
}

void SettingsEditor::bind(QSpinBox* edit, int SettingsRecord::*field) {
    m_load.push_back([edit, field](const SettingsRecord& r) { edit->setValue(r.*field); });
    m_store.push_back([edit, field](SettingsRecord& r) { r.*field = edit->value(); });
}

void SettingsEditor::bind(QCheckBox* box, bool SettingsRecord::*field) {
    m_load.push_back([box, field](const SettingsRecord& r) { box->setChecked(r.*field); });
    m_store.push_back([box, field](SettingsRecord& r) { r.*field = box->isChecked(); });
}

SettingsRecord SettingsEditor::current() const {
    SettingsRecord record = m_record;
    // Storers run in bind order over a copy of m_record.
    for (const auto& store : m_store) {
        store(record);
    }
    return record;
}

void SettingsEditor::show(const SettingsRecord& record) {
    m_record = record;
    for (const auto& load : m_load) {
        load(record);
    }
}

void SettingsEditor::reload() {
    show(loadSettings(m_db));
    setEditing(false);
}

void SettingsEditor::setEditing(bool editing) {
    m_editing = editing;
    for (QWidget* panel : m_panels) {
        panel->setEnabled(editing);
    }
    for (auto& [edit, save] : m_buttons) {
        edit->setEnabled(!editing);
        save->setEnabled(editing);
    }
}

void SettingsEditor::beginEdit() {
    if (m_editing) {
        return;
    }
    show(loadSettings(m_db)); // edit what is stored now, not what was shown earlier
    setEditing(true);
}

void SettingsEditor::save() {
    if (!m_editing) {
        return;
    }
    auto* parent = m_panels.empty() ? nullptr : m_panels.front()->window();
    // Declining throws the edits away by reloading what is stored and leaving edit mode.
    if (!message_box::ask(parent, QString(), kConfirmText)) {
        reload();
        return;
    }
    SettingsRecord record = current();
    // Editing ends before the job is posted, so the panels stay disabled while the save runs.
    setEditing(false);
    const bool posted = m_jobs->run<bool>(
        [record](ServerContext& ctx) { return saveSettings(ctx.sql(), record); },
        [this](const JobReply<bool>& reply) {
            // Success needs both a job that ran and saveSettings returning true. A failure without
            // an error text gets a general database message.
            const bool ok = reply.ok() && *reply.value;
            emit saved(ok, ok ? QString()
                              : (reply.error.isEmpty() ? QStringLiteral("ошибка базы данных")
                                                       : reply.error));
        });
    // When nothing was posted the reply callback never runs, so saved is emitted here instead.
    if (!posted) {
        emit saved(false, QStringLiteral("сервер завершает работу"));
    }
}

void SettingsEditor::storeTheme(int theme) {
    if (!m_editing) {
        // Updating m_record keeps the new theme in later current() results. The job's result is
        // ignored.
        m_record.themes = theme;
        m_jobs->run<bool>([theme](ServerContext& ctx) { return saveTheme(ctx.sql(), theme); }, {});
        return;
    }
    // While editing, the theme is saved together with every pending widget value, without the
    // confirmation, and edit mode ends.
    SettingsRecord record = current();
    record.themes = theme;
    show(record);
    setEditing(false);
    m_jobs->run<bool>([record](ServerContext& ctx) { return saveSettings(ctx.sql(), record); }, {});
}
