// A recording HTTP worker for the tests, and the MD5 that checks the
// Digest answers independently of the library's.
#ifndef RILO_HTTPCTRL_TEST_UTIL_H
#define RILO_HTTPCTRL_TEST_UTIL_H

#include "http/CHTTPCtrl.h"
#include "Digest.h"
#include "HttpEmulator.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace httptest {

inline double Now()
{
    return testsupport::MonotonicNow();
}

using testsupport::Md5Hex;

// The value of key="..." in a Digest text.
inline std::string QuotedParam(const std::string& text, const std::string& key)
{
    // Finds the first key=" in the text and returns what lies up to the next quote, or "" when the
    // key is absent; with no closing quote, substr takes the rest of the text. For key nonce and
    // text realm="r", nonce="ab", i lands on a and the result is ab.
    size_t i = text.find(key + "=\"");
    if (i == std::string::npos)
        return "";
    i += key.size() + 2;
    return text.substr(i, text.find('"', i) - i);
}

inline std::string RequestText(const std::string& object, int port, const std::string& auth)
{
    std::string s = "GET " + object +
                    " HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nUser-Agent: RiloClient/1.0.0\r\nConnection: Keep-Alive\r\n";
    if (!auth.empty())
        s += "Authorization: " + auth + "\r\n";
    return s + "\r\n";
}

inline bool Eventually(const std::function<bool()>& cond, double seconds)
{
    double end = Now() + seconds;
    // The condition is tested before the deadline, so a condition that turns true just as time
    // runs out still counts; between tries it sleeps 5 ms.
    while (!cond()) {
        if (Now() > end)
            return false;
        usleep(5000);
    }
    return true;
}

inline unsigned long ConnEvent(int reason)
{
    // Puts the reason in the upper 16 bits and 1 in the lower, so reason 3 gives 3*65536+1 =
    // 196609.
    return static_cast<unsigned long>(reason) * 65536ul + 1ul;
}

// What a worker delivered: its events with their times, and its content.
struct Recorder {
    // Guards events and content, which the worker thread writes while the test thread reads them.
    std::mutex mu;
    std::vector<std::pair<double, unsigned long>> events;
    std::string content;
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0}; // caller Disconnects the worker has handled
    std::atomic<uint64_t> seen{0};   // content bytes that reached ProcessContent
    std::atomic<bool> wrongStream{false};
    // Zero accepts events from any stream; the TestCtrl constructor sets it to the worker's
    // address.
    unsigned long stream = 0;

    // Notify callback: stamps each value with the monotonic time, flags an event from a foreign
    // stream, and always returns true.
    static bool OnEvent(void* user, unsigned long stream, unsigned long value)
    {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->mu);
        if (r->stream && stream != r->stream)
            r->wrongStream = true;
        r->events.emplace_back(Now(), value);
        return true;
    }
    size_t Count(unsigned long value)
    {
        std::lock_guard<std::mutex> g(mu);
        size_t n = 0;
        for (auto& e : events)
            n += e.second == value;
        return n;
    }
    size_t CountAll()
    {
        std::lock_guard<std::mutex> g(mu);
        return events.size();
    }
    std::vector<unsigned long> Values()
    {
        std::lock_guard<std::mutex> g(mu);
        std::vector<unsigned long> v;
        for (auto& e : events)
            v.push_back(e.second);
        return v;
    }
    bool WaitEvent(unsigned long value, double seconds)
    {
        // Polls Count, so the value may have arrived at any point before the call.
        return Eventually([&] { return Count(value) > 0; }, seconds);
    }
    std::string Content()
    {
        std::lock_guard<std::mutex> g(mu);
        return content;
    }
    bool WaitContent(size_t n, double seconds)
    {
        // Waits until at least n bytes have been appended in total, not n new bytes.
        return Eventually([&] { return Content().size() >= n; }, seconds);
    }
};

// A worker whose content goes to a Recorder. With keep false its
// ProcessContent cuts nothing, like a stream waiting for a unit's end.
class TestCtrl : public CHTTPCtrl {
public:
    TestCtrl(Recorder* r, bool tls, int authType, uint32_t contentSize = 0, bool keep = true)
        : CHTTPCtrl(1124, tls, authType), m_rec(r), m_keep(keep)
    {
        // A zero contentSize keeps the base class's buffer size.
        if (contentSize)
            m_dwSizeContent = contentSize;
        r->stream = reinterpret_cast<unsigned long>(this);
        // The worker's own address is its stream id, so OnEvent can flag events from any other
        // worker.
        SetNotifyMessageCB(Recorder::OnEvent, r);
    }
    void ProcessContent() override
    {
        if (m_keep) {
            std::lock_guard<std::mutex> g(m_rec->mu);
            // Takes the whole buffer and empties it, so each later call holds only new bytes.
            m_rec->content.append(reinterpret_cast<char*>(m_pContent), m_dwContent);
            m_rec->seen += m_dwContent;
            m_dwContent = 0;
            return;
        }
        // A full buffer is offered once more before the worker resets it;
        // the next call then holds only new bytes.
        if (m_dwContent == m_dwSizeContent && m_prev == m_dwSizeContent) {
            // The second offering of a full buffer is skipped; a full buffer after that is all
            // new. With size 100: 70, then 100 adds 30; the next 100 adds nothing; a further 100
            // adds 100.
            if (m_offeredFull)
                m_rec->seen += m_dwContent;
            m_offeredFull = !m_offeredFull;
        } else if (m_dwContent >= m_prev) {
            m_rec->seen += m_dwContent - m_prev;
            m_offeredFull = false;
        } else {
            // A smaller count means the buffer was reset, so every byte in it is new.
            m_rec->seen += m_dwContent;
            m_offeredFull = false;
        }
        m_prev = m_dwContent;
    }
    bool ConnectSvr() override
    {
        ++m_rec->connects;
        // A new connection starts counting from an empty buffer.
        m_prev = 0;
        return CHTTPCtrl::ConnectSvr();
    }
    int OnThreadMessage(unsigned int message, unsigned long wParam, unsigned long lParam) override
    {
        // The base handler runs first, so a caller's Disconnect is counted only after the worker
        // has handled it.
        int r = CHTTPCtrl::OnThreadMessage(message, wParam, lParam);
        if (message == WM_HTTPCTRL_FIRST && wParam == HTTPCMD_DISCONNECT)
            ++m_rec->disconnects;
        return r;
    }

private:
    Recorder* m_rec;
    bool m_keep;
    // Buffer fill seen at the previous ProcessContent call, used when keep is false.
    uint32_t m_prev = 0;
    bool m_offeredFull = false;
};

// Makes, configures and connects a worker; Destroy() deletes it.
inline TestCtrl* StartWorker(Recorder& rec, int port, const std::string& object, int authType,
                             const std::string& authorization = "", const std::string& user = "",
                             const std::string& password = "", bool tls = false,
                             uint32_t contentSize = 0, bool keep = true)
{
    auto* w = new TestCtrl(&rec, tls, authType, contentSize, keep);
    // On a failed Create the worker is destroyed here and nullptr returned.
    if (!w->Create()) {
        w->Destroy();
        return nullptr;
    }
    // Authorization and credentials are set before Connect so they apply to the first request.
    w->SetAuthorization(authorization.c_str());
    w->SetAuthData(user.c_str(), password.c_str());
    w->Connect("127.0.0.1", unsigned(port), object.c_str(), true);
    return w;
}

} // namespace httptest

#endif
