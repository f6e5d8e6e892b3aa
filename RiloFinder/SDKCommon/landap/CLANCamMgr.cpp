/*
 * Keeps the cameras found by the last search as owned objects in a list and hands out access to
 * them by index. Refresh re-reads the host adapters, deletes every earlier camera object, stores
 * the notify callback and searches on the any-address, so indexes from an earlier search no longer
 * refer to the same cameras. In this class the search itself finds nothing; a protocol's manager
 * overrides SearchCamByIntf to fill m_Cams. Each operation that talks to a camera looks it up by
 * index, takes the next sequence number and hands the work to the camera object.
 */
#include "landap/CLANCamMgr.h"

#include "landap/CLANDAPObj.h"

#include <ctime>

// The first sequence number is the low 16 bits of std::time, so it varies between runs instead of
// always starting at 0.
CLANCamMgr::CLANCamMgr() : m_SeqNo(static_cast<uint16_t>(std::time(nullptr) & 0xFFFF)) {}

CLANCamMgr::~CLANCamMgr()
{
    // Inside a destructor a virtual call resolves to this class anyway; the qualified name makes
    // that explicit, and Reset only deletes the objects in m_Cams.
    CLANCamMgr::Reset();
}

FinderResult CLANCamMgr::Refresh(unsigned long budgetMs, LANCamNotify notify, void* ctx)
{
    // Adapters are re-read before the search, so interface indexes and addresses match the host as
    // it is now.
    m_Adapters.Refresh();
    // Old objects are deleted before the new search, so a camera found again is rebuilt and takes
    // a fresh index.
    Reset();
    m_Notify = notify;
    m_NotifyCtx = ctx;
    static const char kAnyAddress[] = "0.0.0.0";
    return SearchCamByIntf(kAnyAddress, int(sizeof kAnyAddress), budgetMs);
}

void CLANCamMgr::Reset()
{
    // Each object is deleted before its pointer leaves the vector; the vector owns nothing by
    // itself.
    while (!m_Cams.empty()) {
        delete m_Cams.back();
        m_Cams.pop_back();
    }
}

FinderResult CLANCamMgr::SearchCamByIntf(const char* /*intfAddr*/, int /*length*/,
                                         unsigned long /*budgetMs*/)
{
    return kFinderFail;
}

int CLANCamMgr::GetCameraNum() const
{
    return int(m_Cams.size());
}

CLANCamObject* CLANCamMgr::GetCameraObj(int i) const
{
    if (i < 0 || size_t(i) >= m_Cams.size())
        return nullptr;
    return m_Cams[size_t(i)];
}

CLANCamObject* CLANCamMgr::FindCamByMAC(const MAC_ADDR* mac) const
{
    int i = FindCamIdxByMAC(mac);
    return i < 0 ? nullptr : m_Cams[size_t(i)];
}

int CLANCamMgr::FindCamIdxByMAC(const MAC_ADDR* mac) const
{
    if (!mac)
        return -1;
    // The scan runs from the last camera found back to the first, so with two matching entries the
    // later index is returned.
    for (size_t i = m_Cams.size(); i-- > 0;)
        if (m_Cams[i]->IsMACMatch(mac))
            return int(i);
    return -1;
}

FinderResult CLANCamMgr::GetCameraMAC(int i, MAC_ADDR* out) const
{
    CLANCamObject* cam = GetCameraObj(i);
    return cam ? cam->GetCamMAC(out) : kFinderFail;
}

FinderResult CLANCamMgr::GetCamObjIntf(int i, uint32_t* out) const
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!out || !cam)
        return kFinderFail;
    *out = cam->GetIntfAddr();
    return kFinderOk;
}

FinderResult CLANCamMgr::GetCamObjIntfIndex(int i, unsigned* out) const
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!out || !cam)
        return kFinderFail;
    *out = cam->GetIntfIndex();
    return kFinderOk;
}

FinderResult CLANCamMgr::GetLastCmdResult(int i, _CmdResult* out) const
{
    // Only LANDAP camera objects keep a command result; for any other kind the cast gives null and
    // the call fails.
    CLANDAPObj* cam = dynamic_cast<CLANDAPObj*>(GetCameraObj(i));
    if (!out || !cam)
        return kFinderFail;
    *out = cam->GetCmdResult();
    return kFinderOk;
}

FinderResult CLANCamMgr::SetAuthentication(int i, const char* user, const char* password)
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!cam)
        return kFinderFail;
    cam->SetAuthentication(user, password);
    return kFinderOk;
}

FinderResult CLANCamMgr::VerifyAuthorization(int i)
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!cam)
        return kFinderFail;
    // Every request sent to a camera uses up one sequence number, so two requests never share one
    // until the counter wraps.
    return cam->VerifyAuthorization(NextSeqNo());
}

FinderResult CLANCamMgr::UpdateCameraNetwork(int i)
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!cam)
        return kFinderFail;
    return cam->UpdateNetworkSetting(NextSeqNo());
}

FinderResult CLANCamMgr::GetCameraNetwork(int i, _NetworkSetting* out)
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!cam)
        return kFinderFail;
    return cam->GetNetworkSetting(out);
}

FinderResult CLANCamMgr::ChangeAdminPassword(int i, const char* user, const char* password)
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!password || !cam)
        return kFinderFail;
    return cam->ChangeAdminPassword(user, password, NextSeqNo());
}

FinderResult CLANCamMgr::SetCameraNetwork(int i, const _NetworkSetting* setting)
{
    CLANCamObject* cam = GetCameraObj(i);
    if (!setting || !cam)
        return kFinderFail;
    return cam->SetNetworkSetting(setting, NextSeqNo());
}
