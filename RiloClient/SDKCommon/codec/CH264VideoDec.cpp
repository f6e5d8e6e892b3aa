/*
 * Turns a stream of H.264 units, handed over by the base decode thread, into paced RGBA pictures.
 * A unit whose fifth byte classifies as a sequence parameter set, or any unit while no size is
 * known, goes through configuration. That path restarts the decoder, reads size and time base with
 * dec_parse_info, configures 32-bit RGBA output and delivers the picture that came with it. Every
 * other unit is paced by the frame duration and decoded as a picture. The source parameter, the
 * size and the known flag are shared with GetStrmInfo callers under m_mutex; the decoder and media
 * info are touched only by the decode thread.
 */
#include "codec/CH264VideoDec.h"
#include "Common.h"

#include "codec/H264Syntax.h"
#include "codec/OutputPixelFormat.h"

#include <cstdio>

namespace {

// Shorter units are dropped; the NAL class is read from pUnit[4], right after the 4-byte start
// code.
const unsigned long kShortestUnit = 6;
// How many empty pulls RetryConfiguration tolerates before giving up on a configuration.
const int kEmptyTries = 4;
const int64_t kUnitsPerSecond = 10000000; // 100-ns units

} // namespace

CH264VideoDec::CH264VideoDec() = default;

CH264VideoDec::~CH264VideoDec()
{
    StopDecodingProc();
}

int CH264VideoDec::Initialize(unsigned int nID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_InitParam = CH264DecInitParam{};
    m_InitParam.nID = nID;
    m_bConfigKnown = false;
    return 1;
}

void CH264VideoDec::Uninitialize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_InitParam = CH264DecInitParam{};
    m_bConfigKnown = false;
}

bool CH264VideoDec::GetStrmInfo(CH264DecInitParam* pParam)
{
    if (!pParam)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pParam = m_InitParam;
    // Bit 0 of dwFlags is always overwritten with whether the size is known.
    pParam->dwFlags = m_bConfigKnown ? 1 : 0;
    return m_bConfigKnown;
}

bool CH264VideoDec::ConfigurationKnown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bConfigKnown;
}

bool CH264VideoDec::OpenDecoder()
{
    m_bConfigured = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Read under the lock, because Initialize may change the parameter from another thread.
        SetSourceParameter(m_InitParam.nID);
    }
    return m_Decoder.dec_init() == 0;
}

void CH264VideoDec::OnDecodingStarted()
{
    // The frame duration is reset, so pictures are not paced until a configuration sets it.
    // InnerConfigurate reuses a size that is still known from earlier units.
    m_llFrameDuration = 0;
    InnerConfigurate();
}

void CH264VideoDec::CloseDecoder()
{
    m_Decoder.dec_stop();
}

void CH264VideoDec::HandleUnit(unsigned char* pUnit, unsigned long dwLen)
{
    if (dwLen < kShortestUnit)
        return;
    // An SPS always reconfigures, even with a size already known; any unit before the first
    // configuration is tried as one too.
    if (AnalyzeNALUnit(pUnit[4]) == H264_NAL_SPS || !ConfigurationKnown())
        TakeConfiguration(pUnit, dwLen);
    else
        TakePicture(pUnit, dwLen);
}

void CH264VideoDec::TakeConfiguration(unsigned char* pUnit, unsigned long dwLen)
{
    // If the unit itself does not configure, the next pulled unit is tried; RetryConfiguration
    // overwrites pUnit and dwLen with it. If both fail, the decoder stays unconfigured.
    if (TryConfiguration(pUnit, dwLen) != 0 && RetryConfiguration(pUnit, &dwLen) != 0)
        return;
    InnerConfigurate();
    const int64_t llNum = m_MediaInfo.nTimeBaseNum, llDen = m_MediaInfo.nTimeBaseDen;
    // Example: a time base of 1/25 gives 10000000 * 1 / 25 = 400000 units (40 ms). A denominator
    // of 0 gives 333333 units, 1/30 s.
    m_llFrameDuration = llDen > 0 ? kUnitsPerSecond * llNum / llDen : kUnitsPerSecond / 30;
    DiagPrint(kDiagOut, "llProposedDuration = %d\n", int(m_llFrameDuration));
    SetLastKind(1);
    // Pacing restarts from this picture, so the gap before the configuration does not delay it.
    ResetPacing();
    // The picture the size was read from is the stream's first (a key
    // picture that came with the parameter sets): shown, not lost.
    if (m_bConfigured) {
        PaceStep(m_llFrameDuration);
        if (DeliverFrame(m_Decoder, kFrameNew) == kFrameNew)
            CountFrame(dwLen);
    }
}

