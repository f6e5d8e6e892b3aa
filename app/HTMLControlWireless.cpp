// Wireless capability and settings, site survey and remote access.
#include "HTMLControl.h"

#include "Common.h"
#include "ScriptText.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using scripttext::Call;
using scripttext::CopyToField;
using scripttext::FieldText;

namespace {

std::string Bit(unsigned value, int bit)
{
    // Yields "0" or "1"; for example, value 5 (binary 101) with bit 2 gives "1".
    return std::to_string((value >> bit) & 1u);
}

} // namespace

int HTMLControl::GetWirelessCap(int index)
{
    _RiloLANDAPWirelessCap cap{};
    int rc;
    {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        unsigned long size = sizeof cap;
        // The capability struct goes through the settings pointer type with its own size as the
        // length.
        rc = RiloGetWirelessCapability(hFinder, index, reinterpret_cast<_RiloCamSettings*>(&cap),
                                       &size);
    }
    // On a nonzero return no script function is called and 0 is returned.
    if (rc != 0)
        return 0;
    const _RiloLANDAPWirelessCapBody& b = cap.Body;
    CallScriptFunction(
        Call("GatherWirelessCapMode", {Bit(b.WirelessModeBits, 0), Bit(b.WirelessModeBits, 1)}));
    // Each set bit sends its bit index, so a bitmap of 0x6 sends "1" and then "2".
    for (int ch = 0; ch < 32; ++ch)
        if ((b.ChannelBitmap >> ch) & 1u)
            CallScriptFunction(Call("GatherWirelessCapChannel", {std::to_string(ch)}));
    std::vector<std::string> auth, enc;
    // Flags go lowest bit first: six for authentication and five for encryption, each as "0" or
    // "1".
    for (int k = 0; k < 6; ++k)
        auth.push_back(Bit(b.AuthenticationBits, k));
    for (int k = 0; k < 5; ++k)
        enc.push_back(Bit(b.EncryptionBits, k));
    CallScriptFunction(Call("GatherWirelessCapAuth", auth));
    CallScriptFunction(Call("GatherWirelessCapEncryption", enc));
    return 1;
}

int HTMLControl::GetWirelessInfo(int index)
{
    int rc;
    {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        unsigned long size = sizeof Wireless;
        // The reply lands in the Wireless member, which SetupWireless later edits in place, so any
        // field it does not set keeps the value read here.
        rc = RiloGetWireless(hFinder, index, reinterpret_cast<_RiloCamSettings*>(&Wireless), &size);
    }
    if (rc != 0)
        return 0;
    const _RiloLANDAPWirelessBody& w = Wireless.Body;
    const char* key;
    // The size of WEPKey1 bounds the text of whichever key is chosen below.
    size_t keySize = sizeof w.WEPKey1;
    // WEPDefKey 0 to 3 picks keys 1 to 4; any other value falls back to key 1.
    switch (w.WEPDefKey) {
    case 1:
        key = w.WEPKey2;
        break;
    case 2:
        key = w.WEPKey3;
        break;
    case 3:
        key = w.WEPKey4;
        break;
    default:
        key = w.WEPKey1;
        break;
    }
    // The script function takes these values in this fixed order, with the default key's text
    // second to last.
    CallScriptFunction(Call(
        "GatherWirelessInfo",
        {std::to_string(w.WirelessEnable), std::to_string(w.WirelessMode), FieldText(w.SSID),
         std::to_string(w.WirelessChannel), std::to_string(w.Authentication),
         std::to_string(w.Encryption), std::to_string(w.WEPKeyLen), std::to_string(w.WEPKeyFormat),
         std::to_string(w.WEPDefKey), FieldText(key, keySize), FieldText(w.WPAKey)}));
    return 1;
}

