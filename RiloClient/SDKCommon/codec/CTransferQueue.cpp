/*
 * Hands buffers from a producer to a consumer through a ring of slots guarded by m_mutex and two
 * counting semaphores: m_semFree counts the slots a put may fill and m_semFilled the buffers
 * waiting to be taken. A put takes a free slot, stores the buffer at the write position and
 * signals a filled slot. A get takes a filled slot, removes the buffer at the read position and
 * signals a free one. Buffers come from and go back to m_FreeList, and every semaphore wait runs
 * with the mutex released.
 */
#include "codec/CTransferQueue.h"
#include "Common.h"

#include "RiloAssert.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>

namespace {

// Copied into m_dwPutWaitMs at construction, so the test setters reach only queues built after
// them.
std::atomic<uint32_t> g_putWaitMs{CTransferQueue::kPutWaitMs};
std::atomic<unsigned long> g_bufSizeForTest{0};

enum { kEmptyBufferTries = 16, kEmptyBufferPauseUs = 2000, kForceWaitMs = 1 };

} // namespace

void CTransferQueue::SetPutWaitForTest(uint32_t ms)
{
    g_putWaitMs = ms ? ms : uint32_t(kPutWaitMs);
}

void CTransferQueue::SetBufferSizeForTest(unsigned long dwBufSize)
{
    g_bufSizeForTest = dwBufSize;
}

// m_semFree starts with all nSize slots and m_semFilled with none; a size of 0 or less gives both
// zero counts, and Initialize asserts against it.
CTransferQueue::CTransferQueue(int nSize, unsigned long dwBufSize)
    : m_nWritePos(0), m_nReadPos(0), m_nSize(nSize), m_nCount(0),
      m_semFree(nSize > 0 ? uint32_t(nSize) : 0, nSize > 0 ? uint32_t(nSize) : 0),
      m_semFilled(0, nSize > 0 ? uint32_t(nSize) : 0), m_dwPutWaitMs(g_putWaitMs)
{
    Initialize(nSize, dwBufSize);
}

CTransferQueue::~CTransferQueue() = default;

void CTransferQueue::Initialize(int nSize, unsigned long dwBufSize)
{
    RILO_ASSERT(nSize > 0);
    // The test size replaces the asked one, and only after that does 0 pick kDefaultBufferSize.
    if (g_bufSizeForTest != 0)
        dwBufSize = g_bufSizeForTest;
    if (dwBufSize == 0)
        dwBufSize = kDefaultBufferSize;
    RILO_ASSERT(dwBufSize <= INT_MAX);
    m_QueueObjects.resize(size_t(nSize));
    for (int i = 0; i < nSize; ++i)
        m_FreeList.push_back(BufferPtr(new CSimpleBuffer(int(dwBufSize))));
}

// At most 16 tries with a 2 ms pause after each, so it gives up after about 32 ms.
CSimpleBuffer* CTransferQueue::GetEmptyBuffer()
{
    for (int i = 0; i < kEmptyBufferTries; ++i) {
        BufferPtr pBuffer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_FreeList.empty()) {
                pBuffer = std::move(m_FreeList.front());
                m_FreeList.pop_front();
            }
        }
        // Also after a success: leaves the consumer room to run.
        usleep(kEmptyBufferPauseUs);
        if (pBuffer)
            return pBuffer.release();
    }
    return nullptr;
}

bool CTransferQueue::StoreAtWritePos(BufferPtr& pBuffer, const char* pszCountError)
{
    const int nSlot = m_nWritePos;
    // A taken write slot means the ring and the semaphores are out of step; the read position
    // moves there so the consumer's next take starts from that buffer, and nothing is overwritten.
    if (m_QueueObjects[nSlot]) {
        DiagPrint(kDiagOut, "TransferQueue memory error in put_object!\n");
        m_nReadPos = nSlot;
        return false;
    }
    m_nWritePos = (nSlot + 1) % m_nSize;
    // Clamped after logging, so GetQueueCount never exceeds the ring size.
    if (++m_nCount > m_nSize) {
        DiagPrint(kDiagOut, "%s\n", pszCountError);
        m_nCount = m_nSize;
    }
    m_QueueObjects[nSlot] = std::move(pBuffer);
    return true;
}

void CTransferQueue::Recycle(BufferPtr pBuffer)
{
    pBuffer->Flush();
    m_FreeList.push_back(std::move(pBuffer));
}

