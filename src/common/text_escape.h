#pragma once

#include <QString>

// Texts from outside (file names, fields of files and requests) written into a line of the
// monitor log or of a result file: a control character could end the line there and make the
// rest of the text look like a line of the system's own. Such characters (CR, LF and the
// other C0 and C1 controls but the tab, DEL, the Unicode line and paragraph separators) are
// written as \r, \n, \xHH or \uHHHH; every other character stays as it is. Any thread.
QString escapeControls(const QString& text);
