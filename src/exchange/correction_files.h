#pragma once

#include "fiscal/server_context.h"

#include <QStringList>
#include <array>

// Correction files ("crr_*.txt"): one correction receipt on a Shtrih-M registrar per file,
// printed under the print journal (kind journal::kind::kCorrectionFile: key the file name,
// hash its content), so a correction receipt is never printed twice. Work thread only.

// Takes the first file of the list only; the others are found again by the next scans. A file
// for an unknown registrar stays without an answer; a registrar of another make, a field that
// does not convert, or a correction the registrar refuses answer with their code and the file
// stays; a printed one answers 0 and goes to the archive.
void Run_correction_files(ServerContext& ctx, const QStringList& ListCrrFiles);

// Registers the kind with ctx.printJournal (server start-up does so before it settles the
// journal): an entry found signed answers its file 0 and archives it.
void registerCorrectionFileJournal(ServerContext& ctx);