void CTransferQueue::PutWithFreeSlot(BufferPtr pBuffer, const char* pszCountError)
{
    bool bStored;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bStored = StoreAtWritePos(pBuffer, pszCountError);
        if (!bStored)
            Recycle(std::move(pBuffer));
    }
    // Counts and semaphores move together: a buffer not stored fills no
    // slot, so the slot taken for it is free again.
    if (bStored)
        m_semFilled.Signal();
    else
        m_semFree.Signal();
}

void CTransferQueue::PutQueueObject(CSimpleBuffer* pBuffer)
{
    if (pBuffer == nullptr)
        return;
    BufferPtr pOwned(pBuffer);
    if (!m_semFree.Wait(m_dwPutWaitMs)) {
        // Dropped, but kept: the queue must not run out of buffers.
        std::lock_guard<std::mutex> lock(m_mutex);
        Recycle(std::move(pOwned));
        return;
    }
    PutWithFreeSlot(std::move(pOwned), "TransferQueue error in put_object!");
}

bool CTransferQueue::AppendToNewest(const unsigned char* pData, unsigned long dwLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The newest queued buffer sits just before the write position: with 4 slots and the write
    // position at 0 it is slot 3.
    const int nLast = (m_nWritePos + m_nSize - 1) % m_nSize;
    // Empty when the consumer has already taken the newest buffer or nothing was put yet.
    if (!m_QueueObjects[nLast])
        return false;
    // Write keeps only what fits in the buffer's free room, yet the call still reports success.
    m_QueueObjects[nLast]->Write(pData, dwLen);
    return true;
}

void CTransferQueue::ForcePutQueueTail(const unsigned char* pData, unsigned long dwLen)
{
    RILO_ASSERT(pData != NULL);
    RILO_ASSERT(dwLen != 0);
    // Waits only 1 ms; with a full ring the data is appended instead of waiting the whole put
    // wait.
    if (!m_semFree.Wait(kForceWaitMs)) {
        if (AppendToNewest(pData, dwLen))
            return;
        // The consumer took the newest buffer after our wait, so its slot
        // is about to be given back.
        if (!m_semFree.Wait(m_dwPutWaitMs)) {
            DiagPrint(kDiagOut, "TransferQueue fatal error in ForcePutQueueTail, give it up!\n");
            return;
        }
    }
    BufferPtr pBuffer(GetEmptyBuffer());
    if (!pBuffer) {
        DiagPrint(kDiagOut, "TransferQueue fatal error in ForcePutQueueTail, give it up!\n");
        // Gives back the free slot taken above, since no buffer fills it.
        m_semFree.Signal();
        return;
    }
    pBuffer->Write(pData, dwLen);
    PutWithFreeSlot(std::move(pBuffer), "TransferQueue error in ForcePutQueueTail!");
}

CSimpleBuffer* CTransferQueue::GetQueueObject(unsigned long dwLimitMs)
{
    // The wait runs outside the queue mutex, so the producer is never held
    // up by an idle consumer.
    uint32_t dwWaitMs = kNoLimit;
    if (dwLimitMs != kNoLimit)
        dwWaitMs = dwLimitMs < kNoLimit - 2 ? uint32_t(dwLimitMs + 2) : kNoLimit - 1;
    if (!m_semFilled.Wait(dwWaitMs))
        return nullptr;
    return TakeFilled();
}

CSimpleBuffer* CTransferQueue::TakeFilled()
{
    BufferPtr pBuffer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int nSlot = m_nReadPos;
        m_nReadPos = (nSlot + 1) % m_nSize;
        if (--m_nCount < 0) {
            DiagPrint(kDiagOut, "TransferQueue error in get_object!\n");
            m_nCount = 0;
        }
        pBuffer = std::move(m_QueueObjects[nSlot]);
    }
    // The slot is free from here on while the consumer still holds the buffer; the buffer itself
    // returns only through CollectBuffer.
    m_semFree.Signal();
    return pBuffer.release();
}

void CTransferQueue::CollectBuffer(CSimpleBuffer* pBuffer)
{
    if (pBuffer == nullptr)
        return;
    BufferPtr pOwned(pBuffer);
    std::lock_guard<std::mutex> lock(m_mutex);
    Recycle(std::move(pOwned));
}

void CTransferQueue::WakeConsumer()
{
    m_semFilled.Interrupt();
}

void CTransferQueue::DropQueued()
{
    // Wait(0) polls without blocking; each success takes one queued buffer and recycles it, and
    // the loop ends at the first poll that finds none.
    while (m_semFilled.Wait(0))
        CollectBuffer(TakeFilled());
}

void CTransferQueue::CleanEmptyList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Frees every buffer on the free list now; GetEmptyBuffer then returns null until held or
    // queued buffers are recycled onto it.
    m_FreeList.clear();
}

int CTransferQueue::GetQueueCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCount;
}
