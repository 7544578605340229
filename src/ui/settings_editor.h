#pragma once

#include "db/settings_record.h"

#include <QObject>
#include <QSqlDatabase>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLayout;
class QLineEdit;
class QSpinBox;
class QWidget;
class WindowJobs;

// The editing of the settings record shared by the tabs "Основные настройки" and
// "Дополнительные сервисы": their panels, their "Изменить" and "Сохранить" buttons and the
// fields bound to the record. View state: panels disabled, "Изменить" on, "Сохранить" off;
// edit state the reverse. "Сохранить" asks "Вы хотите принять изменения? Потребуется
// повторный запуск программы."; Yes stores the record through an engine job and then asks the
// program to end (saved()), No discards the edits.
//
// GUI thread only. Reads through the windows' read-only connection; writes go to the engine.
class SettingsEditor : public QObject {
    Q_OBJECT
public:
    static const QString kConfirmText;

    SettingsEditor(QSqlDatabase db, WindowJobs* jobs, QObject* parent = nullptr);

    void addPanel(QWidget* panel);
    void addButtons(QAbstractButton* edit, QAbstractButton* save);
    // A panel of a tab and, below it, the tab's "Изменить" and "Сохранить" (object names
    // edit<name> and save<name>) at the right; returns the row to add to the tab's layout.
    QLayout* addPanelWithButtons(QWidget* panel, const QString& name);
    void bind(QLineEdit* edit, QString SettingsRecord::*field);
    void bind(QSpinBox* edit, int SettingsRecord::*field);
    void bind(QCheckBox* box, bool SettingsRecord::*field);

    bool isEditing() const { return m_editing; }
    // The record as the fields show it now (edited or not).
    SettingsRecord current() const;
    // Shows the stored record in the view state.
    void reload();

    void beginEdit();
    // "Сохранить": asks, then stores or discards.
    void save();
    // A theme chosen from the tray: stored with the pending edits while editing (which then
    // end as a Yes would, without the question), else alone.
    void storeTheme(int theme);

signals:
    // The stored record was written (ok) or failed (error): the program is to end now.
    void saved(bool ok, const QString& error);

private:
    void setEditing(bool editing);
    void show(const SettingsRecord& record);

    QSqlDatabase m_db;
    WindowJobs* m_jobs;
    SettingsRecord m_record; // the record the fields started from
    bool m_editing = false;
    std::vector<QWidget*> m_panels;
    std::vector<std::pair<QAbstractButton*, QAbstractButton*>> m_buttons;
    std::vector<std::function<void(const SettingsRecord&)>> m_load;
    std::vector<std::function<void(SettingsRecord&)>> m_store;
};
