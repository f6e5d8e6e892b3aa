/*
 * Runs a video decoder on a thread of its own: StartDecodingProc starts DecodeFrameThreadProc and
 * waits until the thread reports that it runs or has ended, and StopLocked sets the stopped state,
 * wakes every wait and joins. Each pass of the thread's loop pulls a coded unit from the source
 * callback, adjusts a pacing allowance from the backlog, decodes and converts the picture into
 * m_pOutput, hands it to the render callback with a top-down 32-bit bitmap header, and updates the
 * frame and byte rates. m_mutex and m_cond carry the state, callbacks and rates shared with other
 * threads; m_controlMutex keeps starts and stops apart.
 */
#include "codec/CVideoDecThread.h"
#include "Common.h"

#include "RiloAssert.h"
#include "codec/CFFVideoDecoder.h"
#include "codec/CPictureConverter.h"
#include "codec/CSimpleBuffer.h"
#include "codec/CTransferQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace {

const int64_t kUnitsPerSecond = 10000000; // 100-ns units
const int64_t kAllowanceStep = 10000;     // 1 ms
// Growing in 1 ms steps only while at most 99999, the allowance stops at 100000 (10 ms) after ten
// steps.
const int64_t kAllowanceMax = 99999;      // grows no more once above this
const int64_t kAllowanceCheckMs = 1000;
const int kNoSourceWaitMs = 30;
const int kBitsPerPixel = 32;

// The monotonic clock in 100-ns units.
int64_t Now100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

} // namespace

// Copies at most dwCapacity bytes of the oldest queued unit into pBuffer and hands the queue
// buffer straight back; 0 means none came within the wait or the unit was empty. The backlog is
// the count still queued after this take.
unsigned long TakeQueuedUnit(CTransferQueue* pQueue, unsigned long dwWaitMs, unsigned char* pBuffer,
                             unsigned long dwCapacity, unsigned int* pBacklog)
{
    RILO_ASSERT(pQueue != nullptr && pBuffer != nullptr);
    CSimpleBuffer* pUnit = pQueue->GetQueueObject(dwWaitMs);
    if (!pUnit)
        return 0;
    const unsigned long dwLen = std::min(pUnit->DataLen(), dwCapacity);
    if (dwLen)
        std::memcpy(pBuffer, pUnit->Data(), dwLen);
    pQueue->CollectBuffer(pUnit);
    if (pBacklog)
        *pBacklog = unsigned(std::max(pQueue->GetQueueCount(), 0));
    return dwLen;
}

CVideoDecThread::CVideoDecThread() = default;

CVideoDecThread::~CVideoDecThread()
{
    // The formats stop the thread in their destructors, while the decoder
    // it uses still exists.
    RILO_ASSERT(!m_thread.joinable());
}

void CVideoDecThread::SetFrameSource(FrameSourceProc pfnSource, void* pContext,
                                     SourceWakeProc pfnWake)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread copies the source and its context only when it starts, so a change reaches a
    // running thread only at its next start; the wake callback is read at each stop.
    m_pfnSource = pfnSource;
    m_pSourceContext = pContext;
    m_pfnWake = pfnWake;
}

void CVideoDecThread::SetPacing(bool bOn)
{
    m_bPacing = bOn;
}

void CVideoDecThread::SetDelayThreshold(unsigned int nThreshold)
{
    m_nDelayThreshold = nThreshold;
}

void CVideoDecThread::SetRenderCallback(bool bOn, VideoRenderCallback pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCallbackMode = bOn;
    m_pfnRender = bOn ? pfn : nullptr;
    m_pRenderUser = bOn ? pUser : nullptr;
}

void CVideoDecThread::SetUndecodableHandler(UndecodableProc pfn, void* pContext)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pfnUndecodable = pfn;
    m_pUndecodableContext = pContext;
}

