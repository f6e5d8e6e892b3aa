/*
 * A bounded counting semaphore built on a mutex and a condition variable. Wait takes a unit or
 * gives up after a timeout, Signal adds a unit up to the maximum and wakes one waiter, and
 * Interrupt sets a flag and wakes every waiter. The count and the flag are changed only under
 * m_mutex.
 */
#include "codec/CCountingSemaphore.h"

#include "RiloAssert.h"

#include <chrono>

CCountingSemaphore::CCountingSemaphore(uint32_t dwInitial, uint32_t dwMaximum)
    : m_dwCount(dwInitial), m_dwMaximum(dwMaximum)
{
    RILO_ASSERT(dwInitial <= dwMaximum);
}

bool CCountingSemaphore::Wait(uint32_t dwTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is rechecked on each wakeup, so spurious wakeups keep waiting.
    auto ready = [this] { return m_dwCount > 0 || m_bInterrupted; };
    if (dwTimeoutMs == kInfinite)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs), ready))
        return false;
    // Woken by the flag with no unit: the flag is cleared here, so this wait alone consumes it.
    // With a unit present, the unit is taken and the flag stays set.
    if (m_dwCount == 0) {
        m_bInterrupted = false;
        return false;
    }
    --m_dwCount;
    return true;
}

void CCountingSemaphore::Interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = true;
    }
    m_cond.notify_all();
}

bool CCountingSemaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dwCount >= m_dwMaximum)
            return false;
        ++m_dwCount;
    }
    m_cond.notify_one();
    return true;
}
