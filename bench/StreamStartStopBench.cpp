// Starting and stopping many live streams in one process, as an application
// with many cameras does: N live sessions on the emulated camera (loopback),
// each started with StartLiveVideo, and, once every one has shown a
// picture, stopped and destroyed, all on the caller's thread. MJPEG and
// framed H.264 at the same picture rate. Prints the caller's time for the
// N starts and for the N stops, in total and per stream, and the lines the
// thread queue wrote about records it passed over.
//
//   bench_stream_start_stop [streams] [rounds]
#include "Common.h"
#include "HttpEmulator.h"
#include "session/CHTTPSCHLive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both route paths serve as keys in the camera's route table built in main and, joined to the base
// address, as the address each session is given, so the two uses must stay the same text.
const char kMjpegPath[] = "/video/mjpg.cgi";
const char kH264Path[] = "/video/ACVS.cgi";
const int kFps = 10;

// Counts diagnostic lines across the whole process; RunRound takes the difference before and after
// a round, so a round's figure includes lines written while starting, waiting and stopping.
std::atomic<long> g_passedOver{0};

// Installed as the diagnostic sink in main; lines without "is not handled" are dropped here and
// never printed.
void CountLines(DiagStream, const char* text)
{
    if (std::strstr(text, "is not handled"))
        ++g_passedOver;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One per session, handed to it as the callback's user pointer; the count is atomic because the
// caller's thread polls it while the callback may run on another thread.
struct Shown {
    std::atomic<int> pictures{0};
    static void OnPicture(void* user, BITMAPINFOHEADER*, unsigned char*, unsigned long)
    {
        ++static_cast<Shown*>(user)->pictures;
    }
};

struct Round {
    double start = 0; // seconds for all starts
    double stop = 0;  // seconds for all stops and destroys
    long lines = 0;
};

// Creation, URL assignment and callback setup happen before the clock starts, so the start figure
// covers only the StartLiveVideo calls; the wait for pictures is not timed either.
Round RunRound(const std::string& url, unsigned kind, int n)
{
    std::vector<std::unique_ptr<CHTTPSCHLive>> sessions;
    // Each Shown lives in its own heap block, so the address a session got as user pointer stays
    // valid when the vector grows.
    std::vector<std::unique_ptr<Shown>> shown;
    for (int i = 0; i < n; ++i) {
        sessions.emplace_back(new CHTTPSCHLive);
        shown.emplace_back(new Shown);
        CHTTPSCHLive& s = *sessions.back();
        if (!s.Create(0) || !s.AssignURL(url.c_str(), kind))
            throw std::runtime_error("session refused");
        s.SetCallbackRenderMode(true, Shown::OnPicture, shown.back().get());
    }
    Round r;
    const long linesBefore = g_passedOver;
    double t0 = Now();
    for (auto& s : sessions)
        if (!s->StartLiveVideo(true, 0, false))
            throw std::runtime_error("start refused");
    r.start = Now() - t0;
    // One deadline for all sessions together, not 120 seconds each.
    const double deadline = Now() + 120;
    // Sessions are checked in order; one that has already shown a picture passes at once, so the
    // wait lasts until the slowest one.
    for (auto& p : shown)
        while (p->pictures == 0) {
            if (Now() > deadline)
                throw std::runtime_error("a stream showed nothing");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    t0 = Now();
    // Each session is stopped and destroyed before the next is touched; the objects themselves are
    // deleted when the vector goes out of scope, outside the timed span.
    for (auto& s : sessions) {
        s->StopAll();
        s->Destroy();
    }
    r.stop = Now() - t0;
    r.lines = g_passedOver - linesBefore;
    return r;
}

// Takes the upper middle for an even count: {1, 2, 3, 4} gives index 2, the value 3; rounds is at
// least 1, so the vector is never empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // A missing, zero or non-numeric argument makes atoi give 0 or less, which is raised to 1.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    SetDiagSink(CountLines);
    try {
        // The media files are named relative to the camera's folder and are written into cam.Dir()
        // just below, before any session connects.
        testsupport::HttpEmulator cam(
            std::string(R"({"routes":{")") + kMjpegPath +
            R"(":{"body":{"multipart":{"parts":[{"file":"f1.jpg"},{"file":"f2.jpg"}],"fps":)" +
            std::to_string(kFps) + R"(}}},")" + kH264Path +
            R"(":{"body":{"generator":"media_packets:acvs","args":{"file":"a.h264","repeat":true,"fps":)" +
            std::to_string(kFps) + "}}}}}");
        // A three-second 640x360 source at 10 pictures/s: two JPEGs for the MJPEG route, and 30
        // H.264 pictures with headers repeated and a key picture every 10, so a repeating stream
        // can be decoded from any key picture.
        const std::string make =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=10:duration=3 ";
        if (std::system((make + "-frames:v 2 -q:v 5 '" + cam.Dir() + "/f%d.jpg'").c_str()) != 0 ||
            std::system((make + "-frames:v 30 -c:v libx264 -profile:v baseline "
                                "-x264-params repeat-headers=1:keyint=10 -f h264 '" +
                         cam.Dir() + "/a.h264'")
                            .c_str()) != 0)
            throw std::runtime_error("ffmpeg could not make the media");
        const std::string base = "http://127.0.0.1:" + std::to_string(cam.Port());
        std::printf("%d streams at a time, %d rounds, 640x360 at %d pictures/s\n", n, rounds,
                    kFps);
        const struct {
            const char* name;
            const char* path;
            unsigned kind;
        } kinds[] = {{"MJPEG", kMjpegPath, CHTTPSCHLive::kKindMJPEG},
                     {"H.264", kH264Path, CHTTPSCHLive::kKindH264}};
        for (const auto& k : kinds) {
            std::vector<double> start, stop;
            long lines = 0;
            // Every round of every kind uses the same camera process.
            for (int i = 0; i < rounds; ++i) {
                const Round r = RunRound(base + k.path, k.kind, n);
                start.push_back(r.start);
                stop.push_back(r.stop);
                lines += r.lines;
                std::printf("  %s round %d: start %7.1f ms, stop and destroy %7.1f ms, %ld "
                            "passed-over lines\n",
                            k.name, i + 1, 1000 * r.start, 1000 * r.stop, r.lines);
            }
            // Per-stream figures divide the median total by n: a 64 ms median for 64 streams
            // prints 1.00 ms a stream.
            std::printf("%s median: start %.1f ms (%.2f ms a stream), stop and destroy %.1f ms "
                        "(%.2f ms a stream), %.1f passed-over lines a round\n",
                        k.name, 1000 * Median(start), 1000 * Median(start) / n,
                        1000 * Median(stop), 1000 * Median(stop) / n, double(lines) / rounds);
        }
        cam.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_stream_start_stop: %s\n", e.what());
        return 1;
    }
    return 0;
}
