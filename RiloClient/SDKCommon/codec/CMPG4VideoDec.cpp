/*
 * Decodes an MPEG-4 video stream unit by unit on the base decode thread. Each unit opens with a
 * 32-bit big-endian start code. Visual object sequence and video object codes carry configuration,
 * video object planes are decoded, and anything else just idles 30 ms. A configuration is parsed
 * under m_mutex and its raw bytes are kept with the parsed stream config. InnerConfigurate copies
 * these out to configure the decoder and the clock with the stream's time increment resolution.
 * Planes are paced by the difference of their clock times multiplied by the 100-ns units per
 * increment.
 */
#include "codec/CMPG4VideoDec.h"
#include "Common.h"

#include "RiloAssert.h"
#include "codec/OutputPixelFormat.h"

#include <cstdio>

namespace {

const uint32_t kVisualObjectSequence = 0x1B0;
const uint32_t kVideoObjectFirst = 0x100;
const uint32_t kVideoObjectLast = 0x11F;
const uint32_t kVideoObjectPlane = 0x1B6;
const int kIdleWaitMs = 30;
const int64_t kUnitsPerSecond = 10000000; // 100-ns units

// Big-endian: the bytes 00 00 01 B6 give 0x1B6.
uint32_t StartCode(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsConfiguration(uint32_t code)
{
    // Both ends of the video object range count as configuration.
    return code == kVisualObjectSequence || (code >= kVideoObjectFirst && code <= kVideoObjectLast);
}

} // namespace

CMPG4VideoDec::CMPG4VideoDec() = default;

CMPG4VideoDec::~CMPG4VideoDec()
{
    StopDecodingProc();
}

void CMPG4VideoDec::Clear()
{
    // Drops the kept configuration bytes and bConfigured as well, so GetStrmInfo answers false
    // afterwards.
    m_InitParam = CMP4DecInitParam();
    m_StrmConfig = tagMPEG4StrmConfig{};
}

int CMPG4VideoDec::Initialize(unsigned int nParam)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Clear();
    m_InitParam.nParam = nParam;
    return 1;
}

int CMPG4VideoDec::Uninitialize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Clear();
    return 0;
}

bool CMPG4VideoDec::GetStrmInfo(tagMPEG4StrmConfig* pStrmConfig)
{
    RILO_ASSERT(pStrmConfig != nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    *pStrmConfig = m_StrmConfig;
    // The stream config is copied either way; it is the zeroed one until a configuration has been
    // parsed.
    return m_InitParam.bConfigured;
}

bool CMPG4VideoDec::OpenDecoder()
{
    m_bDecoderConfigured = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetSourceParameter(m_InitParam.nParam);
    }
    return m_Decoder.Create();
}

void CMPG4VideoDec::OnDecodingStarted()
{
    // The clock and pacing factor start at zero until a configuration sets them.
    m_clock.Restart(0);
    m_llUnitsPerIncrement = 0;
    m_llLastShown = 0;
    // A configuration kept from before is used at once.
    InnerConfigurate();
}

void CMPG4VideoDec::CloseDecoder()
{
    m_Decoder.Destroy();
}

void CMPG4VideoDec::HandleUnit(unsigned char* pUnit, unsigned long dwLen)
{
    if (dwLen < 4)
        return;
    const uint32_t code = StartCode(pUnit);
    if (IsConfiguration(code)) {
        TakeConfiguration(pUnit, dwLen);
    } else if (code == kVideoObjectPlane) {
        TakePlane(pUnit, dwLen);
    } else {
        SetLastKind(0);
        // Units that are neither configuration nor plane only idle for kIdleWaitMs.
        IdleWait(kIdleWaitMs);
    }
}

void CMPG4VideoDec::TakeConfiguration(const unsigned char* pUnit, unsigned long dwLen)
{
    const int nResult = ProcessConfigureData(pUnit, dwLen);
    // Result 0 is a new configuration. Result 1 (empty, or the same bytes as the kept one) keeps
    // the decoder and marks kind 0. Result -1 (unparsable) marks kind 2.
    if (nResult == 0) {
        if (!InnerConfigurate()) {
            // A parsed configuration that the decoder refuses marks the thread failed.
            SetFailed();
            return;
        }
        ResetPacing();
        // The next plane is measured from time 0.
        m_llLastShown = 0;
        SetLastKind(1);
    } else {
        SetLastKind(nResult == -1 ? 2 : 0);
    }
}

