/*
 * Runs the LANDAP search and turns the replies into camera objects. SearchCamByIntf picks the
 * interfaces from the address text, sends one GetDeviceInfo request out of each with the current
 * sequence number, and then reads replies until the time budget runs out. Each reply comes in
 * through the static FoundCamera callback and is checked against that sequence number, its length
 * and its header fields before a CLANDAPObj is built and added. The sequence number is advanced
 * only after the receive ends, so every reply in one search is compared against the number that
 * was sent. Set commands start from BeginSetCommand, which clears the camera's last command
 * result.
 */
#include "landap/CLANDAPMgr.h"

#include "net/CBCModule.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

CLANDAPObj* CLANDAPMgr::GetLANDAPObj(int i) const
{
    return dynamic_cast<CLANDAPObj*>(GetCameraObj(i));
}

// Clears the last command result before a new command, so a later read of it does not report an
// earlier command. Null when camera i is missing or is not a LANDAP camera.
CLANDAPObj* CLANDAPMgr::BeginSetCommand(int i)
{
    CLANDAPObj* cam = GetLANDAPObj(i);
    if (cam)
        cam->ClearCmdResult();
    return cam;
}

std::vector<unsigned> CLANDAPMgr::SearchIntfs(const char* intfAddr, int length) const
{
    // The text need not be terminated within length.
    std::string text(intfAddr, strnlen(intfAddr, size_t(length)));
    in_addr local{};
    if (inet_pton(AF_INET, text.c_str(), &local) != 1)
        return {};
    if (local.s_addr != 0) {
        const AdapterInfo* a = m_Adapters.GetAdapter(m_Adapters.FindAdapterIP(&local.s_addr));
        if (!a)
            return {};
        return {a->index};
    }
    std::vector<unsigned> all = m_Adapters.GetBroadcastIntfs();
    // A host with no such interface still sends, as its routes say.
    if (all.empty())
        all.push_back(0);
    return all;
}

FinderResult CLANDAPMgr::SearchCamByIntf(const char* intfAddr, int length, unsigned long budgetMs)
{
    if (!intfAddr || length < 1)
        return kFinderFail;
    std::vector<unsigned> intfs = SearchIntfs(intfAddr, length);
    if (intfs.empty())
        return kFinderFail;

    LandapHeader h;
    h.LandapSignature = LandapRequestSignature;
    // Replies must carry this same number; it is incremented only after the receive.
    h.LandapSeqNo = m_SeqNo;
    h.LandapCommand = LandapCmdGetDeviceInfo;
    std::memcpy(h.LandapTargetMAC, g_NULLMac, sizeof h.LandapTargetMAC);
    h.LandapTargetIP = 0;
    h.LandapStatus = 0;
    h.LandapFixedOne = 1;
    h.LandapBodyLen = 0;
    uint8_t request[LandapHeader::WireSize];
    h.Encode(request);

    // Bound to any address: a camera may answer by broadcast, and an
    // interface without an IPv4 address cannot be bound at all.
    CBCModule sock;
    if (sock.Create(nullptr, 0, 0) != 0)
        return kFinderFail;
    // Every camera answers at once; the replies wait here until read.
    sock.SetReceiveBuffer(kSearchReceiveBuffer);
    for (unsigned intf : intfs) {
        sock.SetInterface(intf);
        sock.Send(request, sizeof request, nullptr, LandapPort, 0, nullptr);
    }
    // Each datagram that arrives within budgetMs is passed to FoundCamera with this manager as its
    // context.
    int handled = sock.Receive(budgetMs, nullptr, 0, nullptr, &CLANDAPMgr::FoundCamera, this);
    sock.Destroy();
    // A late reply to this search arrives with the old number and is rejected by the next search.
    ++m_SeqNo;
    return handled > 0 ? kFinderOk : kFinderFail;
}

// FoundCamera is a static bridge for the socket callback: ctx is the manager passed to Receive. It
// returns 1 for every datagram, whether the datagram was accepted or not.
int CLANDAPMgr::FoundCamera(void* ctx, uint8_t* datagram, unsigned long length, sockaddr_in* sender,
                            uint32_t* /*boundAddr*/, unsigned arrivalIntf)
{
    static_cast<CLANDAPMgr*>(ctx)->DoFoundCamera(datagram, length, sender, arrivalIntf);
    return 1;
}

void CLANDAPMgr::DoFoundCamera(const uint8_t* datagram, unsigned long length,
                               const sockaddr_in* sender, unsigned arrivalIntf)
{
    // The sender's address is formatted only when a message is printed.
    auto from = [sender] { return sender ? inet_ltoa(sender->sin_addr.s_addr) : std::string(); };
    if (!datagram || length < LandapHeader::WireSize) {
        BCPrint("Unknown packet received from addr: %s\n", from().c_str());
        return;
    }
    LandapHeader h = LandapHeader::Decode(datagram);
    // The check above guarantees length is at least WireSize, so this subtraction cannot wrap.
    unsigned long bodyLen = length - LandapHeader::WireSize;
    // The body must have exactly the length the header states; both extra bytes and missing bytes
    // reject the reply.
    if (h.LandapBodyLen != bodyLen) {
        BCPrint("Immature packet received from addr: %s, expect body: %u, only: %u\n",
                from().c_str(), unsigned(h.LandapBodyLen), unsigned(bodyLen));
        return;
    }
    if (h.LandapSignature != LandapReplySignature || h.LandapCommand != LandapCmdGetDeviceInfo ||
        h.LandapFixedOne != 1 || h.LandapSeqNo != m_SeqNo || h.LandapStatus != 0) {
        BCPrint("Bad packet received from addr: %s, Error code: %u\n", from().c_str(),
                unsigned(h.LandapStatus));
        return;
    }
    MAC_ADDR mac;
    std::memcpy(mac.addr, h.LandapTargetMAC, sizeof mac.addr);
    // Heard on two interfaces, a camera stays with the first.
    if (FindCamByMAC(&mac))
        return;

    const uint8_t* body = datagram + LandapHeader::WireSize;
    // If AssignInitData refuses the body, unique_ptr frees the object on return; release hands
    // ownership to m_Cams, whose objects Reset deletes.
    auto cam = std::make_unique<CLANDAPObj>();
    // The address stored with the camera is the IPv4 address of the interface the reply came in
    // on, not the one that was asked for.
    uint32_t intfAddr = m_Adapters.GetIntfIPv4(arrivalIntf);
    if (cam->AssignInitData(body, h.LandapBodyLen, &mac, &intfAddr) != kFinderOk)
        return;
    cam->SetIntfIndex(arrivalIntf);
    m_Cams.push_back(cam.release());
    // The callback gets the same body bytes the object was built from; the cast only matches the
    // callback's non-const parameter.
    if (m_Notify)
        m_Notify(m_NotifyCtx, const_cast<uint8_t*>(body), h.LandapBodyLen);
}
