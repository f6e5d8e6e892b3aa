// Cameras on every network of the host, through the exported functions. Each
// ctest entry runs these in a netlab test LAN of its own shape (a second
// network on eth2 with an IPv4, link-local or no address, a foreign camera
// behind it, both cards on one switch, the default route on either card or
// none); the tests read the shape from the LAN's variables.
#include "RiloLANFinderLib.h"

#include "ApiNetUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using apitest::CamEnv;
using apitest::DhcpServer;
using apitest::DhcpServerProcess;
using apitest::RequestsTo;
using apitest::StartCamera;
using testsupport::HostAddrFacing;
using testsupport::LandapEmulator;
using testsupport::NetlabCamCount;

namespace {

const char kAnyMac[] = "ff:ff:ff:ff:ff:ff";

bool SameSwitch()
{
    const char* v = std::getenv("NETLAB_SAME_SWITCH");
    return v && std::strcmp(v, "1") == 0;
}

// The address after addr in its last octet, as the free-address service
// suggests it.
std::string NextAddr(const std::string& addr)
{
    uint32_t host = ntohl(testsupport::ParseAddr(addr));
    host = (host & 0xFFFFFF00u) | ((host + 1u) & 0xFFu);
    in_addr a{htonl(host)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A finder handle that has searched once; Index() finds netlab cameras in
// its list.
class Searched {
public:
    Searched() : h_(RiloCreateFinder())
    {
        testsupport::TimedSearch([this] {
            testing::internal::CaptureStdout();
            rc_ = RiloFinderSearch(h_, 0);
            return testing::internal::GetCapturedStdout();
        });
    }
    ~Searched() { RiloDestroyFinder(h_); }
    Searched(const Searched&) = delete;
    Searched& operator=(const Searched&) = delete;

    void* h() const { return h_; }
    int rc() const { return rc_; }
    int Index(int cam) const
    {
        testsupport::Mac m = testsupport::ParseMac(CamEnv(cam, "MAC"));
        MAC_ADDR mac;
        std::memcpy(mac.addr, m.data(), sizeof mac.addr);
        return RiloFindCameraIdxByMAC(h_, &mac);
    }

private:
    void* h_;
    int rc_ = -1;
};

// Requests of this command addressed to the camera of emu (netlab camera cam).
size_t Count(const LandapEmulator& emu, int cam, uint16_t command)
{
    return RequestsTo(emu, cam, command).size();
}

// Moves the host's default route to link dev.
void MoveDefaultRoute(const std::string& dev)
{
    ASSERT_EQ(0, std::system(("ip route replace default dev " + dev).c_str())) << dev;
}

} // namespace

// One search finds every camera once, whichever card it is behind, and each
// keeps that card: the free address is the card's own address + 1, or none
// on a card without IPv4.
TEST(FinderLans, EveryCameraOnceByItsInterface)
{
    const int n = NetlabCamCount();
    std::vector<std::unique_ptr<LandapEmulator>> cams;
    for (int i = 0; i < n; ++i)
        cams.push_back(StartCamera(i));
    Searched s;
    ASSERT_EQ(RILO_FINDER_OK, s.rc()) << testsupport::LastSearchReport();
    EXPECT_EQ(n, RiloGetCameraNum(s.h())) << "each camera once; " << testsupport::LastSearchReport();

    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("camera " + std::to_string(i) + " at " + CamEnv(i, "ADDR") + " behind " +
                     CamEnv(i, "HOSTIF"));
        int index = s.Index(i);
        ASSERT_GE(index, 0) << testsupport::LastSearchReport();

        // One request reached it by each card on its switch: the search left
        // by every card, and by each only once.
        std::vector<testsupport::LoggedRequest> asked =
            RequestsTo(*cams[size_t(i)], kAnyMac, 0xA1);
        ASSERT_EQ(SameSwitch() ? 2u : 1u, asked.size()) << cams[size_t(i)]->LogText();
        std::string host = HostAddrFacing(i);
        if (!SameSwitch() && !host.empty()) {
            EXPECT_EQ(host, asked[0].fromAddr) << "sent from the card facing the camera";
        }

        char text[32] = {};
        short len = sizeof text;
        int rc = RiloGetFreeIP(s.h(), index, text, &len);
        if (SameSwitch()) {
            // Heard by both cards, it keeps the one that heard it first.
            ASSERT_EQ(RILO_FINDER_OK, rc);
            std::string got = text;
            EXPECT_TRUE(got == NextAddr(testsupport::NetlabEnv("NETLAB_HOST_ADDR")) ||
                        got == NextAddr(testsupport::NetlabEnv("NETLAB_HOST_ADDR2")))
                << got;
        } else if (host.empty()) {
            EXPECT_EQ(RILO_FINDER_NOT_AVAILABLE, rc) << "no IPv4 on the card, no suggestion";
            EXPECT_EQ(0, len);
        } else {
            ASSERT_EQ(RILO_FINDER_OK, rc);
            EXPECT_EQ(NextAddr(host), text);
            EXPECT_EQ(short(NextAddr(host).size() + 1), len);
        }
    }
}

// The last camera (the one on the second network where there is one): a
// settings write and commit, a site survey, a remote-access read and a
// refresh each reach it with one request, before and after the default
// route moves to another card.
TEST(FinderLans, CommandsLeaveByTheCamerasInterface)
{
    const int cam = NetlabCamCount() - 1;
    auto emu = StartCamera(cam, "\"stations\": 3");
    Searched s;
    int index = s.Index(cam);
    ASSERT_GE(index, 0) << testsupport::LastSearchReport();
    ASSERT_EQ(RILO_FINDER_OK, RiloSetFinderCamAuth(s.h(), index, "admin", "secret"));

    // The route moves to a card it is not on: onto the camera's, or away
    // from it (eth1 leads nowhere).
    const std::string facing = CamEnv(cam, "HOSTIF");
    const bool twoCards = std::getenv("NETLAB_LAN2") != nullptr;
    const std::string away = facing == "eth2" ? "eth0" : (twoCards ? "eth2" : "eth1");
    const std::string moveTo = testsupport::NetlabEnv("NETLAB_ROUTE") == away ? facing : away;
    const uint16_t commands[] = {0xA1, 0xA2, 0xC0, 0xB1, 0xAE, 0xD1};
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "default route moved to " + moveTo
                           : "default route on " + testsupport::NetlabEnv("NETLAB_ROUTE"));
        if (moved)
            MoveDefaultRoute(moveTo);
        std::vector<size_t> before;
        for (uint16_t c : commands)
            before.push_back(Count(*emu, cam, c));

