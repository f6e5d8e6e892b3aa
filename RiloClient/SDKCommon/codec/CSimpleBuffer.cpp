#include "codec/CSimpleBuffer.h"

#include "RiloAssert.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

// Blocks from this size on are mapped on their own.
const size_t kMapFrom = 64 * 1024;

} // namespace

void CSimpleBuffer::FreeBytes::operator()(unsigned char* p) const
{
    if (mapped)
        munmap(p, mapped);
    else
        std::free(p);
}

std::unique_ptr<unsigned char[], CSimpleBuffer::FreeBytes> CSimpleBuffer::ZeroedBytes(int nCapacity)
{
    const size_t n = nCapacity > 0 ? size_t(nCapacity) : 1;
    // Fresh pages of their own, faulted in only where written: calloc would
    // clear them all whenever the allocator takes a big block from its heap,
    // which makes a queue of many buffers slow to build.
    if (n >= kMapFrom) {
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return std::unique_ptr<unsigned char[], FreeBytes>(static_cast<unsigned char*>(p),
                                                           FreeBytes{n});
    }
    void* p = std::calloc(n, 1);
    if (!p)
        throw std::bad_alloc();
    return std::unique_ptr<unsigned char[], FreeBytes>(static_cast<unsigned char*>(p),
                                                       FreeBytes{});
}

CSimpleBuffer::CSimpleBuffer(int nCapacity)
    : m_pData(ZeroedBytes(nCapacity)), m_dwCapacity(nCapacity > 0 ? uint32_t(nCapacity) : 0),
      m_dwLength(0)
{
}

unsigned long CSimpleBuffer::DataLen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dwLength;
}

void CSimpleBuffer::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwLength = 0;
}

unsigned long CSimpleBuffer::Write(const unsigned char* pData, unsigned long dwLen)
{
    if (dwLen == 0)
        return 0;
    RILO_ASSERT(pData != NULL);
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned long dwFree = m_dwCapacity - m_dwLength;
    if (dwLen > dwFree)
        dwLen = dwFree;
    if (dwLen > 0)
        std::memcpy(m_pData.get() + m_dwLength, pData, dwLen);
    m_dwLength += uint32_t(dwLen);
    return dwLen;
}
