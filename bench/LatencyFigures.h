// Last byte to callback: when a stream's callback ran for each piece the
// emulated camera sent, against when its sent log says the piece went out.
#ifndef RILO_BENCH_LATENCYFIGURES_H
#define RILO_BENCH_LATENCYFIGURES_H

#include "HttpEmulator.h"
#include "stream/CHTTPVisStrm.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace benchlatency {

// The fraction q (0 to 1) of the values, nearest rank.
inline double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

inline double Median(std::vector<double> v)
{
    return Quantile(std::move(v), 0.5);
}

// The monotonic time of each callback.
struct Arrivals {
    std::mutex mu;
    std::vector<double> times;

    template <typename... Args>
    static void On(void* user, Args...)
    {
        auto* a = static_cast<Arrivals*>(user);
        const double now = testsupport::MonotonicNow();
        std::lock_guard<std::mutex> g(a->mu);
        a->times.push_back(now);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mu);
        return times.size();
    }
};

// Until count callbacks came, or a second after the camera logged the last
// of count pieces, at most seconds in all.
inline void WaitForAll(Arrivals& arrivals, const testsupport::HttpEmulator& cam,
                       const std::string& log, size_t count, double seconds)
{
    const double end = testsupport::MonotonicNow() + seconds;
    double lastSent = 0;
    while (arrivals.Count() < count && testsupport::MonotonicNow() < end) {
        if (lastSent == 0 && cam.SentTimes(log).size() == count)
            lastSent = testsupport::MonotonicNow();
        if (lastSent != 0 && testsupport::MonotonicNow() > lastSent + 1)
            break;
        usleep(10000);
    }
}

// Prints how many of the pieces sent came, and the median, 90% and largest
// time from a piece's last byte to its callback; 0 when every piece came.
inline int Report(const std::string& what, Arrivals& arrivals, const std::vector<double>& sent)
{
    std::vector<double> ms;
    {
        std::lock_guard<std::mutex> g(arrivals.mu);
        for (size_t i = 0; i < arrivals.times.size() && i < sent.size(); ++i)
            ms.push_back(1000 * (arrivals.times[i] - sent[i]));
    }
    std::printf("%s: %zu of %zu sent shown\n", what.c_str(), ms.size(), sent.size());
    if (ms.empty())
        return 1;
    std::printf("last byte to callback: median %.1f ms, 90%% %.1f ms, max %.1f ms\n", Median(ms),
                Quantile(ms, 0.9), Quantile(ms, 1));
    return ms.size() == sent.size() ? 0 : 1;
}

// The count pieces the camera sends on path, paced, shown through the
// stream s (made, not created), which is destroyed; then reported as what.
inline int MeasureStream(CHTTPVisStrm* s, testsupport::HttpEmulator& cam, const char* path,
                         size_t count, double seconds, const std::string& what)
{
    Arrivals arrivals;
    if (!s->Create()) {
        s->Destroy();
        return 1;
    }
    s->SetCallbackRenderMode(true, Arrivals::On, &arrivals);
    s->InitDecoder(false);
    s->Connect("127.0.0.1", unsigned(cam.Port()), path, false);
    WaitForAll(arrivals, cam, "sent.log", count, seconds);
    s->UninitDecoder();
    s->Destroy();
    cam.Stop();
    return Report(what, arrivals, cam.SentTimes("sent.log"));
}

} // namespace benchlatency

#endif