int CVideoDecThread::StartDecodingProc()
{
    std::unique_lock<std::mutex> control(m_controlMutex);
    if (m_thread.joinable())
        return -2;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nState = kStateStarting;
        m_bStartReported = false;
        m_bEnded = false;
    }
    try {
        m_thread = std::thread(DecodeFrameThreadProc, this);
    } catch (const std::system_error&) {
        m_nState = kStateStopped;
        return -1;
    }
    int nState;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Ends on either report; a failed buffer allocation or OpenDecoder returns before
        // ReportStart and ends the thread without a start report.
        m_cond.wait(lock, [this] { return m_bStartReported || m_bEnded; });
        nState = m_nState;
    }
    if (nState == kStateRunning)
        return 0;
    // A failed state is stopped in full; any other state here means the thread ended without
    // running and only needs joining.
    if (nState == kStateFailed)
        StopLocked(control);
    else
        m_thread.join(); // it never ran
    return -1;
}

void CVideoDecThread::StopDecodingProc()
{
    std::unique_lock<std::mutex> control(m_controlMutex);
    StopLocked(control);
}

void CVideoDecThread::StopLocked(std::unique_lock<std::mutex>&)
{
    // From the callback it would wait for itself.
    RILO_ASSERT(m_thread.get_id() != std::this_thread::get_id());
    SourceWakeProc pfnWake;
    void* pWakeContext;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nState = kStateStopped;
        pfnWake = m_pfnWake;
        pWakeContext = m_pSourceContext;
    }
    m_cond.notify_all(); // ends a pacing or idle wait
    if (!m_thread.joinable())
        return;
    // Wakes a source that blocks for data, so the thread can come back and see the stopped state.
    if (pfnWake)
        pfnWake(pWakeContext); // ends a data source wait
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for ReportEnd before joining, so the thread has left its loop and its cleanup.
        m_cond.wait(lock, [this] { return m_bEnded; });
    }
    m_thread.join();
    DiagPrint(kDiagOut, "Decoding thread stopped!\n");
}

void CVideoDecThread::GetFPS(double* pdbFPS)
{
    RILO_ASSERT(pdbFPS != nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    *pdbFPS = m_dbFrameRate * double(kUnitsPerSecond);
}

void CVideoDecThread::GetBPS(unsigned long* pdwBPS)
{
    RILO_ASSERT(pdwBPS != nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    *pdwBPS = m_dwByteRate >> 7;
}

void CVideoDecThread::DecodeFrameThreadProc(CVideoDecThread* pThis)
{
    pThis->DoRenderFrameStream();
    // Reported on every path, failures included, so the waits in StartDecodingProc and StopLocked
    // end.
    pThis->ReportEnd();
}

void CVideoDecThread::DoRenderFrameStream()
{
    std::unique_ptr<unsigned char[]> pUnit(new (std::nothrow) unsigned char[kUnitBufferSize]);
    if (!pUnit) {
        DiagPrint(kDiagOut, "Out of memory while execute decoding thread!\n");
        return;
    }
    if (!OpenDecoder()) {
        DiagPrint(kDiagOut, "Init MPEG4 decoder and video render failed!\n");
        return;
    }
    ReportStart();
    RunLoop(pUnit.get());
    pUnit.reset();
    CloseDecoder();
    CleanUp();
    DiagPrint(kDiagOut, "InnerUnint completed!\n");
}

void CVideoDecThread::ReportStart()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread's own copy of the source, called without the mutex for the rest of the run.
        m_pfnThreadSource = m_pfnSource;
        m_pThreadSourceContext = m_pSourceContext;
        m_dbFrameRate = 0;
        m_dwByteRate = 0;
        m_nState = kStateRunning;
        m_bStartReported = true;
    }
    m_cond.notify_all();
    m_dwLastKind = 0;
    m_nBacklog = 0;
    m_llAllowance = 0;
    m_llNextAllowanceCheck = 0;
    m_bScheduled = false;
    m_dwFrames = 0;
    m_qwBytes = 0;
    m_llWindowStart = Now100ns();
    m_nUndecodable = 0;
    m_bUndecodableTold = false;
    OnDecodingStarted();
}

void CVideoDecThread::RunLoop(unsigned char* pUnit)
{
    while (IsRunning()) {
        const unsigned long dwLen = PullUnit(pUnit);
        UpdateAllowance();
        HandleUnit(pUnit, dwLen);
        UpdateRates();
    }
}

void CVideoDecThread::ReportEnd()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
    }
    m_cond.notify_all();
}

