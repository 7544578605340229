#pragma once

#include <QString>
#include <optional>

// A second start of the desktop program on a data folder where the program already runs (say
// a double click on it while it sits in the tray): the running program shows its window,
// asked through its control channel, and the second start ends. Any thread; the running
// program answers on its GUI thread.
namespace running_instance {

// Asks the server of dataDir to show window ("monitor", "supervisor", "settings" on tab 1 to 9
// or 0 for the current one, "about" or "support"). nullopt when no server listens there: this start
// goes on. Otherwise the exit code for this start: 0 when the running program showed its window; 1
// after a message box saying that the program already runs (a server without windows, or one that
// did not answer).
std::optional<int> showRunning(const QString& dataDir, const QString& window, int tab = 0);

// The message box for a data folder that another server holds while its control channel
// cannot be reached; detail says what is known. Returns when the operator has read it.
void tellAlreadyRunning(const QString& dataDir, const QString& detail);

} // namespace running_instance