int CH264VideoDec::TryConfiguration(const unsigned char* pUnit, unsigned long dwLen)
{
    const int nResult = ProcessConfigureData(pUnit, dwLen);
    // Parameter sets alone give no picture; a picture that the decoder
    // refuses counts towards an undecodable stream.
    if (nResult == -1 && dwLen >= kShortestUnit && AnalyzeNALUnit(pUnit[4]) != H264_NAL_SPS)
        NoteUndecodable();
    return nResult;
}

int CH264VideoDec::RetryConfiguration(unsigned char* pUnit, unsigned long* pdwLen)
{
    unsigned long dwLen = 0;
    // Up to kEmptyTries pulls while the thread runs; the first nonzero length stops the loop. The
    // unit lands in the same buffer.
    for (int nEmpty = 0; IsRunning() && nEmpty < kEmptyTries; ++nEmpty)
        if ((dwLen = PullUnit(pUnit)) != 0)
            break;
    if (dwLen == 0) {
        SetLastKind(2);
        return -1;
    }
    *pdwLen = dwLen;
    const int nResult = TryConfiguration(pUnit, dwLen);
    if (nResult != 0)
        SetLastKind(nResult == -1 ? 2 : 0);
    return nResult;
}

void CH264VideoDec::TakePicture(const unsigned char* pUnit, unsigned long dwLen)
{
    PaceStep(m_llFrameDuration);
    const int nResult = ProcessFrame(m_Decoder, m_bConfigured, pUnit, dwLen);
    // kFrameNone is counted too: the decoder took the data even though no picture came out.
    if (nResult == kFrameNew || nResult == kFrameNone)
        CountFrame(dwLen);
    SetLastKind(0);
}

int CH264VideoDec::ProcessConfigureData(const unsigned char* pData, unsigned long dwLen)
{
    if (!pData || dwLen == 0)
        return 1;
    // A size already known means this is a new configuration, so the decoder is restarted and the
    // size is forgotten before parsing. This way each SPS gets a fresh decoder.
    if (ConfigurationKnown() || !m_Decoder.IsOpen()) {
        // A new configuration: a decoder of its own.
        m_Decoder.dec_stop();
        m_Decoder.dec_init();
        m_bConfigured = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bConfigKnown = false;
    }
    // dec_parse_info fills m_MediaInfo. A nonzero result is passed on unchanged, and
    // TryConfiguration treats -1 as a refused picture.
    const int nResult = m_Decoder.dec_parse_info(pData, dwLen, &m_MediaInfo);
    if (nResult != 0)
        return nResult;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_InitParam.nWidth = m_MediaInfo.nWidth;
    m_InitParam.nHeight = m_MediaInfo.nHeight;
    m_bConfigKnown = true;
    return 0;
}

bool CH264VideoDec::InnerConfigurate()
{
    if (!ConfigurationKnown())
        return false;
    // Output is always 32-bit RGBA. A failing dec_config leaves m_bConfigured false, and
    // TakePicture hands that flag to ProcessFrame.
    m_MediaInfo.nPixelFormat = OPF_RGBA;
    m_MediaInfo.nBitCount = 32;
    m_bConfigured = m_Decoder.dec_config(&m_MediaInfo) == 0;
    return m_bConfigured;
}
