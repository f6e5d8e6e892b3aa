// The exported finder functions: pointer and handle checks, forwarding to the
// handle, and the mapping of internal results to the public codes.
#include "CHandleRegistry.h"
#include "api/CLANCamFinder.h"

#include <cstring>
#include <new>

namespace {

// Built on the first call and shared by every exported function, so a handle made by
// RiloCreateFinder is found by all the others.
CHandleRegistry& Handles()
{
    static CHandleRegistry handles('F');
    return handles;
}

// Every exported call turns its handle into a finder here; a null from the lookup is logged and
// treated as a failed call.
CLANCamFinder* Finder(void* h)
{
    if (auto* f = static_cast<CLANCamFinder*>(Handles().Find(h)))
        return f;
    BCPrint("Rilo Lib: Error of parameter!\n");
    return nullptr;
}

// The checks in front of a call on the handle: a missing argument is
// reported before the handle is looked at.
template <typename Call>
int WithFinder(void* h, bool argsGiven, Call call)
{
    // The arguments are checked before the handle, so a null argument together with a bad handle
    // gives RILO_FINDER_NULL_ARG, not RILO_FINDER_FAIL.
    if (!argsGiven)
        return RILO_FINDER_NULL_ARG;
    CLANCamFinder* f = Finder(h);
    return f ? call(*f) : RILO_FINDER_FAIL;
}

// A get wrapper: after the checks, the finder's result is mapped through the Get family of public
// codes.
template <typename Get>
int RunGet(void* h, bool argsGiven, Get get)
{
    return WithFinder(h, argsGiven, [&](CLANCamFinder& f) {
        return RiloPublicResult(FinderFamily::Get, get(f));
    });
}

// A set: the result step runs after a refused record too, but not after a
// record that was not given.
template <typename Convert>
int RunSet(void* h, int index, const _RiloCamSettings* record, _RiloFinderResult* result,
           int noWait, Convert convert)
{
    // ProcessResult receives whatever the conversion returned, so the caller's result record is
    // filled for a refused setting as well as an accepted one; the return value is the Plain
    // mapping of the same code.
    return WithFinder(h, record != nullptr, [&](CLANCamFinder& f) {
        FinderResult rc = convert(&f);
        f.ProcessResult(index, rc, result, noWait);
        return RiloPublicResult(FinderFamily::Plain, rc);
    });
}

// No argument needs checking here, so only the handle can fail before the command runs on the
// camera manager.
template <typename Command>
int RunCommand(void* h, int index, _RiloFinderResult* result, int noWait, Command command)
{
    return WithFinder(h, true, [&](CLANCamFinder& f) {
        FinderResult rc = command(f.Mgr());
        f.ProcessResult(index, rc, result, noWait);
        return RiloPublicResult(FinderFamily::Plain, rc);
    });
}

// The two address functions on the interface the camera was found on.
// Unlike the others they look at the handle before the arguments.
template <typename Service>
int AddressResult(void* h, int index, char* text, short* length, Service service)
{
    // The camera index is turned into the system index of the interface that camera answered on,
    // and the service runs on that interface rather than on the camera.
    CLANCamFinder* f = Finder(h);
    if (!f)
        return RILO_FINDER_FAIL;
    if (!text || !length)
        return RILO_FINDER_NULL_ARG;
    unsigned intf = 0;
    if (f->Mgr().GetCamObjIntfIndex(index, &intf) != kFinderOk)
        return RILO_FINDER_FAIL;
    return RiloPublicResult(FinderFamily::Address, service(*f, intf));
}

} // namespace

