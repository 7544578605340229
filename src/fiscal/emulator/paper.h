#pragma once

#include <QStringList>

// What both emulated printers do with a line longer than the paper is wide: it goes on over
// as many lines as it needs, none longer than the width (a width of 0 or less leaves the
// lines as they are).
QStringList fitToPaper(const QStringList& lines, int width);
