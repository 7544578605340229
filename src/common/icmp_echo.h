#pragma once

#include <QString>

// One ICMP echo request to host, waiting at most timeoutMs for the reply. Returns the
// reply's time-to-live, or 0 when no reply came (unreachable, time-out, bad address, or no
// permission to send ICMP). Blocks the calling thread.
int icmpEchoTtl(const QString& host, int timeoutMs = 100);