        _RiloLANDAPCamInfo info{};
        unsigned long size = sizeof info;
        ASSERT_EQ(RILO_FINDER_OK, RiloGetCameraInfo(s.h(), index, &info, &size));
        EXPECT_STREQ(CamEnv(cam, "ADDR").c_str(), info.Body.BasicSet.Network.szCamIP);
        std::snprintf(info.Body.BasicSet.CameraName, sizeof info.Body.BasicSet.CameraName,
                      "Second card");
        _RiloFinderResult res{};
        ASSERT_EQ(RILO_FINDER_OK,
                  RiloSetCameraInfo(s.h(), index, reinterpret_cast<_RiloCamSettings*>(&info),
                                    sizeof info, &res, 1));
        ASSERT_EQ(RILO_FINDER_OK, RiloCommitSettings(s.h(), index, &res, 1));
        ASSERT_EQ(RILO_FINDER_OK, RiloInitWirelessSiteSurvey(s.h(), index, &res, 1));
        _RiloWirelessSiteSurInfo stations[8];
        int count = 8;
        ASSERT_EQ(RILO_FINDER_OK, RiloGetWirelessSiteSurInfo(s.h(), index, stations, &count));
        EXPECT_EQ(3, count);
        int enabled = -1;
        ASSERT_EQ(RILO_FINDER_OK, RiloGetTessel12Enabled(s.h(), index, &enabled));

        // One send each: none went astray by the routed card first.
        for (size_t k = 0; k < before.size(); ++k)
            EXPECT_EQ(before[k] + 1, Count(*emu, cam, commands[k]))
                << "command 0x" << std::hex << commands[k] << "\n"
                << emu->LogText();
    }
}

// With a DHCP server on each network, the probe for a camera reaches only
// its network's server, from its card's MAC.
TEST(FinderLans, DhcpProbeOnTheCamerasNetworkOnly)
{
    ASSERT_EQ(0, access(apitest::kDnsmasq, X_OK))
        << "dnsmasq is needed (scripts/setup installs dnsmasq-base)";
    const int n = NetlabCamCount();
    ASSERT_EQ(2, n) << "one camera on each network";
    ASSERT_EQ("eth2", CamEnv(1, "HOSTIF"));
    std::vector<std::unique_ptr<LandapEmulator>> cams;
    std::vector<std::unique_ptr<DhcpServerProcess>> servers;
    for (int i = 0; i < n; ++i) {
        cams.push_back(StartCamera(i));
        servers.push_back(std::make_unique<DhcpServerProcess>(DhcpServer::kDnsmasq, i));
        ASSERT_TRUE(servers.back()->WaitReady()) << "dnsmasq did not start";
    }
    Searched s;
    ASSERT_EQ(n, RiloGetCameraNum(s.h())) << testsupport::LastSearchReport();

    const char* hostMacs[] = {"NETLAB_HOST_MAC", "NETLAB_HOST_MAC2"};
    for (int i : {1, 0}) {
        SCOPED_TRACE("camera " + std::to_string(i));
        char text[16] = {};
        short len = sizeof text;
        testing::internal::CaptureStdout();
        int rc = RiloDHCPDiscover(s.h(), s.Index(i), text, &len);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(RILO_FINDER_OK, rc) << out;
        EXPECT_EQ(CamEnv(i, "ADDR"), text) << "the server beside the camera";
        const std::string seen = "DHCPDISCOVER(eth0) " + testsupport::NetlabEnv(hostMacs[i]);
        EXPECT_TRUE(apitest::WaitUntil(
            [&] { return servers[size_t(i)]->Log().find(seen) != std::string::npos; }, 10))
            << servers[size_t(i)]->Log();
    }
    // Each server saw the one DISCOVER of its own network.
    for (int i = 0; i < n; ++i) {
        std::string log = servers[size_t(i)]->Log();
        size_t first = log.find("DHCPDISCOVER");
        EXPECT_NE(std::string::npos, first) << log;
        EXPECT_EQ(std::string::npos, log.find("DHCPDISCOVER", first + 1)) << log;
    }
}
