#pragma once

// Carries out the shift reports that the web server is asked for. The application provides
// it: a report uses a registrar driver, so it runs as a job of the engine, and the request
// waits for it.
class ReportRunner {
public:
    enum class Kind { Z, X };

    virtual ~ReportRunner() = default;
    // Runs the report on registrar num and returns when it has run (its outcome goes to the
    // monitor log). False when it could not be run at all (the server is shutting down).
    // Called on HTTP connection threads.
    virtual bool runReport(Kind kind, int num) = 0;
};
