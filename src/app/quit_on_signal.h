#pragma once

// Makes SIGTERM and SIGINT end the Qt event loop of the main thread (QCoreApplication::exit,
// which no window can decline), so the process shuts down cleanly instead of dying mid-job.
void quitOnTerminationSignals();
