/*
 * Reads the netlab camera layout from NETLAB_* environment variables and builds the JSON
 * configuration that LandapEmulator starts with. It also filters the requests an emulator logged
 * by target MAC and command, and runs the search-then-index setup of CameraSearch. TimedSearch
 * stores the latest search's printed text and times in file-level state. LastSearchReport later
 * joins that state with the emulator logs, so a failed lookup reports the most recent search.
 */
#include "FinderLan.h"

#include "ChildProcess.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string CamEnv(int i, const char* what)
{
    return NetlabEnv(("NETLAB_CAM" + std::to_string(i) + "_" + what).c_str());
}

int NetlabCamCount()
{
    // std::stoi throws when the text does not start with a number.
    return std::stoi(NetlabEnv("NETLAB_CAMS"));
}

std::string HostAddrFacing(int i)
{
    // Only a camera whose HOSTIF is eth2 faces the second host address. That address is read with
    // getenv, so when it is unset the result is an empty string.
    if (CamEnv(i, "HOSTIF") != "eth2")
        return NetlabEnv("NETLAB_HOST_ADDR");
    const char* addr = getenv("NETLAB_HOST_ADDR2");
    return addr ? addr : "";
}

std::vector<std::string> NetlabMacs(const std::vector<int>& cams)
{
    std::vector<std::string> macs;
    for (int i : cams)
        macs.push_back(CamEnv(i, "MAC"));
    return macs;
}

Mac ParseMac(const std::string& text)
{
    unsigned v[6] = {};
    // EXPECT_EQ records a failure but does not return. A malformed text therefore still yields a
    // Mac, with zero in any field sscanf left unfilled, and each value is cut to its low byte
    // below.
    EXPECT_EQ(
        6, std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]))
        << text;
    Mac m{};
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = uint8_t(v[k]);
    return m;
}

uint32_t ParseAddr(const std::string& text)
{
    in_addr a{};
    // inet_pton returns 1 only for a valid dotted IPv4 text. On failure the test is marked failed
    // and zero is returned. The result stays in network byte order.
    EXPECT_EQ(1, inet_pton(AF_INET, text.c_str(), &a)) << text;
    return a.s_addr;
}

std::string CameraJson(const std::string& mac, const std::string& ip, const std::string& members)
{
    // With empty members the object holds only mac and ip. Otherwise the members text is placed
    // after a comma inside the same braces, so it must already be valid JSON members.
    return "{\"mac\": \"" + mac + "\", \"ip\": \"" + ip + "\"" +
           (members.empty() ? "" : ", " + members) + "}";
}

std::unique_ptr<LandapEmulator> StartCameras(const std::string& ns,
                                             const std::vector<std::string>& cameras)
{
    std::string cfg = "{\"cameras\": [";
    // Joins the camera objects with commas inside {"cameras": [...]}; an empty list gives an empty
    // array.
    for (size_t k = 0; k < cameras.size(); ++k)
        cfg += (k ? ", " : "") + cameras[k];
    return std::make_unique<LandapEmulator>(ns, cfg + "]}");
}

std::unique_ptr<LandapEmulator> StartNetlabCamera(int i, const std::string& members)
{
    return StartCameras(CamEnv(i, "NS"),
                        {CameraJson(CamEnv(i, "MAC"), CamEnv(i, "ADDR"), members)});
}

std::vector<LoggedRequest> RequestsTo(const LandapEmulator& emu, const std::string& mac,
                                      uint16_t command)
{
    const Mac m = ParseMac(mac);
    std::vector<LoggedRequest> out;
    for (const LoggedRequest& r : emu.Requests())
        if (r.bytes.size() >= 22 && r.Command() == command &&
            std::memcmp(r.bytes.data() + 6, m.data(), 6) == 0)
            out.push_back(r);
    return out;
}

std::vector<LoggedRequest> RequestsTo(const LandapEmulator& emu, int cam, uint16_t command)
{
    return RequestsTo(emu, CamEnv(cam, "MAC"), command);
}

namespace {
// Report of the most recent TimedSearch, shared by every caller in the process and not guarded by
// a lock.
std::string g_lastSearch = "no search yet\n";
} // namespace

std::string TimedSearch(const std::function<std::string()>& search)
{
    // Both times come from the monotonic clock so that they line up with the times in the
    // emulators' logs.
    const double start = MonotonicNow();
    std::string printed = search();
    char when[96];
    snprintf(when, sizeof when, "search from %.6f to %.6f (monotonic) printed:\n", start,
             MonotonicNow());
    g_lastSearch = when + printed;
    return printed;
}

std::string LastSearchReport()
{
    return g_lastSearch + EmulatorLogs();
}

testing::AssertionResult CameraSearch::SearchAndIndex(const std::vector<std::string>& macs,
                                                      std::vector<int>* indexes, const char* user,
                                                      const char* password)
{
    // What the search printed is kept only through TimedSearch, for LastSearchReport. indexes is
    // cleared first, so on success it holds one index per MAC in order, and on failure only those
    // found before the failing one.
    TimedSearch([this] { return RunSearch(); });
    indexes->clear();
    for (const std::string& mac : macs) {
        int index = IndexOfMac(ParseMac(mac));
        if (index < 0)
            return testing::AssertionFailure()
                   << "camera " << mac << " not found; " << LastSearchReport();
        // When user is null no credentials are set, and password goes unused.
        if (user && !SetCredentials(index, user, password))
            return testing::AssertionFailure() << "camera " << mac << " took no credentials";
        indexes->push_back(index);
    }
    return testing::AssertionSuccess();
}

} // namespace testsupport