void HTMLControl::SetupWireless(int index, int enable, const std::string& ssid, int mode,
                                int channel, int auth, int encryption, int wepLen, int wepFormat,
                                int wepDefault, const std::string& wepKey,
                                const std::string& wpaKey)
{
    // bComplete is cleared before the worker starts, and Complete() in the worker marks the end.
    // bSuccess stays 0 unless the set call returns 0.
    bComplete.store(0);
    bSuccess = 0;
    _RiloLANDAPWirelessBody& w = Wireless.Body;
    w.WirelessEnable = enable;
    CopyToField(w.SSID, ssid);
    w.WirelessMode = mode;
    w.WirelessChannel = channel;
    w.Authentication = auth;
    w.Encryption = encryption;
    w.WEPKeyLen = wepLen;
    w.WEPKeyFormat = wepFormat;
    w.WEPDefKey = wepDefault;
    // Only the slot of the default key is written, and the other three keep their last values. A
    // default outside 0 to 3 writes no WEP key, though WEPDefKey still takes that value.
    switch (wepDefault) {
    case 0:
        CopyToField(w.WEPKey1, wepKey);
        break;
    case 1:
        CopyToField(w.WEPKey2, wepKey);
        break;
    case 2:
        CopyToField(w.WEPKey3, wepKey);
        break;
    case 3:
        CopyToField(w.WEPKey4, wepKey);
        break;
    default:
        break;
    }
    CopyToField(w.WPAKey, wpaKey);
    StartWorker(&HTMLControl::DoSetupWireless, index);
}

void HTMLControl::DoSetupWireless(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        _RiloFinderResult result{};
        // bSuccess is raised inside the lock, before Complete() runs.
        if (RiloSetWireless(hFinder, index, reinterpret_cast<const _RiloCamSettings*>(&Wireless),
                            sizeof Wireless, &result, 0) == 0)
            bSuccess = 1;
    }
    Complete();
}

// ---- site survey ------------------------------------------------------------

int HTMLControl::InitSiteSurvey(int index)
{
    std::lock_guard<std::mutex> lock(m_finderMutex);
    _RiloFinderResult result{};
    // A return of 0 from the finder maps to 1, and any other code maps to 0.
    return RiloInitWirelessSiteSurvey(hFinder, index, &result, 0) == 0 ? 1 : 0;
}

void HTMLControl::GetSiteSurveyInfo(int index)
{
    bComplete.store(0);
    StartWorker(&HTMLControl::DoGetSiteSurveyInfo, index);
}

void HTMLControl::DoGetSiteSurveyInfo(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        // count goes in as the array's capacity and comes back as the stations found. A failure or
        // a negative count gives 0, and anything above kMaxStations is cut to it.
        int count = kMaxStations;
        if (RiloGetWirelessSiteSurInfo(hFinder, index, WSSIArray, &count) != 0 || count < 0)
            count = 0;
        if (count > kMaxStations)
            count = kMaxStations;
        // WSS_iSize is written under the lock, and FinishRescanSiteSurvey later reads it to bound
        // its rows.
        WSS_iSize = count;
    }
    Complete();
}

void HTMLControl::FinishSiteSurvey()
{
    // The station rows go out first, then CompleteSiteSurvey signals that the list is whole.
    FinishRescanSiteSurvey();
    CallScriptFunction(Call("CompleteSiteSurvey", {}));
}

int HTMLControl::FinishRescanSiteSurvey()
{
    int n = WSS_iSize.load();
    // The loop is bounded by kMaxStations as well as WSS_iSize.
    for (int k = 0; k < n && k < kMaxStations; ++k) {
        const _RiloWirelessSiteSurInfo& s = WSSIArray[k];
        CallScriptFunction(Call("GatherSiteSurvey",
                                {FieldText(s.SSID), std::to_string(s.SignalStrength),
                                 std::to_string(s.WirelessMode), std::to_string(s.Encryption),
                                 std::to_string(s.Authentication), std::to_string(s.Channel)}));
    }
    return 1;
}

// ---- remote access ----------------------------------------------------------

