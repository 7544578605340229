#pragma once

#include <QString>

// The texts by which Shtrih-M result codes are logged; empty for a code without a text.
QString Error_text(int code);