extern "C" {

// ---- handle, search and list ---------------------------------------------------

void* RiloCreateFinder(void)
{
    // With nothrow, an allocation failure gives a null handle instead of an exception reaching the
    // C caller.
    CLANCamFinder* f = new (std::nothrow) CLANCamFinder();
    if (!f)
        return nullptr;
    // If the registry gives no handle, the finder is deleted so that nothing is left unowned.
    void* handle = Handles().Add(f);
    if (!handle)
        delete f;
    return handle;
}

void RiloDestroyFinder(void* hFinder)
{
    // The object removed from the registry is deleted; deleting a null pointer does nothing.
    delete static_cast<CLANCamFinder*>(Handles().Remove(hFinder));
}

int RiloFinderSearch(void* hFinder, int mode)
{
    CLANCamFinder* f = Finder(hFinder);
    // Only mode 0 is accepted; any other mode fails before any search.
    if (!f || mode != 0)
        return RILO_FINDER_FAIL;
    // The search runs for kSearchBudgetMs with no notify callback and replaces the camera list, so
    // earlier indexes no longer hold.
    return RiloPublicResult(FinderFamily::Plain,
                            f->Mgr().Refresh(CLANDAPMgr::kSearchBudgetMs, nullptr, nullptr));
}

int RiloGetCameraNum(void* hFinder)
{
    CLANCamFinder* f = Finder(hFinder);
    // A bad handle reads as 0 cameras, the same as an empty search.
    return f ? f->Mgr().GetCameraNum() : 0;
}

int RiloFindCameraIdxByMAC(void* hFinder, const MAC_ADDR* mac)
{
    // Unlike most calls, a null MAC gives RILO_FINDER_FAIL; a MAC that is not in the list gives
    // the manager's -1.
    if (!mac)
        return RILO_FINDER_FAIL;
    CLANCamFinder* f = Finder(hFinder);
    return f ? f->Mgr().FindCamIdxByMAC(mac) : RILO_FINDER_FAIL;
}

int RiloGetCameraMAC(void* hFinder, int index, MAC_ADDR* mac)
{
    return WithFinder(hFinder, mac != nullptr, [&](CLANCamFinder& f) {
        return RiloPublicResult(FinderFamily::Plain, f.Mgr().GetCameraMAC(index, mac));
    });
}

// ---- camera information and network -------------------------------------------

int RiloGetCameraInfo(void* hFinder, int index, void* record, unsigned long* size)
{
    // Before the record is built, the camera is asked again for its network setting, using a new
    // sequence number; a failed request fails the call.
    CLANCamFinder* f = Finder(hFinder);
    if (!f || !size || !f->HasCamera(index))
        return RILO_FINDER_FAIL;
    if (f->Mgr().UpdateCameraNetwork(index) != kFinderOk)
        return RILO_FINDER_FAIL;
    return RiloPublicResult(FinderFamily::Info, f->WrapCameraInfo(index, record, size));
}

// Does no existence check and sends no network request: the record is built from what the finder
// already holds.
int RiloGetCameraInfoL(void* hFinder, int index, void* record, unsigned long* size)
{
    CLANCamFinder* f = Finder(hFinder);
    if (!f || !size)
        return RILO_FINDER_FAIL;
    return RiloPublicResult(FinderFamily::Info, f->WrapCameraInfo(index, record, size));
}

int RiloGetCameraNetwork(void* hFinder, int index, _RiloNetworkInfo* info)
{
    // Checked before the handle, so a null info with a bad handle gives RILO_FINDER_NULL_ARG.
    if (!info)
        return RILO_FINDER_NULL_ARG;
    CLANCamFinder* f = Finder(hFinder);
    if (!f || !f->HasCamera(index))
        return RILO_FINDER_FAIL;
    // The setting is refreshed from the camera before it is copied into info.
    if (f->Mgr().UpdateCameraNetwork(index) != kFinderOk)
        return RILO_FINDER_FAIL;
    return RiloPublicResult(FinderFamily::Plain, f->GetNetworkInfo(index, info));
}

// ---- authentication --------------------------------------------------------------

int RiloSetFinderCamAuth(void* hFinder, int index, const char* user, const char* password)
{
    CLANCamFinder* f = Finder(hFinder);
    if (!f)
        return RILO_FINDER_FAIL;
    // User and password are passed on exactly as given; this function checks neither of them.
    return RiloPublicResult(FinderFamily::Plain, f->SetAuthentication(index, user, password));
}

int RiloFinderVerifyAuth(void* hFinder, int index)
{
    CLANCamFinder* f = Finder(hFinder);
    if (!f)
        return RILO_FINDER_FAIL;
    // Verification results use their own family of public codes.
    return RiloPublicResult(FinderFamily::Verify, f->Mgr().VerifyAuthorization(index));
}

int RiloChangeAdminPassword(void* hFinder, int index, const char* newUser, const char* newPassword,
                            _RiloFinderResult* result, int noWait)
{
    // The camera's command result is cleared and then set by ProcessResult, as for the other
    // commands.
    return RunCommand(hFinder, index, result, noWait, [&](CLANDAPMgr& m) {
        return m.ChangeAdminPassword(index, newUser, newPassword);
    });
}

// ---- gets ------------------------------------------------------------------------

int RiloGetWireless(void* hFinder, int index, _RiloCamSettings* record, unsigned long* size)
{
    // Only the record is checked here; size is passed on to the finder unchecked.
    return RunGet(hFinder, record != nullptr,
                  [&](CLANCamFinder& f) { return f.GetCameraWireless(index, record, size); });
}

int RiloGetWirelessCapability(void* hFinder, int index, _RiloCamSettings* record,
                              unsigned long* size)
{
    // A record that is too small gives RILO_FINDER_CAP_TOO_SMALL; every other result goes through
    // the Plain mapping.
    return WithFinder(hFinder, record != nullptr, [&](CLANCamFinder& f) {
        // Its own code for a record too small: callers of this one test it.
        FinderResult rc = f.GetCameraWirelessCap(index, record, size);
        if (rc == kFinderTooSmall)
            return RILO_FINDER_CAP_TOO_SMALL;
        return RiloPublicResult(FinderFamily::Plain, rc);
    });
}

int RiloGetAdvNetwork(void* hFinder, int index, _RiloCamSettings* record, unsigned long* size)
{
    return RunGet(hFinder, record != nullptr,
                  [&](CLANCamFinder& f) { return f.GetCameraAdvNetwork(index, record, size); });
}

int RiloGetCameraDatetime(void* hFinder, int index, _RiloCamSettings* record, unsigned long* size)
{
    return RunGet(hFinder, record != nullptr,
                  [&](CLANCamFinder& f) { return f.GetCameraDatetime(index, record, size); });
}

int RiloGetSimpleWireless(void* hFinder, int index, _RiloCamSettings* record, unsigned long* size)
{
    return RunGet(hFinder, record != nullptr,
                  [&](CLANCamFinder& f) { return f.GetCameraSimpleWireless(index, record, size); });
}

int RiloGetWirelessAssociatedStatus(void* hFinder, int index, _RiloWirelessAssociatedStatus* status,
                                    unsigned long* size)
{
    return RunGet(hFinder, status != nullptr, [&](CLANCamFinder& f) {
        return f.GetWirelessAssociatedStatus(index, status, size);
    });
}

int RiloQueryNetworkStatus(void* hFinder, int index, _RiloCamNetworkStatus* status)
{
    return RunGet(hFinder, status != nullptr,
                  [&](CLANCamFinder& f) { return f.QueryNetworkStatus(index, status); });
}

int RiloGetWirelessSiteSurInfo(void* hFinder, int index, _RiloWirelessSiteSurInfo* entries,
                               int* count)
{
    // Both the entries buffer and the count must be given, or the call gives RILO_FINDER_NULL_ARG.
    return RunGet(hFinder, entries != nullptr && count != nullptr, [&](CLANCamFinder& f) {
        return f.GetLANDAPWirelessSiteSurInfo(index, entries, count);
    });
}

int RiloGetLANDAPOptionCmd(void* hFinder, int index, uint16_t* codes, int* count)
{
    return RunGet(hFinder, codes != nullptr && count != nullptr, [&](CLANCamFinder& f) {
        // count is dereferenced only inside the lambda, which runs after the check that it is not
        // null.
        return f.Mgr().GetSupportedCommand(index, codes, *count);
    });
}

int RiloGetDDNSProvidersCount(void* hFinder, int index, int* count)
{
    return WithFinder(hFinder, count != nullptr, [&](CLANCamFinder& f) {
        return RiloPublicResult(FinderFamily::Plain, f.Mgr().GetDDNSProvidersCount(index, count));
    });
}

int RiloGetDDNSProviderList(void* hFinder, int index, int which, char* name, int length)
{
    if (!name)
        return RILO_FINDER_NULL_ARG;
    CLANCamFinder* f = Finder(hFinder);
    // A length of zero or less fails before the camera is asked.
    if (!f || length <= 0)
        return RILO_FINDER_FAIL;
    // A provider slot holds up to 127 characters, whatever the caller's room.
    char slot[128] = {};
    if (f->Mgr().GetDDNSProvider(index, which, slot) != kFinderOk)
        return RILO_FINDER_FAIL;
    // At most length bytes: the NUL only when the name leaves room for it.
    size_t n = strnlen(slot, sizeof slot - 1) + 1;
    // Example: with "abcdef" n is 7; a length of 10 copies 7 bytes, and a length of 5 copies
    // "abcde".
    std::memcpy(name, slot, n < size_t(length) ? n : size_t(length));
    return RILO_FINDER_OK;
}

// ---- sets ------------------------------------------------------------------------

int RiloSetCameraInfo(void* hFinder, int index, const _RiloCamSettings* record,
                      unsigned long /*size*/, _RiloFinderResult* result, int noWait)
{
    // The size argument is ignored here; the record is passed on by itself.
    return RunSet(hFinder, index, record, result, noWait,
                  [&](CLANCamFinder* f) { return f->SetCameraSetting(index, record); });
}

int RiloSetWireless(void* hFinder, int index, const _RiloCamSettings* record, unsigned long size,
                    _RiloFinderResult* result, int noWait)
{
    return RunSet(hFinder, index, record, result, noWait,
                  [&](CLANCamFinder* f) { return f->SetCameraWireless(index, record, size); });
}

int RiloSetAdvNetwork(void* hFinder, int index, const _RiloCamSettings* record, unsigned long size,
                      _RiloFinderResult* result, int noWait)
{
    return RunSet(hFinder, index, record, result, noWait,
                  [&](CLANCamFinder* f) { return f->SetCameraAdvNetwork(index, record, size); });
}

int RiloSetCameraDatetime(void* hFinder, int index, const _RiloCamSettings* record,
                          unsigned long /*size*/, _RiloFinderResult* result, int noWait)
{
    return RunSet(hFinder, index, record, result, noWait,
                  [&](CLANCamFinder* f) { return f->SetCameraDatetime(index, record); });
}

int RiloSetSimpleWireless(void* hFinder, int index, const _RiloCamSettings* record,
                          unsigned long size, _RiloFinderResult* result, int noWait)
{
    return RunSet(hFinder, index, record, result, noWait, [&](CLANCamFinder* f) {
        return f->SetCameraSimpleWireless(index, record, size);
    });
}

// ---- commands --------------------------------------------------------------------

int RiloCommitSettings(void* hFinder, int index, _RiloFinderResult* result, int noWait)
{
    return RunCommand(hFinder, index, result, noWait,
                      [&](CLANDAPMgr& m) { return m.CommitSettings(index); });
}

int RiloInitWirelessSiteSurvey(void* hFinder, int index, _RiloFinderResult* result, int noWait)
{
    return RunCommand(hFinder, index, result, noWait,
                      [&](CLANDAPMgr& m) { return m.InitWirelessSiteSurvey(index); });
}

int RiloResetCamera(void* hFinder, int index, _RiloFinderResult* result, int noWait)
{
    return RunCommand(hFinder, index, result, noWait,
                      [&](CLANDAPMgr& m) { return m.ResetCamera(index); });
}

int RiloFactoryResetCamera(void* hFinder, int index, _RiloFinderResult* result, int noWait)
{
    return RunCommand(hFinder, index, result, noWait,
                      [&](CLANDAPMgr& m) { return m.FactoryResetCamera(index); });
}

// ---- remote access ---------------------------------------------------------------

int RiloGetTessel12Enabled(void* hFinder, int index, int* enabled)
{
    return WithFinder(hFinder, enabled != nullptr, [&](CLANCamFinder& f) {
        _TESSEL12Enable rec;
        // rec.Enabled is read only for the two results below, where the camera has answered.
        FinderResult rc = f.Mgr().GetTessel12Enabled(index, &rec);
        // The flag is handed on whenever the camera answered.
        if (rc == kFinderOk || rc == kFinderCamFailed)
            *enabled = rec.Enabled;
        // Remote-access reads map through their own family of public codes.
        return RiloPublicResult(FinderFamily::RemoteRead, rc);
    });
}

int RiloTessel12QueryProcState(void* hFinder, int index, int* state, int* second, int* third)
{
    bool given = state != nullptr && second != nullptr && third != nullptr;
    return WithFinder(hFinder, given, [&](CLANCamFinder& f) {
        _TESSEL12ProcStatus rec;
        FinderResult rc = f.Mgr().Tessel12QueryProcState(index, &rec);
        // The outputs are left as they were unless the camera answered.
        if (rc == kFinderOk || rc == kFinderCamFailed) {
            *state = static_cast<int>(rec.State);
            *second = static_cast<int>(rec.Value4);
            *third = static_cast<int>(rec.Value8);
        }
        return RiloPublicResult(FinderFamily::RemoteRead, rc);
    });
}

int RiloEnableTessel12(void* hFinder, int index, int enable, _RiloFinderResult* result, int noWait)
{
    // Unlike the other commands, there is no argument check: result and noWait go straight to
    // ProcessResult.
    CLANCamFinder* f = Finder(hFinder);
    if (!f)
        return RILO_FINDER_FAIL;
    _TESSEL12Enable rec;
    // Only the low 8 bits of enable are kept; for example, 256 becomes 0.
    rec.Enabled = static_cast<uint8_t>(enable);
    FinderResult rc = f->Mgr().EnableTessel12(index, &rec);
    f->ProcessResult(index, rc, result, noWait);
    // Enabling maps through its own family of public codes, not the Plain one.
    return RiloPublicResult(FinderFamily::Enable, rc);
}

int RiloQueryTessel12URL(void* hFinder, int index, char* url, short* length)
{
    if (!url || !length)
        return RILO_FINDER_NULL_ARG;
    CLANCamFinder* f = Finder(hFinder);
    if (!f)
        return RILO_FINDER_FAIL;
    _TESSEL12URL rec;
    // Any result other than kFinderOk fails here, including kFinderCamFailed, which the other
    // remote-access reads accept.
    if (f->Mgr().QueryTessel12URL(index, &rec) != kFinderOk)
        return RILO_FINDER_FAIL;
    // Bounded by WireSize, so a URL field with no NUL stops at the end of the field.
    size_t len = strnlen(rec.URL, _TESSEL12URL::WireSize);
    short needed = short(len + 1);
    // Example: a 20-character URL needs 21; a length of 20 gets RILO_FINDER_TOO_SMALL with *length
    // set to 21, and nothing is copied.
    if (*length < needed) {
        *length = needed;
        return RILO_FINDER_TOO_SMALL;
    }
    std::memcpy(url, rec.URL, len);
    // The copy is terminated here, because rec.URL may fill the whole field.
    url[len] = '\0';
    *length = needed;
    return RILO_FINDER_OK;
}

// ---- free address and DHCP probe -------------------------------------------------

int RiloGetFreeIP(void* hFinder, int index, char* text, short* length)
{
    return AddressResult(hFinder, index, text, length, [&](CLANCamFinder& f, unsigned intf) {
        // text and length go to GetFreeIP, which writes the address, or sets *length to 0 when
        // there is no suggestion and to the size it needs when text is too small.
        return f.GetFreeIP(intf, text, length);
    });
}

int RiloDHCPDiscover(void* hFinder, int index, char* text, short* length)
{
    return AddressResult(hFinder, index, text, length, [&](CLANCamFinder& f, unsigned intf) {
        // A placeholder: GetIntfDHCP only requires that this pointer is not null.
        int reserved = 0;
        return f.GetIntfDHCP(intf, &reserved, text, length);
    });
}

} // extern "C"