unsigned long CVideoDecThread::PullUnit(unsigned char* pBuffer)
{
    if (!m_pfnThreadSource) {
        IdleWait(kNoSourceWaitMs);
        return 0;
    }
    unsigned int nBacklog = m_nBacklog;
    const unsigned long dwLen = m_pfnThreadSource(m_nSourceParam, pBuffer, kUnitBufferSize,
                                                  m_pThreadSourceContext, &nBacklog, m_dwLastKind);
    m_nBacklog = nBacklog;
    // Clamped to the buffer even when the source reports more than it could have written.
    return std::min(dwLen, (unsigned long)kUnitBufferSize);
}

void CVideoDecThread::SetFailed()
{
    m_nState = kStateFailed;
}

void CVideoDecThread::UpdateAllowance()
{
    const int64_t llNowMs = Now100ns() / 10000;
    if (llNowMs < m_llNextAllowanceCheck)
        return;
    // Checked once a second: while the backlog stays above the threshold the allowance grows by 1
    // ms per check, and it drops to 0 once the backlog falls to the threshold or below.
    if (m_nBacklog > m_nDelayThreshold.load()) {
        if (m_llAllowance <= kAllowanceMax)
            m_llAllowance += kAllowanceStep;
    } else {
        m_llAllowance = 0;
    }
    m_llNextAllowanceCheck = llNowMs + kAllowanceCheckMs;
}

void CVideoDecThread::PaceStep(int64_t llStep)
{
    if (!m_bPacing)
        return;
    const int64_t llNow = Now100ns();
    if (!m_bScheduled) {
        m_bScheduled = true;
        m_llDue = llNow;
        return;
    }
    // Each picture is due llStep after the last, less the allowance: a step of 400000 (40 ms) with
    // an allowance of 20000 puts it 38 ms later.
    m_llDue += llStep - m_llAllowance;
    if (llNow < m_llDue)
        WaitUntil(m_llDue);
    else
        m_llDue = llNow; // late: no sleep, the schedule restarts here
}

void CVideoDecThread::WaitUntil(int64_t llDue)
{
    // Now100ns counts from the same steady_clock epoch, so the 100-ns value maps back to a time
    // point of that clock.
    const auto due = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(llDue * 100)));
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns early once the state leaves running, which StopLocked signals with notify_all.
    m_cond.wait_until(lock, due, [this] { return m_nState.load() != kStateRunning; });
}

void CVideoDecThread::IdleWait(int nMs)
{
    WaitUntil(Now100ns() + int64_t(nMs) * 10000);
}

void CVideoDecThread::CountFrame(unsigned long dwBytes)
{
    ++m_dwFrames;
    m_qwBytes += dwBytes;
}

void CVideoDecThread::UpdateRates()
{
    const int64_t llNow = Now100ns();
    const int64_t llElapsed = llNow - m_llWindowStart;
    if (llElapsed <= kUnitsPerSecond)
        return;
    // Bytes over the window scaled to a second: 500000 bytes in 12500000 units (1.25 s) gives
    // 400000.
    const double dbBytesPerSecond = double(m_qwBytes) * double(kUnitsPerSecond) / double(llElapsed);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dbFrameRate = double(m_dwFrames) / double(llElapsed);
        m_dwByteRate = uint32_t(std::min(dbBytesPerSecond, 4294967295.0));
    }
    m_llWindowStart = llNow;
    m_dwFrames = 0;
    m_qwBytes = 0;
}

int CVideoDecThread::ProcessFrame(CFFVideoDecoder& decoder, bool bDecode,
                                  const unsigned char* pData, unsigned long dwLen)
{
    return DeliverFrame(decoder, DecodeFrame(decoder, bDecode, pData, dwLen));
}

int CVideoDecThread::DecodeFrame(CFFVideoDecoder& decoder, bool bDecode, const unsigned char* pData,
                                 unsigned long dwLen)
{
    // A stop may have ended the pacing wait before this picture.
    if (!bDecode || !IsRunning())
        return kFrameFailed;
    switch (decoder.DecodeUnit(pData, dwLen)) {
    case CFFVideoDecoder::kPicture:
        return kFrameNew;
    case CFFVideoDecoder::kNoPicture:
        return kFrameNone;
    default:
        return kFrameFailed;
    }
}

