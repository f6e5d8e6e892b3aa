/*
 * Runs test helper programs as child processes and watches them by polling. SpawnChild starts one
 * with posix_spawnp. WaitUntilReady and StopChild poll it with a non-blocking waitpid against the
 * monotonic clock. ChildProgram ties one pid to these calls. A pid of 0 or less marks a child that
 * is already reaped or was never started. StopChild returns at once for such a pid, so Stop can
 * run twice: once when called directly and again from the destructor.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

namespace {

void SleepMs(long ms)
{
    // Splits milliseconds into seconds and nanoseconds; for example, 1500 ms gives {1, 500000000}.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // When a signal interrupts nanosleep, it stores the time still left in ts, so the loop goes on
    // with the remainder instead of starting the full wait again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

double MonotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text, const std::string& who)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error(who + ": cannot write " + path);
}

ChildWait WaitUntilReady(int pid, double timeoutSeconds, long pollMs,
                         const std::function<bool()>& ready)
{
    const double deadline = MonotonicNow() + timeoutSeconds;
    for (;;) {
        // Readiness is checked before the child's exit, so a child that became ready and then
        // ended still counts as Ready. The deadline is checked last, so ready() runs at least once
        // even with a zero timeout.
        if (ready())
            return ChildWait::Ready;
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. A result equal to pid means
        // the child ended and is now reaped, so callers must not wait on that pid again.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return ChildWait::Ended;
        if (MonotonicNow() > deadline)
            return ChildWait::TimedOut;
        SleepMs(pollMs);
    }
}

void StopChild(int pid, double graceSeconds)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const double deadline = MonotonicNow() + graceSeconds;
    int status = 0;
    // The loop runs only while waitpid reports the child as still running; any other result,
    // whether reaped or an error, ends it.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (MonotonicNow() > deadline) {
            kill(pid, SIGKILL);
            // After SIGKILL, a blocking waitpid reaps the child so that no zombie is left.
            waitpid(pid, &status, 0);
            break;
        }
        SleepMs(2);
    }
}

int SpawnChild(const std::vector<std::string>& args, const std::string& outputPath,
               const std::string& who)
{
    // argv needs non-const char pointers, so it points into a private copy of the strings, and
    // that copy must outlive the spawn call.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (copy.empty())
        throw std::runtime_error(who + ": nothing to start");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child gets /dev/null as standard input and outputPath, truncated, as standard output.
    // Standard error is then duplicated onto that file, which needs descriptor 1 opened first.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, which is why strerror takes
    // rc.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        throw std::runtime_error(who + ": cannot start " + copy[0] + ": " + std::strerror(rc));
    return pid;
}

bool ChildProgram::WaitReady(double timeoutSeconds, const std::function<bool()>& ready)
{
    if (m_pid <= 0)
        return false;
    const ChildWait waited = WaitUntilReady(m_pid, timeoutSeconds, 10, ready);
    // WaitUntilReady has already reaped an ended child, so m_pid is cleared to keep Stop from
    // signalling that pid.
    if (waited == ChildWait::Ended)
        m_pid = -1;
    return waited == ChildWait::Ready;
}

void ChildProgram::Stop(double graceSeconds)
{
    StopChild(m_pid, graceSeconds);
    m_pid = -1;
}

} // namespace testsupport
