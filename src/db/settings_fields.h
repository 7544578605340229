#pragma once

#include "db/settings_record.h"

#include <QString>
#include <QVariant>
#include <span>

// The fields of the settings record by their own names ("Interval", "CatIN", "webPort"…),
// with the rules a value must meet before it is stored. Every editor of the settings record
// (the settings window, the command line) takes values through here, so the rules are one.
enum class SettingsFieldKind {
    Text,     // free text up to maxLength characters
    Secret,   // text never shown in clear
    Folder,   // a folder that exists or can be created, stored absolute with a separator
    Interval, // polling period in seconds: 0 (never polls) to 2 147 483
    Count,    // a whole number from 0
    Port,     // 1 to 65535
    Boolean,
    Theme, // 0 system, 1 light, 2 dark
};

struct SettingsField {
    const char* name;  // the column of "ini"
    const char* label; // what the operator sees
    SettingsFieldKind kind;
    int maxLength = 0; // texts and folders
    // The member of SettingsRecord that holds the value: exactly one is set.
    QString SettingsRecord::*text = nullptr;
    int SettingsRecord::*number = nullptr;
    bool SettingsRecord::*flag = nullptr;
};

// Every field an operator may change, in the order of the record ("nn" is not one).
std::span<const SettingsField> settingsFields();
// The field of that name, letter case ignored; nullptr when there is none.
const SettingsField* findSettingsField(const QString& name);

// The field's value in record: QString, int or bool.
QVariant settingsFieldValue(const SettingsRecord& record, const SettingsField& field);
// The value as the operator may see it: booleans as 0/1, secrets as "********" when set.
QString settingsFieldDisplay(const SettingsRecord& record, const SettingsField& field);

// Checks text against the field's rules and, when it meets them, stores it in record and
// returns an empty text; otherwise returns why not (for the operator) and changes nothing.
// A folder is made absolute against the current folder, created when missing, checked for
// writing, and stored in the platform's form ending with a separator. Booleans take 1/0,
// true/false, yes/no, on/off, да/нет.
QString setSettingsField(SettingsRecord& record, const SettingsField& field, const QString& text);

// Rules between fields; an empty text when the record meets them.
QString checkSettingsRecord(const SettingsRecord& record);