int HTMLControl::IsAlreadyEnableTessel(int index)
{
    std::lock_guard<std::mutex> lock(m_finderMutex);
    int flag = 0;
    // A try the camera did not answer has waited out the finder's resends
    // already; another would hold the page as long again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Any code other than OK or NOT_AVAILABLE retries, up to 5 calls under one lock. flag
        // starts at 0 and is returned as the last call left it.
        int rc = RiloGetTessel12Enabled(hFinder, index, &flag);
        if (rc == RILO_FINDER_OK || rc == RILO_FINDER_NOT_AVAILABLE)
            break;
    }
    return flag;
}

void HTMLControl::EnableTessel(int index)
{
    bComplete.store(0);
    // The outcome starts as success here and is cleared only if the enable call fails.
    bSuccess = 1;
    StartWorker(&HTMLControl::DoEnableTessel, index);
}

void HTMLControl::DoEnableTessel(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        _RiloFinderResult result{};
        if (RiloEnableTessel12(hFinder, index, 1, &result, 0) != 0)
            bSuccess = 0;
    }
    Complete();
}

void HTMLControl::IsTesselWorkable(int index)
{
    bComplete.store(0);
    bSuccess = 1;
    StartWorker(&HTMLControl::DoIsTesselWorkable, index);
}

void HTMLControl::DoIsTesselWorkable(int index)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so it covers both polling loops and the recheck sleep.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(m_tesselLimitMs.load());
    // The lock is taken per query and not held across the sleeps, so other finder calls can run
    // between polls.
    auto poll = [&](int* state) {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        int second = 0, third = 0;
        return RiloTessel12QueryProcState(hFinder, index, state, &second, &third);
    };
    // A camera that reports "in progress" for ever must not keep the page
    // waiting for ever.
    auto expired = [&] { return Clock::now() >= deadline; };

    int state = 0;
    bool recheck = false;
    for (;;) {
        int rc = poll(&state);
        // A state of 1 means in progress. It is polled every 200 ms until the deadline, and
        // reaching the deadline fails the check.
        if (rc == 0 && state == 1) {
            if (expired()) {
                bSuccess = 0;
                Complete();
                return;
            }
            SleepMs(200);
            continue;
        }
        // A successful query with a state other than 1 or 3 ends the check as a success.
        if (rc == 0 && state != 3) {
            Complete();
            return;
        }
        // A failed query or state 3 is marked as failure, but one recheck after m_tesselRecheckMs
        // can still turn it into success.
        bSuccess = 0;
        recheck = true;
        break;
    }
    if (recheck) {
        // A negative recheck delay is treated as 0.
        SleepMs(uint64_t(std::max(0, m_tesselRecheckMs.load())));
        for (;;) {
            int rc = poll(&state);
            if (rc != 0) {
                bSuccess = 0;
                break;
            }
            if (state == 1) {
                if (expired()) {
                    bSuccess = 0;
                    break;
                }
                SleepMs(200);
                continue;
            }
            // In the recheck, state 3 fails the check and any other settled state passes it.
            bSuccess = state == 3 ? 0 : 1;
            break;
        }
    }
    Complete();
}

void HTMLControl::GetTavvelURL(int index)
{
    bComplete.store(0);
    bSuccess = 0;
    // The URL is cleared before the worker starts, so GetURL returns empty text until a query
    // succeeds.
    std::memset(szTavvelURL, 0, sizeof szTavvelURL);
    StartWorker(&HTMLControl::DoGetTavvelURL, index);
}

void HTMLControl::DoGetTavvelURL(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_finderMutex);
        char url[64];
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The finder writes the needed length back; a room larger than the
            // buffer must never go into the next try.
            short length = sizeof url;
            // The buffer is cleared on every try, so text left by a failed call is not carried
            // into the next one.
            std::memset(url, 0, sizeof url);
            if (RiloQueryTessel12URL(hFinder, index, url, &length) == 0) {
                // strnlen caps the copy at 64 bytes even when the finder writes no terminator.
                CopyToField(szTavvelURL, std::string(url, strnlen(url, sizeof url)));
                bSuccess = 1;
                break;
            }
        }
    }
    Complete();
}

std::string HTMLControl::GetURL()
{
    return FieldText(szTavvelURL);
}
