#pragma once

#include <QSqlDatabase>
#include <QStringList>

// Secrets at rest in the local database, looked over by server start-up (work thread).
//
// Values an earlier version stored in its own enciphered form ("enc1:") are read once and
// stored again with the current cipher (secret_cipher.h); so is the cloud account password of
// the settings record that a version before enciphering kept in clear. A deployment secret
// written into the table in clear is not used (deployment_settings.h) and not changed: it gets
// a line saying how to store it. Returns the lines for the monitor log: one per secret stored
// again, refused or unreadable (its key missing or another).
QStringList reviewStoredSecrets(const QSqlDatabase& db);

// The line that refuses a deployment secret kept in clear.
QString clearSecretLine(const QString& name);
