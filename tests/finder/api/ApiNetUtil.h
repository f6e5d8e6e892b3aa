#ifndef RILO_TESTS_FINDER_API_NETUTIL_H
#define RILO_TESTS_FINDER_API_NETUTIL_H

// Helpers of the finder interface tests that run inside a netlab test LAN:
// the emulated camera they start with, and other programs started in a
// camera namespace, DHCP servers among them. Only the C library and the test
// support.

#include "FinderLan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace apitest {

using testsupport::CamEnv;
using testsupport::Clock;
using testsupport::RequestsTo;
using testsupport::SecondsSince;

inline std::vector<uint8_t> AddrBytes(const char* text)
{
    uint32_t a = testsupport::ParseAddr(text);
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &a, 4);
    return b;
}

// An emulated camera in netlab camera namespace i at its netlab MAC and
// address; extra holds further members of the camera object.
inline std::unique_ptr<testsupport::LandapEmulator> StartCamera(int i,
                                                                const std::string& extra = "")
{
    return testsupport::StartNetlabCamera(
        i, "\"model\": \"RC-100\", \"camera_name\": \"Porch\", \"web_port\": 8080, \"flags\": 2, "
           "\"gateway\": \"192.0.2.1\", \"dns1\": \"192.0.2.53\", \"time\": \"20240131235959\", "
           "\"user\": \"admin\", \"password\": \"secret\"" +
               (extra.empty() ? "" : ", " + extra));
}

// A program of the test, ended and reaped when this goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

template <typename Cond>
bool WaitUntil(Cond cond, double seconds)
{
    auto t0 = Clock::now();
    while (SecondsSince(t0) < seconds) {
        if (cond())
            return true;
        usleep(20000);
    }
    return false;
}

inline bool WaitForFile(const std::string& path, double seconds)
{
    return WaitUntil([&] { return access(path.c_str(), F_OK) == 0; }, seconds);
}

inline std::string TempDir()
{
    char tmpl[] = "/tmp/rilo-dhcp-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Whether the process (and so its network namespace) has a UDP socket on port.
inline bool UdpPortOpen(pid_t pid, unsigned port)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/udp");
    char want[16];
    std::snprintf(want, sizeof want, ":%04X ", port);
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if ((local + " ").find(want) != std::string::npos)
            return true;
    }
    return false;
}

const char kDnsmasq[] = "/usr/sbin/dnsmasq";
const char kBusybox[] = "/usr/bin/busybox";

enum class DhcpServer {
    kDnsmasq,        // answers at once
    kDnsmasqDelayed, // --dhcp-reply-delay=3
    kUdhcpd,         // busybox udhcpd: an ARP check of about 2 s before each offer
};

// A DHCP server in netlab camera namespace cam, its files in a folder of its
// own, serving addresses from .100 of the camera's /24; ready once it
// listens on port 67. dnsmasq logs each request it sees (Log()).
class DhcpServerProcess {
public:
    DhcpServerProcess(DhcpServer kind, int cam) : dir_(TempDir()), child_(Argv(kind, cam)) {}
    ~DhcpServerProcess()
    {
        child_.Stop();
        if (!dir_.empty())
            (void)std::system(("rm -rf " + dir_).c_str());
    }
    DhcpServerProcess(const DhcpServerProcess&) = delete;
    DhcpServerProcess& operator=(const DhcpServerProcess&) = delete;

    bool WaitReady()
    {
        return child_.Running() && WaitUntil([&] { return UdpPortOpen(child_.Pid(), 67); }, 30);
    }
    std::string Log() const
    {
        std::ifstream in(dir_ + "/log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::vector<std::string> Argv(DhcpServer kind, int cam)
    {
        std::string addr = CamEnv(cam, "ADDR");
        std::string net = addr.substr(0, addr.rfind('.') + 1);
        std::vector<std::string> argv = {"ip", "netns", "exec", CamEnv(cam, "NS")};
        if (kind == DhcpServer::kUdhcpd) {
            std::ofstream(dir_ + "/udhcpd.conf")
                << "start " << net << "100\nend " << net << "150\ninterface eth0\nlease_file "
                << dir_ << "/leases\npidfile " << dir_ << "/pid\nopt subnet 255.255.255.0\n";
            argv.insert(argv.end(), {kBusybox, "udhcpd", "-f", dir_ + "/udhcpd.conf"});
            return argv;
        }
        argv.insert(argv.end(),
                    {kDnsmasq, "--conf-file=/dev/null", "--keep-in-foreground",
                     "--log-facility=" + dir_ + "/log", "--log-dhcp", "--port=0",
                     "--interface=eth0", "--bind-interfaces", "--no-ping", "--user=root",
                     "--group=root", "--dhcp-range=" + net + "100," + net + "150,255.255.255.0",
                     "--dhcp-leasefile=" + dir_ + "/leases", "--pid-file=" + dir_ + "/pid"});
        if (kind == DhcpServer::kDnsmasqDelayed)
            argv.push_back("--dhcp-reply-delay=3");
        return argv;
    }

    std::string dir_;
    Child child_;
};

} // namespace apitest

#endif
