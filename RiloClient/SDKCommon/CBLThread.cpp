#include "CBLThread.h"

#include "Common.h"
#include "RiloAssert.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// A live id: the condition its loop waits on, and how many records in the
// queue are its own. A post wakes only the thread it is for.
struct Receiver {
    std::condition_variable ready;
    size_t pending = 0;
};

// A queued record, and whether a worker has passed over it yet.
struct QueuedMsg {
    t_thrdmsg* msg;
    bool bPassedOver;
};

// The process-wide queue, in posting order across all threads. Allocated
// once and never destroyed, so threads that outlive static destruction
// still find it.
struct MsgQueue {
    std::deque<QueuedMsg> g_MsgQueue;
    std::unordered_map<BLThreadID, std::unique_ptr<Receiver>> live;
    BLThreadID nextId = 1;
    std::mutex g_qlock;
};

MsgQueue& Queue()
{
    static MsgQueue* q = new MsgQueue;
    return *q;
}

// With g_qlock held: removes the first record for self, from the front.
// A record of another thread that it passes over (its thread has been
// woken but has not taken it yet) is noted, the first time only.
t_thrdmsg* TakeOwnRecord(MsgQueue& q, BLThreadID self)
{
    int i = 0;
    for (auto it = q.g_MsgQueue.begin(); it != q.g_MsgQueue.end(); ++it, ++i) {
        const t_thrdmsg& m = *it->msg;
        if (m.target == self) {
            t_thrdmsg* msg = it->msg;
            q.g_MsgQueue.erase(it);
            return msg;
        }
        if (!it->bPassedOver) {
            it->bPassedOver = true;
            DiagPrint(kDiagErr, "%d msg %d is not handled, id = %08x, idThread = %08x\n", i,
                      int(m.message), unsigned(m.target), unsigned(self));
        }
    }
    return nullptr;
}

} // namespace

