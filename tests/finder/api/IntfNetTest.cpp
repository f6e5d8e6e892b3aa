// The finder handle's interface services and the cap on a camera's wait,
// inside a netlab test LAN (host eth0 192.0.2.1/24, eth1 192.0.2.200/32).
#include "api/CLANCamFinder.h"
#include "DiagCapture.h"

#include "ApiNetUtil.h"

#include <gtest/gtest.h>

#include <net/if.h>

using testsupport::Clock;
using testsupport::SecondsSince;

TEST(FinderIntf, FreeAddressOnSlash24AndSlash32)
{
    CLANCamFinder f;
    testsupport::CaptureDiagOut();
    f.Mgr().GetAdapters().Refresh();
    testsupport::TakeDiagOut();

    char text[32];
    short len = sizeof text;
    // if_nametoindex gives 0 for a missing interface, so without this check every call below would
    // be made on index 0.
    unsigned eth0 = if_nametoindex("eth0");
    ASSERT_NE(0u, eth0);
    EXPECT_EQ(kFinderOk, f.GetFreeIP(eth0, text, &len));
    EXPECT_STREQ("192.0.2.2", text);
    EXPECT_EQ(10, len);
    // A room of 9 is one short of the 10 needed, so the call is refused and len reports the 10
    // that would fit.
    len = 9;
    EXPECT_EQ(kFinderTooSmall, f.GetFreeIP(eth0, text, &len));
    EXPECT_EQ(10, len);

    len = sizeof text;
    // len comes back as 0 when the interface has no address to offer.
    EXPECT_EQ(kFinderNotAvailable, f.GetFreeIP(if_nametoindex("eth1"), text, &len))
        << "a /32 leaves no address";
    EXPECT_EQ(0, len);
    // No interface has index 0, and none is taken in its place.
    for (unsigned none : {0u, 99999u}) {
        // An unknown interface fails before len is touched, so len keeps the 32 it went in with.
        len = sizeof text;
        EXPECT_EQ(kFinderFail, f.GetFreeIP(none, text, &len)) << "no such interface";
        EXPECT_EQ(short(sizeof text), len);
    }
}

TEST(FinderIntf, InterfaceMACs)
{
    CLANCamFinder f;
    testsupport::CaptureDiagOut();
    f.Mgr().GetAdapters().Refresh();
    testsupport::TakeDiagOut();
    testsupport::Mac want = testsupport::ParseMac(testsupport::NetlabEnv("NETLAB_HOST_MAC"));
    testsupport::Mac want1 = testsupport::ParseMac(testsupport::NetlabEnv("NETLAB_HOST_MAC1"));
    MAC_ADDR mac{};
    unsigned eth0 = if_nametoindex("eth0"), eth1 = if_nametoindex("eth1"),
             lo = if_nametoindex("lo");
    ASSERT_EQ(kFinderOk, f.GetIntfMAC(eth0, &mac));
    EXPECT_EQ(0, std::memcmp(want.data(), mac.addr, 6));
    ASSERT_EQ(kFinderOk, f.GetIntfMAC(eth1, &mac));
    EXPECT_EQ(0, std::memcmp(want1.data(), mac.addr, 6));
    EXPECT_EQ(kFinderFail, f.GetIntfMAC(lo, &mac)) << "loopback has no MAC";
    EXPECT_EQ(kFinderFail, f.GetIntfMAC(0, &mac));
    // A null output pointer is refused rather than written through.
    EXPECT_EQ(kFinderFail, f.GetIntfMAC(eth0, nullptr));
}

TEST(FinderIntf, AnnouncedWaitIsComputedWideAndCapped)
{
    // 0xFFFFFFFF ms: 49.7 days uncapped, and a wrapped product in 32 bits.
    auto cam = apitest::StartCamera(0, "\"command_faults\": {\"0xC0\": {\"wait_ms\": 4294967295}}");
    CLANCamFinder f;
    testsupport::CaptureDiagOut();
    ASSERT_EQ(kFinderOk, f.Mgr().Refresh(1000, nullptr, nullptr));
    ASSERT_EQ(kFinderOk, f.SetAuthentication(0, "admin", "secret"));
    FinderResult rc = f.Mgr().CommitSettings(0);
    testsupport::TakeDiagOut();
    ASSERT_EQ(kFinderOk, rc);
    // ProcessResult is where the wait is served: the 800 ms cap bounds it, while res.WaitMs still
    // reports the announced 0xFFFFFFFF in full.
    f.SetMaxWaitMs(800);
    _RiloFinderResult res{};
    auto t0 = Clock::now();
    f.ProcessResult(0, rc, &res, 0);
    double waited = SecondsSince(t0);
    EXPECT_EQ(0xFFFFFFFFu, res.WaitMs);
    // 0.79 s rather than 0.8 s leaves a little timer slack below the cap.
    EXPECT_GE(waited, 0.79);
    EXPECT_LT(waited, 5.0) << "capped, not the announced wait";
}
