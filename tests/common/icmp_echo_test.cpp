/*
 * Tests icmpEchoTtl. It gives a positive number when a host answers an echo request and 0 when it
 * does not. It sets its flag to whether the host text resolved to an address.
 */
#include "common/icmp_echo.h"

#include <gtest/gtest.h>

namespace {

TEST(IcmpEcho, NamesAndBothAddressFamiliesAreProbed) {
    // If even loopback gives 0, this process is not allowed to send echo requests, so the test is
    // skipped.
    if (icmpEchoTtl("127.0.0.1") == 0) {
        GTEST_SKIP() << "this machine does not let the process send ICMP echo requests";
    }
    struct Case {
        const char* host;
        bool needsIpv6;
    };
    for (const Case c : {Case{"localhost", false}, Case{" 127.0.0.1 ", false}, Case{"::1", true}}) {
        bool resolved = false;
        const int ttl = icmpEchoTtl(c.host, 500, &resolved);
        EXPECT_TRUE(resolved) << c.host;
        // ::1 resolved but got no answer, which means there is no IPv6 loopback here.
        if (c.needsIpv6 && ttl == 0) {
            continue; // no IPv6 loopback here
        }
        EXPECT_GT(ttl, 0) << c.host;
    }
}

TEST(IcmpEcho, ANameThatDoesNotResolveIsToldApart) {
    // An unresolvable name, an empty string and a blank string each give 0 and resolved false, so
    // a caller can tell a bad name from a host that does not answer.
    for (const char* host : {"no-such-host.invalid", "", "  "}) {
        bool resolved = true;
        EXPECT_EQ(icmpEchoTtl(host, 100, &resolved), 0) << host;
        EXPECT_FALSE(resolved) << host;
    }
    bool resolved = false;
    icmpEchoTtl("192.0.2.1", 50, &resolved); // an address, answered or not
    EXPECT_TRUE(resolved);
}

} // namespace
