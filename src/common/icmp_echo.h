#pragma once

#include <QString>

// One ICMP echo request to host, waiting at most timeoutMs for the reply. The host is an IPv4
// or IPv6 address or a name, which the system's resolver turns into addresses that are tried
// in turn (each with the time-out) until one answers. Returns the reply's time-to-live (hop
// limit for IPv6), or 0 when no reply came (unreachable, time-out, or no permission to send
// ICMP). *resolved (when given) is false when host is neither an address nor a name that
// resolves. Blocks the calling thread (a name lookup included).
int icmpEchoTtl(const QString& host, int timeoutMs = 100, bool* resolved = nullptr);
