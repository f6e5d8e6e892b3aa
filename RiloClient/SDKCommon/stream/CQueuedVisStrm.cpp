/*
 * Joins an HTTP video stream's receive side to a decode thread and a recorder. On the receive
 * thread, ProcessContent has the packet reader cut the content buffer into units and passes each
 * to the subclass's FeedUnit, which calls RecordAndQueue to feed the recorder and, while the
 * decoder runs, the unit queue. The decode thread pulls units through the static callbacks that
 * InitDecoder registers, with the stream as their context. Both threads reach m_bDecoderOn, the
 * wait-for-key flag and the recording state, so these are touched under the object lock.
 */
#include "stream/CQueuedVisStrm.h"

#include "Common.h"
#include "RiloAssert.h"

#include <cstring>
#include <new>

namespace {

const char kFramedType[] = "video/ACVS";

} // namespace

// m_units keeps a reference to the base class's m_bWaitForKey, which is already constructed here.
// decoder belongs to the subclass, so it is only stored and not called.
CQueuedVisStrm::CQueuedVisStrm(unsigned int nNotifyMsg, bool bTLS, int nAuthType,
                               CVideoDecThread& decoder, CVideoPacketReader::Codec codec,
                               uint32_t dwContentSize, RecordMediaType nMediaType)
    : CHTTPVisStrm(nNotifyMsg, bTLS, nAuthType),
      m_units(kQueueBuffers, dwContentSize, m_bWaitForKey), m_decoder(decoder),
      m_dwContentSize(dwContentSize), m_nMediaType(nMediaType), m_reader(codec),
      m_dwRecorderValue(0)
{
}

CQueuedVisStrm::~CQueuedVisStrm() = default;

bool CQueuedVisStrm::InitInstance()
{
    // Scan gets m_dwSizeContent as its buffer capacity, so it is set to the size given at
    // construction before the base starts.
    m_dwSizeContent = m_dwContentSize;
    m_reader.ResetScan();
    InitializeDecoder();
    return CHTTPCtrl::InitInstance();
}

int CQueuedVisStrm::ExitInstance()
{
    UninitializeDecoder();
    return CHTTPCtrl::ExitInstance();
}

bool CQueuedVisStrm::AcceptHTTPHeader()
{
    const bool ok = CHTTPCtrl::AcceptHTTPHeader();
    // A new reply's body starts at the buffer front, so the reader's resume point is dropped. The
    // wait flag is set under the lock that PutUnit runs under.
    m_reader.ResetScan();
    CObjectLock lock(*this);
    m_bWaitForKey = true;
    return ok;
}

bool CQueuedVisStrm::CheckContentType()
{
    const bool ok = CHTTPCtrl::CheckContentType();
    // strstr matches the type anywhere in the header value. The sequence taken from framed headers
    // starts again at 0.
    if (ok && std::strstr(m_szContentType, kFramedType)) {
        m_reader.SetForm(CVideoPacketReader::formFramed);
        m_dwRecorderValue = 0;
    } else {
        m_reader.SetForm(CVideoPacketReader::formRaw);
    }
    return ok;
}

bool CQueuedVisStrm::SetCallbackRenderMode(bool bFlag, VideoRenderCallback pfn, void* user)
{
    m_decoder.SetRenderCallback(bFlag, pfn, user);
    return true;
}

bool CQueuedVisStrm::InitDecoder(bool bNoPacing)
{
    // The source and handler are set before the thread starts, so it never runs without them.
    m_decoder.SetFrameSource(&CQueuedVisStrm::GetFrameData, this, &CQueuedVisStrm::WakeFrameData);
    m_decoder.SetUndecodableHandler(&CQueuedVisStrm::OnUndecodable, this);
    m_decoder.SetPacing(!bNoPacing);
    {
        CObjectLock lock(*this);
        m_units.Restart();
    }
    // On a failed start m_bDecoderOn stays false, and RecordAndQueue goes on feeding only the
    // recorder.
    if (m_decoder.StartDecodingProc() != 0)
        return false;
    CObjectLock lock(*this);
    m_bDecoderOn = true;
    return true;
}

void CQueuedVisStrm::UninitDecoder()
{
    {
        CObjectLock lock(*this);
        // This is cleared first, under the lock, so the receive thread queues nothing more while
        // the thread stops.
        m_bDecoderOn = false;
    }
    m_decoder.StopDecodingProc();
}

void CQueuedVisStrm::GetFPS(double* pFPS)
{
    m_decoder.GetFPS(pFPS);
}

void CQueuedVisStrm::GetBPS(unsigned long* pBPS)
{
    m_decoder.GetBPS(pBPS);
}

