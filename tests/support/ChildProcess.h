#ifndef RILO_TESTS_CHILDPROCESS_H
#define RILO_TESTS_CHILDPROCESS_H

// What both emulator launchers do the same way with their child process and
// its files.

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Seconds of CLOCK_MONOTONIC, the clock of the emulators' logs.
double MonotonicNow();

// The whole file; empty when it cannot be read (yet).
std::string ReadFile(const std::string& path);
// Replaces the file's text; throws std::runtime_error("<who>: cannot write <path>").
void WriteFile(const std::string& path, const std::string& text, const std::string& who);

enum class ChildWait { Ready, Ended, TimedOut };
// Polls ready() every pollMs milliseconds until it holds, the child pid
// ends (it is reaped then) or timeoutSeconds pass.
ChildWait WaitUntilReady(int pid, double timeoutSeconds, long pollMs,
                         const std::function<bool()>& ready);

// SIGTERM, and SIGKILL when the child has not ended within graceSeconds;
// the child is reaped either way.
void StopChild(int pid, double graceSeconds);

// Starts args[0] (looked up in PATH) with args, standard input from
// /dev/null, standard output and error to outputPath. Returns its pid;
// throws std::runtime_error("<who>: cannot start ...") when it cannot start.
int SpawnChild(const std::vector<std::string>& args, const std::string& outputPath,
               const std::string& who);

// A third-party program a test runs beside it; stopped and reaped when this ends.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& args, const std::string& outputPath)
        : m_pid(SpawnChild(args, outputPath, args.empty() ? "" : args[0]))
    {
    }
    ~ChildProgram() { Stop(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    int Pid() const { return m_pid; }
    // Waits until ready() holds: false when the program ended first (it is
    // reaped then) or timeoutSeconds passed.
    bool WaitReady(double timeoutSeconds, const std::function<bool()>& ready);
    void Stop(double graceSeconds = 2);

private:
    int m_pid;
};

} // namespace testsupport

#endif
