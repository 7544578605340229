#pragma once

#include "db/deployment_settings.h"

#include <QString>
#include <QStringList>
#include <map>

// The deployment settings file of a server installation (/etc/tamblo-check/tamblo-check.conf
// by default): one "NAME = value" a line, NAME a deployment setting (deployment_settings.h,
// letter case ignored), blank lines and lines starting with '#' or ';' ignored, a value in
// double quotes taken without them. It lets a package upgrade or a configuration manager set
// what the deployment needs without editing the database. What it sets stands above the
// database's value and below the environment's (TAMBLO_CHECK_<NAME>).
//
// Secrets are not taken from it: a file in clear is no place for them (`tamblo-checkd secrets
// set` stores them enciphered); a line naming one is reported and ignored, as are lines that
// name no setting.
struct DeploymentFile {
    QString path;
    bool present = false;
    std::map<DeploymentKey, QString> values;
    QStringList problems; // monitor-log lines, one per line of the file not taken
};

// Where the file is: $TAMBLO_CHECK_SETTINGS_FILE when set, else the installation's
// (TAMBLO_SERVICE_SETTINGS_FILE, fixed at build time).
QString deploymentFilePath();

// Reads the file at path; a missing file is not present and has no problems.
DeploymentFile readDeploymentFile(const QString& path);

// Makes file's values those of deploymentValue() for the whole process. Called once by main()
// before any other thread starts (and by tests, which pass an empty file to end it); the values
// are read-only afterwards.
void useDeploymentFile(const DeploymentFile& file);

// The file's value of key, when the file in use sets it.
const QString* deploymentFileValue(DeploymentKey key);