void CMPG4VideoDec::TakePlane(const unsigned char* pUnit, unsigned long dwLen)
{
    // The clock sees every plane before decoding, so its Shown and Passed times follow the stream
    // even when no picture comes out.
    m_clock.TakeUnit(pUnit, dwLen);
    int nResult = DecodeFrame(m_Decoder, m_bDecoderConfigured, pUnit, dwLen);
    // A new picture is paced by its shown time. Without one, and only when the decoder has no
    // reorder delay, the plane's passed time is used.
    if (nResult == kFrameNew)
        PaceShown(m_clock.Shown());
    else if (m_Decoder.GetReorderDelay() == 0)
        PaceShown(m_clock.Passed()); // the last picture again, in this plane's place
    nResult = DeliverFrame(m_Decoder, nResult);
    if (nResult == kFrameNew)
        CountFrame(dwLen);
    SetLastKind(0);
}

void CMPG4VideoDec::PaceShown(int64_t llTime)
{
    // Example: a resolution of 30000 gives 10000000 / 30000 = 333 units per increment. Last shown
    // 0 and time 1001 give a step of 1001 * 333 = 333333 units, about 33 ms.
    PaceStep((llTime - m_llLastShown) * m_llUnitsPerIncrement);
    m_llLastShown = llTime;
}

int CMPG4VideoDec::ProcessConfigureData(const unsigned char* pData, unsigned long dwLen)
{
    if (!pData || dwLen == 0)
        return 1;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Repeated headers with identical bytes return 1, so the decoder is not reconfigured for them.
    if (m_InitParam.bConfigured &&
        SameMPEG4Config(m_InitParam.config.data(), m_InitParam.config.size(), pData, dwLen))
        return 1;
    tagMPEG4StrmConfig config;
    if (!ParseMPEG4ConfigData(pData, dwLen, &config))
        return -1;
    // The raw bytes are kept so InnerConfigurate can configure a new decoder later without the
    // original unit.
    m_InitParam.config.assign(pData, pData + dwLen);
    m_InitParam.nWidth = int(config.dwWidth);
    m_InitParam.nHeight = int(config.dwHeight);
    m_InitParam.bConfigured = true;
    m_StrmConfig = config;
    return 0;
}

bool CMPG4VideoDec::InnerConfigurate()
{
    // Copied under the lock, so ConfigDecoder runs without holding m_mutex.
    std::vector<unsigned char> config;
    uint32_t dwResolution;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_InitParam.bConfigured)
            return false;
        config = m_InitParam.config;
        dwResolution = m_StrmConfig.dwTimeIncResolution;
    }
    // A resolution of 0 leaves the time increment without a width.
    m_clock.Restart(dwResolution);
    // Example: a resolution of 25 gives 400000 units per increment; 0 gives 0, so pictures are not
    // paced.
    m_llUnitsPerIncrement = dwResolution ? kUnitsPerSecond / dwResolution : 0;
    m_DecoderSetup.nPixelFormat = OPF_RGBA;
    m_DecoderSetup.nBitCount = 32;
    if (ConfigDecoder(config.data(), config.size()) != 0) {
        DiagPrint(kDiagOut, "InnerConfig: Failed config decoer!\n");
        return false;
    }
    return true;
}

int CMPG4VideoDec::ConfigDecoder(const unsigned char* pData, unsigned long dwLen)
{
    // A null or empty configuration, or InitConfig returning false, leaves the decoder marked
    // unconfigured.
    m_bDecoderConfigured =
        pData && dwLen > 0 && m_Decoder.InitConfig(&m_DecoderSetup, pData, dwLen);
    if (!m_bDecoderConfigured) {
        DiagPrint(kDiagOut, "Error in sync data\n");
        return -1;
    }
    return 0;
}