int PostThreadMessage(BLThreadID target, unsigned int message, unsigned long wParam,
                      unsigned long lParam)
{
    std::unique_ptr<t_thrdmsg> msg(new (std::nothrow) t_thrdmsg);
    if (!msg)
        return 0;
    msg->target = target;
    msg->message = message;
    msg->wParam = wParam;
    msg->lParam = lParam;

    MsgQueue& q = Queue();
    std::unique_lock<std::mutex> lock(q.g_qlock);
    auto receiver = q.live.find(target);
    if (receiver == q.live.end()) {
        lock.unlock();
        DiagPrint(kDiagErr, "msg %u for ended thread %08x dropped\n", message, unsigned(target));
        return 0;
    }
    try {
        q.g_MsgQueue.push_back(QueuedMsg{msg.get(), false});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    msg.release();
    ++receiver->second->pending;
    receiver->second->ready.notify_one();
    return 1;
}

BLThreadID AllocThreadMessageID()
{
    std::unique_ptr<Receiver> receiver(new Receiver);
    MsgQueue& q = Queue();
    std::lock_guard<std::mutex> lock(q.g_qlock);
    BLThreadID id = q.nextId++;
    q.live.emplace(id, std::move(receiver));
    return id;
}

void ReleaseThreadMessageID(BLThreadID id)
{
    MsgQueue& q = Queue();
    std::deque<std::unique_ptr<t_thrdmsg>> dropped;
    std::unique_ptr<Receiver> receiver;
    {
        std::lock_guard<std::mutex> lock(q.g_qlock);
        auto found = q.live.find(id);
        if (found == q.live.end())
            return;
        receiver = std::move(found->second);
        q.live.erase(found);
        for (auto it = q.g_MsgQueue.begin(); it != q.g_MsgQueue.end();) {
            if (it->msg->target == id) {
                dropped.emplace_back(it->msg);
                it = q.g_MsgQueue.erase(it);
            } else {
                ++it;
            }
        }
    }
}

size_t CountThreadMessages(BLThreadID id)
{
    MsgQueue& q = Queue();
    std::lock_guard<std::mutex> lock(q.g_qlock);
    auto found = q.live.find(id);
    return found == q.live.end() ? 0 : found->second->pending;
}

CBLThread::CBLThread(unsigned int notifyMsg)
    : m_bAutoDelete(true), nNotifyMsg(notifyMsg), m_bClosing(false), m_bRunning(false),
      m_idThread(0), m_hThread(), m_bThreadCreated(false)
{
    int nRet = pthread_mutex_init(&m_mutex, nullptr);
    RILO_ASSERT(nRet == 0);
}

CBLThread::CBLThread() : CBLThread(0u) {}

CBLThread::~CBLThread()
{
    // Deleting a running thread's object would leave it on freed memory.
    RILO_ASSERT(!m_bThreadCreated);
    pthread_mutex_destroy(&m_mutex);
}

bool CBLThread::BeginThread()
{
    if (m_bRunning || m_idThread != 0)
        return true;
    m_bClosing = false;
    // The id exists before the thread does, so messages posted to it at once
    // (the quit of an early close among them) are kept for the loop.
    m_idThread = AllocThreadMessageID();
    int nRet = pthread_create(&m_hThread, nullptr, CurrentThreadProc, this);
    if (nRet != 0) {
        ReleaseThreadMessageID(m_idThread);
        Lock();
        m_idThread = 0;
        Unlock();
        return false;
    }
    m_bThreadCreated = true;
    return true;
}

int CBLThread::CloseThread(unsigned long /*dwTimeout*/, bool /*bFlag*/)
{
    int result = 0;
    m_bClosing = true;
    m_bRunning = false;
    if (m_bThreadCreated) {
        RILO_ASSERT(!pthread_equal(m_hThread, pthread_self()));
        PostThreadMessage(m_idThread, WM_BLTHREAD_QUIT, 0, 0);
        pthread_join(m_hThread, nullptr);
        m_bThreadCreated = false;
        m_idThread = 0;
        result = 1;
    }
    if (m_bAutoDelete)
        delete this;
    return result;
}

bool CBLThread::InitInstance()
{
    return true;
}

int CBLThread::ExitInstance()
{
    return 0;
}

int CBLThread::Run()
{
    ProcessThreadMessage(GetThreadID(), ThreadMessageHandler, this);
    return 1;
}

int CBLThread::OnThreadMessage(unsigned int, unsigned long, unsigned long)
{
    return 0;
}

int CBLThread::Lock()
{
    return pthread_mutex_lock(&m_mutex);
}

int CBLThread::Unlock()
{
    return pthread_mutex_unlock(&m_mutex);
}

BLThreadID CBLThread::GetThreadID()
{
    return m_idThread;
}

int CBLThread::RunThreadProc()
{
    const BLThreadID self = m_idThread;
    pthread_setname_np(pthread_self(), "rilo-worker");
    int code = -1;
    if (InitInstance()) {
        // A close that came before this point has already posted its quit;
        // the loop below ends on it either way.
        if (!m_bClosing)
            m_bRunning = true;
        do {
            Run();
        } while (m_bRunning && !m_bClosing);
        ExitInstance();
        code = 0;
    }
    ReleaseThreadMessageID(self);
    return code;
}

void* CBLThread::CurrentThreadProc(void* param)
{
    if (!param)
        return reinterpret_cast<void*>(intptr_t(-1));
    return reinterpret_cast<void*>(intptr_t(static_cast<CBLThread*>(param)->RunThreadProc()));
}

int CBLThread::ThreadMessageHandler(void* user, unsigned int message, unsigned long wParam,
                                    unsigned long lParam)
{
    if (!user)
        return -1;
    return static_cast<CBLThread*>(user)->OnThreadMessage(message, wParam, lParam);
}

int CBLThread::ProcessThreadMessage(BLThreadID self, BLThreadMsgHandler handler, void* user)
{
    MsgQueue& q = Queue();
    for (;;) {
        std::unique_lock<std::mutex> lock(q.g_qlock);
        auto found = q.live.find(self);
        if (found == q.live.end())
            return -1; // an id nobody serves has no loop
        Receiver& receiver = *found->second;
        // Woken only by a post for this thread: the queue is scanned only
        // when it holds a record of our own.
        receiver.ready.wait(lock, [&] { return receiver.pending > 0; });
        std::unique_ptr<t_thrdmsg> msg(TakeOwnRecord(q, self));
        RILO_ASSERT(msg != nullptr); // pending counts our records
        --receiver.pending;
        lock.unlock();
        // Written without the queue lock: a slow stderr holds up this
        // thread only, not every thread that posts.
        DiagPrint(kDiagErr, "msg %d is handled in thread %08x\n", int(msg->message),
                  unsigned(self));

        if (msg->message == WM_BLTHREAD_QUIT)
            return 0;
        if (handler)
            handler(user, msg->message, msg->wParam, msg->lParam);
    }
}
