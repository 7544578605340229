#pragma once

#include <QString>

// Where the server keeps its database, exchange folders, logs and emulated registrars.
namespace datadir {

// $TAMBLO_CHECK_HOME when set, else the per-user data folder "tamblo-check".
QString defaultPath();

// Creates DIR and its default sub-folders (in, archive, out, z, web, mobile, logs,
// registrars) where missing and checks that DIR can be written. False with *error set when
// it cannot.
bool prepare(const QString& dir, QString* error);

} // namespace datadir
