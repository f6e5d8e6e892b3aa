/*
 * Runs the Python HTTP emulator script as a child process, inside a network namespace through ip
 * netns exec when one is given. It uses a private temporary directory that holds its config, ready
 * file, output and JSON-lines log. The constructor returns only after the script has written a
 * complete ready line with a positive port; on any failure it stops the child, removes the
 * directory and throws. The accessors read the log file again on each call, so they see every
 * event logged up to that moment, and they throw when a hex payload does not decode.
 */
#include "HttpEmulator.h"

#include "FlatJson.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

const char* const kPython = "/usr/bin/python3"; // the Debian one: starts fastest

// The logged objects of one kind of event.
std::vector<std::map<std::string, std::string>> ReadLog(const std::string& path, const char* event)
{
    std::vector<std::map<std::string, std::string>> out;
    // A line without an event field compares as empty, because map operator[] inserts an empty
    // value.
    for (auto& fields : ReadJsonLines(path))
        if (fields["event"] == event)
            out.push_back(std::move(fields));
    return out;
}

} // namespace

HttpEmulator::HttpEmulator(const std::string& configJson, const std::string& ns,
                           const std::string& address, int port)
{
    // mkdtemp replaces the XXXXXX in place, so tmpl then names the directory it created.
    char tmpl[] = "/tmp/rilo-http-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error(std::string("HttpEmulator: mkdtemp: ") + std::strerror(errno));
    m_dir = tmpl;
    const std::string config = m_dir + "/config.json";
    const std::string ready = m_dir + "/ready";
    const std::string output = m_dir + "/output.txt";
    WriteFile(config, configJson, "HttpEmulator");

    std::vector<std::string> args;
    // With a namespace, the command is prefixed so that the script runs inside it; without one, it
    // runs in the test's own namespace.
    if (!ns.empty())
        args = {"ip", "netns", "exec", ns};
    args.insert(args.end(),
                {kPython, RILO_HTTP_EMULATOR, "--config", config, "--ready-file", ready, "--log",
                 m_dir + "/log.jsonl", "--listen", address, "--port", std::to_string(port)});
    try {
        m_pid = SpawnChild(args, output, "HttpEmulator");
    } catch (const std::exception&) {
        // The directory is removed before rethrowing because a constructor that throws never
        // reaches the destructor.
        std::filesystem::remove_all(m_dir);
        throw;
    }

    // Bounded wait: the emulator is up in a fraction of a second, unless
    // the machine is loaded.
    const ChildWait waited = WaitUntilReady(m_pid, 30.0, 5, [&] {
        std::string text = ReadFile(ready);
        // The ready file counts only once it starts with "ready " and holds a newline, so a partly
        // written line is never parsed. For example, "ready 8080\n" sets m_port to 8080, while a
        // port that parses as 0 keeps the wait going.
        if (text.rfind("ready ", 0) != 0 || text.find('\n') == std::string::npos)
            return false;
        m_port = std::atoi(text.c_str() + 6);
        return m_port > 0;
    });
    if (waited == ChildWait::Ready)
        return;
    // WaitUntilReady has already reaped an ended child, so m_pid is cleared before Stop. The
    // output is read before the directory is removed so that the exception can carry it.
    const bool ended = waited == ChildWait::Ended;
    if (ended)
        m_pid = -1;
    std::string why = ended ? "ended before it was ready" : "not ready in 30 s";
    std::string out = Output();
    Stop();
    std::filesystem::remove_all(m_dir);
    throw std::runtime_error("HttpEmulator: " + why + ": " + out);
}

HttpEmulator::~HttpEmulator()
{
    Stop();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_dir, ignored);
}

void HttpEmulator::Stop()
{
    StopChild(m_pid, 3.0);
    m_pid = -1;
}

std::vector<HttpLoggedRequest> HttpEmulator::Requests() const
{
    std::vector<HttpLoggedRequest> out;
    for (auto& f : ReadLog(m_dir + "/log.jsonl", "request")) {
        HttpLoggedRequest r;
        // strtod and atoi give 0 when the field is missing or is not a number.
        r.time = std::strtod(f["time"].c_str(), nullptr);
        r.connection = std::atoi(f["conn"].c_str());
        if (!DecodeHex(f["bytes"], &r.bytes))
            throw std::runtime_error("HttpEmulator: bad bytes in the log");
        r.auth = f["auth"];
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

std::vector<HttpLoggedData> ReadData(const std::string& log, const char* event)
{
    std::vector<HttpLoggedData> out;
    for (auto& f : ReadLog(log, event)) {
        HttpLoggedData d;
        d.time = std::strtod(f["time"].c_str(), nullptr);
        d.connection = std::atoi(f["conn"].c_str());
        if (!DecodeHex(f["bytes"], &d.bytes))
            throw std::runtime_error("HttpEmulator: bad bytes in the log");
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace

std::vector<HttpLoggedData> HttpEmulator::SpeakerPackets() const
{
    return ReadData(m_dir + "/log.jsonl", "speaker_packet");
}

std::vector<HttpLoggedData> HttpEmulator::SpeakerJunk() const
{
    return ReadData(m_dir + "/log.jsonl", "speaker_junk");
}

std::vector<double> HttpEmulator::AcceptTimes() const
{
    std::vector<double> out;
    for (auto& f : ReadLog(m_dir + "/log.jsonl", "accept"))
        out.push_back(std::strtod(f["time"].c_str(), nullptr));
    return out;
}

std::vector<double> HttpEmulator::SentTimes(const std::string& name) const
{
    std::vector<double> sent;
    // Each entry in the named file is an index followed by a time. The vector grows to the largest
    // index plus one, with 0 for any index never written, and a later entry for the same index
    // replaces the earlier one. Reading stops at the first pair that does not parse.
    std::istringstream in(ReadFile(m_dir + "/" + name));
    size_t n = 0;
    double t = 0;
    while (in >> n >> t) {
        sent.resize(std::max(sent.size(), n + 1));
        sent[n] = t;
    }
    return sent;
}

std::string HttpEmulator::Output() const
{
    return ReadFile(m_dir + "/output.txt");
}

} // namespace testsupport
