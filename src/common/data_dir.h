#pragma once

#include <QString>

// Where the server keeps its database, exchange folders, logs and emulated registrars.
namespace datadir {

// $TAMBLO_CHECK_HOME when set, else the per-user data folder "tamblo-check".
QString defaultPath();

// Sets the process's umask to 027: whatever the programs make (database, logs, result files,
// folders) is the user's, readable by its group (the senders, see README) and by no one else,
// however the programs were started. Each program's main() calls it first.
void restrictNewFileModes();

// Creates DIR and its default sub-folders (in, archive, out, z, web, mobile, logs,
// registrars) where missing and checks that DIR can be written. DIR and those sub-folders
// lose any access for others (folders made before the umask was set); group access given to
// senders stays. False with *error set when it cannot.
bool prepare(const QString& dir, QString* error);

} // namespace datadir