int CVideoDecThread::DeliverFrame(CFFVideoDecoder& decoder, int nDecoded)
{
    int nResult;
    {
        // Conversion and the render callback run with m_mutex held, so the callback must not call
        // this object's setters, GetFPS or GetBPS, and those wait while it runs.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!IsRunning())
            return kFrameFailed;
        // Only a new picture is converted; with no picture or a failure the callback still gets
        // the previous picture again while m_bHasPicture holds.
        nResult = nDecoded == kFrameNew ? TakeDecodedPicture(decoder) : nDecoded;
        DeliverToCallback();
    }
    if (nResult == kFrameNew)
        NoteShown();
    else if (nResult != kFrameNone)
        NoteUndecodable();
    return nResult;
}

void CVideoDecThread::NoteShown()
{
    m_nUndecodable = 0;
    m_bUndecodableTold = false;
}

void CVideoDecThread::NoteUndecodable()
{
    // The handler is called once per run of kUndecodableRun failures in a row; a shown picture
    // starts a new run.
    if (++m_nUndecodable < kUndecodableRun || m_bUndecodableTold || !IsRunning())
        return;
    m_bUndecodableTold = true;
    UndecodableProc pfn;
    void* pContext;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pfn = m_pfnUndecodable;
        pContext = m_pUndecodableContext;
    }
    DiagPrint(kDiagErr, "Decoding failed for %d pictures in a row\n", m_nUndecodable);
    if (pfn)
        pfn(pContext);
}

int CVideoDecThread::TakeDecodedPicture(CFFVideoDecoder& decoder)
{
    int nWidth = 0, nHeight = 0;
    decoder.GetPictureSize(&nWidth, &nHeight);
    const size_t dwImage = size_t(nWidth) * size_t(nHeight) * (kBitsPerPixel / 8);
    // The larger of the decoder's output size and 4 bytes per pixel: 1280 x 720 needs at least
    // 3686400.
    if (!AllocBuffer(std::max(decoder.GetOutputSize(), dwImage)))
        return kFrameNoBuffer;
    // The spare bytes past the capacity are offered too, so the converter can write straight into
    // this buffer.
    if (!decoder.ConvertPicture(m_pOutput.get(),
                                m_dwOutputCapacity + CPictureConverter::kSpareBytes))
        return kFrameFailed;
    SetFrameSize(nWidth, nHeight);
    m_bHasPicture = true;
    return kFrameNew;
}

bool CVideoDecThread::AllocBuffer(size_t dwNeed)
{
    // The buffer only grows; a smaller picture reuses it.
    if (m_pOutput && m_dwOutputCapacity >= dwNeed)
        return true;
    // Once the buffer is replaced the old picture is gone, so nothing is delivered until a new one
    // is converted.
    m_bHasPicture = false;
    m_pOutput.reset();
    m_dwOutputCapacity = 0;
    // The spare bytes after the capacity let the converter write straight
    // into the buffer; the callback is not told of them.
    m_pOutput.reset(new (std::nothrow) unsigned char[dwNeed + CPictureConverter::kSpareBytes]());
    if (!m_pOutput)
        return false;
    m_dwOutputCapacity = dwNeed;
    return true;
}

void CVideoDecThread::SetFrameSize(int nWidth, int nHeight)
{
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // Rows are rounded up to 4 bytes as bitmap headers expect; at 32 bits that is width × 4, e.g.
    // 5112 for 1278.
    const int nStride = ((nWidth * kBitsPerPixel + 31) >> 5) * 4;
    m_Header = tagBITMAPINFOHEADER{};
    m_Header.biSize = sizeof(tagBITMAPINFOHEADER);
    m_Header.biWidth = nWidth;
    // A negative height marks rows stored top-down.
    m_Header.biHeight = -nHeight;
    m_Header.biPlanes = 1;
    m_Header.biBitCount = kBitsPerPixel;
    m_Header.biCompression = 0;
    m_Header.biSizeImage = uint32_t(nHeight) * uint32_t(nStride);
}

void CVideoDecThread::DeliverToCallback()
{
    if (!m_bCallbackMode) {
        DiagPrint(kDiagOut, "Not in callback mode, skip deliver...\n");
        return;
    }
    if (m_pfnRender && m_bHasPicture)
        m_pfnRender(m_pRenderUser, &m_Header, m_pOutput.get(), (unsigned long)m_dwOutputCapacity);
}

void CVideoDecThread::CleanUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pOutput.reset();
    m_dwOutputCapacity = 0;
    m_bHasPicture = false;
}