void CQueuedVisStrm::SetDelayThreshold(unsigned int nThreshold)
{
    m_decoder.SetDelayThreshold(nThreshold);
}

unsigned long CQueuedVisStrm::GetFrameData(unsigned int nParam, unsigned char* pBuffer,
                                           unsigned long dwCapacity, void* pContext,
                                           unsigned int* pBacklog, unsigned long dwLastKind)
{
    auto* self = static_cast<CQueuedVisStrm*>(pContext);
    return CVideoUnitQueue::GetFrameData(nParam, pBuffer, dwCapacity, &self->m_units, pBacklog,
                                         dwLastKind);
}

void CQueuedVisStrm::WakeFrameData(void* pContext)
{
    static_cast<CQueuedVisStrm*>(pContext)->m_units.WakeConsumer();
}

// The event code goes in the high 16 bits and kind 1 in the low bits: 15 * 65536 + 1 = 983041.
void CQueuedVisStrm::OnUndecodable(void* pContext)
{
    // Straight to the owner: the decode thread tells it once per failing run.
    static_cast<CQueuedVisStrm*>(pContext)->NotifyError(
        static_cast<unsigned long>(kEventUndecodable) * 65536ul + 1ul, false);
}

void CQueuedVisStrm::ProcessContent()
{
    // The units point into m_pContent, so every one is fed before the consumed bytes are moved
    // out.
    const uint32_t consumed = m_reader.Scan(m_pContent, m_dwContent, m_dwSizeContent);
    for (uint32_t k = 0; k < m_reader.Arrivals(); ++k)
        NotifyStreamEvent(0, 1);
    for (const MediaUnit& u : m_reader.Units()) {
        // This is set before FeedUnit so the recorder files the unit under its own header
        // sequence.
        m_dwRecorderValue = u.dwSequence;
        FeedUnit(u);
    }
    if (consumed > 0) {
        std::memmove(m_pContent, m_pContent + consumed, m_dwContent - consumed);
        m_dwContent -= consumed;
    }
}

void CQueuedVisStrm::RecordAndQueue(const unsigned char* pData, unsigned long len, long long stamp,
                                    bool bKey, bool bConfig)
{
    // The recorder sees every unit, whether or not a decoder is running.
    const int result = FeedRecorder(pData, len, stamp, bKey, bConfig);
    if (result != 0)
        HandleAVIResult(result);
    CObjectLock lock(*this);
    if (!m_bDecoderOn)
        return;
    if (bConfig)
        m_units.PutConfig();
    else
        m_units.PutUnit(pData, uint32_t(len), bKey);
}

int CQueuedVisStrm::FeedRecorder(const unsigned char* pData, unsigned long len, long long stamp,
                                 bool bKey, bool bNewConfig)
{
    CObjectLock lock(*this);
    // A file starts at a picture; a configuration waits in the cache for it.
    if (m_bRecordRequested && bKey && !bNewConfig) {
        // If the track cannot be added yet and no file is open, that result is returned and the
        // unit is not recorded. A file that is already open keeps recording.
        const int started = PrepareRecordStream(stamp);
        if (started == rrOK) {
            m_bRecordRequested = false;
            m_bRecording = true;
            return RecordFirstPicture(pData, len, stamp);
        }
        if (!m_bRecording)
            return started;
    }
    if (!m_bRecording)
        return 0;
    RILO_ASSERT(m_pRecorder != nullptr);
    if (bNewConfig) {
        // The file keeps the configuration it began with.
        m_pRecorder->RequestForStop();
        m_bRecording = false;
        return rrAddStreamFailed;
    }
    return m_pRecorder->RecordAVIFrame(m_nMediaType, pData, len, uint64_t(stamp), m_dwRecorderValue,
                                       bKey);
}

int CQueuedVisStrm::RecordFirstPicture(const unsigned char* pData, unsigned long len,
                                       long long stamp)
{
    try {
        // The copy is built from the queue's cached configuration. A failed allocation closes the
        // file just as a failed stream add would.
        m_firstPicture.assign(m_units.Config(), m_units.Config() + m_units.ConfigLen());
        m_firstPicture.insert(m_firstPicture.end(), pData, pData + len);
    } catch (const std::bad_alloc&) {
        m_pRecorder->RequestForStop();
        m_bRecording = false;
        return rrAddStreamFailed;
    }
    const int result =
        m_pRecorder->RecordAVIFrame(m_nMediaType, m_firstPicture.data(), m_firstPicture.size(),
                                    uint64_t(stamp), m_dwRecorderValue, true);
    // Swapping with an empty vector frees the copy's memory as well as its contents.
    std::vector<uint8_t>().swap(m_firstPicture);
    return result;
}
