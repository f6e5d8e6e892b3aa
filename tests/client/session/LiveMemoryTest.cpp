// Live H.264 in a process whose address space runs out once its streams
// run: the decoders cannot get memory for a single picture. Each session
// tells its handler so once, and shows nothing. The limit is set in a
// forked child, so the test process keeps its own; built without the
// sanitizers, which reserve address space of their own.
#include "LiveTestUtil.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace livetest;

namespace {

const int kSessions = 3;
const char kGate[] = "go";

// Bytes of address space the process holds now.
long AddressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::atol(line.c_str() + 7) * 1024;
    return -1;
}

// In the child: the exit code (0 when every session said so once and
// showed nothing), with the reason on standard error.
int RunWithoutMemory(LiveCamera& cam)
{
    // One heap for every thread, and big blocks straight from the system:
    // a thread's heap of its own reserves address space ahead, which the
    // limit would not touch.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    LiveLog logs[kSessions];
    CHTTPSCHLive sessions[kSessions];
    for (int i = 0; i < kSessions; ++i) {
        CHTTPSCHLive& s = sessions[i];
        if (!s.Create(0) || !s.AssignURL(cam.URL(kH264Path).c_str(), CHTTPSCHLive::kKindH264))
            return 10;
        s.SetCallbackRenderMode(true, LiveLog::OnPicture, &logs[i]);
        s.SetStreamNotifyCB(LiveLog::OnEvent, &logs[i]);
        if (!s.StartLiveVideo(true, 0, false))
            return 11;
    }
    // Connected, each camera holding its first unit back.
    if (!httptest::Eventually([&] { return cam.Requests(kH264Path) == size_t(kSessions); }, 30))
        return 12;
    usleep(300000);
    const rlimit limit{rlim_t(AddressSpace() + 2048 * 1024), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 13;
    std::ofstream(cam.Emulator().Dir() + "/" + kGate) << 100000 << std::endl;
    const int undecodable = livemaps::kVideoUndecodable;
    for (LiveLog& log : logs)
        if (!log.WaitEvent(0, undecodable, 30))
            return 14;
    // Pictures go on failing: no second word of it.
    usleep(500000);
    int rc = 0;
    for (LiveLog& log : logs) {
        if (log.Count(0, undecodable) != 1 || log.pictures != 0) {
            std::fprintf(stderr, "told %zu times, %d pictures shown\n",
                         log.Count(0, undecodable), log.pictures.load());
            rc = 15;
        }
    }
    for (CHTTPSCHLive& s : sessions) {
        s.StopAll();
        s.Destroy();
    }
    return rc;
}

TEST(LiveMemory, StreamsWithoutMemoryForPicturesSaySoOnce)
{
    LiveCamera cam(std::string("\"") + kH264Path +
                   R"(":{"at_end":"stall","body":{"generator":"media_packets:acvs","args":{)"
                   R"("file":"a.h264","fps":10,"repeat":true,"held_by":")" +
                   kGate + R"(","slack":-1}}})");
    ASSERT_EQ(avitest::Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=10:duration=2 -frames:v 20 "
                              "-c:v libx264 -profile:v baseline -x264-params "
                              "repeat-headers=1:keyint=10 -f h264 '" +
                              cam.Emulator().Dir() + "/a.h264'"),
              0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(RunWithoutMemory(cam));
    int status = 0;
    bool ended = httptest::Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, 120);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
