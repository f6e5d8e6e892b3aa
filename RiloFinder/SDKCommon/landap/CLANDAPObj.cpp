/*
 * Carries out the LANDAP exchanges of one camera. Requests are built in the camera's packet
 * buffer, sent over a new socket tied to the interface the camera answered on, and resent with
 * growing, jittered time-outs. Replies are accepted only when their sequence number, target MAC
 * and status match. Set commands run BuildAuthRequest or BuildRecordRequest, then RunSet
 * (Transact, CommitData, CheckSetReply); gets run RunGet and CheckGetReply. The reply overwrites
 * the request in the same buffer, so a command's build and its exchange must follow each other
 * with no other exchange in between.
 */
#include "landap/CLANDAPObj.h"

#include "ByteOrder.h"
#include "landap/LandapAuth.h"
#include "net/CBCModule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// With the first send, retry mode 1 of CommitData sends at most 8 times: the counter goes 7, 6 …
// 0, and the eighth miss takes it to -1.
constexpr int kCommitTries = 7;  // resends after the first send
// Each pass sends at most 4 times, and there are at most two passes; a foreign datagram also uses
// a try but sends nothing.
constexpr int kRefreshTries = 3; // resends per pass of a refresh

} // namespace

// Gives 0 to range-1, so Jitter(500) adds at most 499 ms.
unsigned long CLANDAPObj::Jitter(unsigned range)
{
    return static_cast<unsigned long>(static_cast<unsigned>(std::rand()) % range);
}

CLANDAPObj::CLANDAPObj() = default;

CLANDAPObj::~CLANDAPObj() = default;

// body must hold at least WireSize bytes. The raw copy and the decoded record come from the same
// bytes. DHCP is reduced to 0 or 1, and the camera address follows the reported IP, so later
// requests target that address.
void CLANDAPObj::StoreDeviceInfoBytes(const uint8_t* body)
{
    std::memcpy(m_DeviceInfoBytes, body, sizeof m_DeviceInfoBytes);
    _LANDAP_Device_Info info;
    info.Decode(body, _LANDAP_Device_Info::WireSize);
    m_DeviceInfo = info;
    const _LANDAP_Basic_Set& b = info.BasicSet;
    m_NetSetting.DHCP = b.DHCP != 0 ? 1 : 0;
    m_NetSetting.IPAddr = b.IPAddr;
    m_NetSetting.SubnetMask = b.SubnetMask;
    m_NetSetting.Gateway = b.Gateway;
    m_NetSetting.DNS1 = b.DNS1;
    m_NetSetting.DNS2 = b.DNS2;
    m_CamAddr = b.IPAddr;
}

// Passing the record through its wire encoding keeps the raw bytes and the decoded copy in
// agreement.
void CLANDAPObj::StoreCamInfo(const _LANDAP_Device_Info* info)
{
    if (!info)
        return;
    uint8_t bytes[_LANDAP_Device_Info::WireSize] = {};
    info->Encode(bytes, sizeof bytes);
    StoreDeviceInfoBytes(bytes);
}

FinderResult CLANDAPObj::AssignInitData(const uint8_t* body, unsigned long length,
                                        const MAC_ADDR* mac, const uint32_t* interfaceAddr)
{
    // The base class takes the data before the length is checked, so a wrong length still leaves
    // that part assigned.
    CLANCamObject::AssignInitData(body, length, mac, interfaceAddr);
    if (length != _LANDAP_Device_Info::WireSize)
        return kFinderFail;
    // A null body with the right length returns kFinderOk and stores nothing.
    if (body)
        StoreDeviceInfoBytes(body);
    return kFinderOk;
}

void CLANDAPObj::SetAuthentication(const char* user, const char* password)
{
    CLANCamObject::SetAuthentication(user, password);
    // The encoded texts go into 1024-byte buffers, and MakeAuthField writes them into each
    // request.
    LandapEncodeAuthText(user, m_UserText, sizeof m_UserText);
    LandapEncodeAuthText(password, m_PasswordText, sizeof m_PasswordText);
}

FinderResult CLANDAPObj::UpdateNetworkSetting(uint16_t seq)
{
    return UpdateCameraInfo(seq);
}

FinderResult CLANDAPObj::UpdateCameraInfo(uint16_t seq)
{
    // The request is the header alone, and the reply is read straight into the packet buffer.
    LandapHeader h = RequestHeader(LandapCmdGetDeviceInfo, seq);
    uint8_t request[LandapHeader::WireSize];
    h.Encode(request);

    CBCModule sock;
    if (!OpenExchangeSocket(sock))
        return kFinderFail;

    uint8_t* reply = m_Packet->bytes;
    // For example, a first jitter of 120 gives a wait of LandapBaseTimeout+120; an empty receive
    // then adds 200+Jitter(300), for example 350, giving +470.
    unsigned long timeout = LandapBaseTimeout + Jitter(500);
    int tries = kRefreshTries;
    bool secondPass = false;
    bool send = true;
    int n = 0;
    for (;;) {
        if (send)
            sock.Send(request, sizeof request, nullptr, LandapPort, 0, nullptr);
        n = sock.Receive(timeout, reply, kDeviceInfoReplySize, nullptr, nullptr, nullptr);
        if (n > 0) {
            // The MAC compare needs the reply to reach past the target-MAC field.
            if (size_t(n) >= LandapHeader::OffTargetMAC + sizeof m_MAC.addr &&
                std::memcmp(reply + LandapHeader::OffTargetMAC, m_MAC.addr, sizeof m_MAC.addr) == 0)
                break;
            // Another camera's datagram: listen again without a resend, but
            // it costs a try, so a steady foreign sender cannot hold us here.
            if (tries > 0) {
                --tries;
                send = false;
                continue;
            }
        } else if (tries > 0) {
            --tries;
            BCPrint("Retry %d time\n", kRefreshTries - tries);
            timeout += 200 + Jitter(300);
            send = true;
            continue;
        }
        if (secondPass) {
            sock.Destroy();
            return kFinderFail;
        }
        // Some cameras answer only a request without the marker.
        secondPass = true;
        // Only the marker is removed; the command, sequence number and target stay the same.
        h.LandapStatus = 0;
        h.Encode(request);
        timeout = LandapBaseTimeout + Jitter(500);
        tries = kRefreshTries;
        send = true;
    }
    sock.Destroy();

    // A short reply would leave bytes of an older exchange in the body.
    if (unsigned(n) < kDeviceInfoReplySize)
        return kFinderFail;
    // The body is stored only when its length, sequence number, MAC and status 0 all match.
    LandapHeader r = LandapHeader::Decode(reply);
    MAC_ADDR from;
    std::memcpy(from.addr, r.LandapTargetMAC, sizeof from.addr);
    if (r.LandapBodyLen != _LANDAP_Device_Info::WireSize || r.LandapSeqNo != seq ||
        !IsMACMatch(&from) || r.LandapStatus != 0)
        return kFinderFail;
    StoreDeviceInfoBytes(reply + LandapHeader::WireSize);
    // The network setting now matches what the camera reports, so the changed flag is cleared.
    m_bNetChanged = 0;
    StampUpdate();
    return kFinderOk;
}

bool CLANDAPObj::OpenExchangeSocket(CBCModule& sock) const
{
    if (sock.Create(nullptr, 0, 0) != 0)
        return false;
    sock.SetInterface(m_IntfIndex);
    return true;
}

int CLANDAPObj::CommitData(_LANDAPPacket* request, uint8_t* dst, unsigned replyLen,
                           unsigned long baseMs, int retry, uint16_t port)
{
    if (!request || !dst || replyLen == 0)
        return 0;
    // Both lengths are capped at the packet size, so a large body length in the header cannot make
    // the send read past the buffer.
    if (replyLen > kLandapPacketSize)
        replyLen = unsigned(kLandapPacketSize);
    size_t requestLen = LandapHeader::WireSize + request->Header().LandapBodyLen;
    if (requestLen > kLandapPacketSize)
        requestLen = kLandapPacketSize;

    CBCModule sock;
    if (!OpenExchangeSocket(sock))
        return 0;
    // Zero-filled, so bytes beyond a short reply come out as zeros in dst.
    std::vector<uint8_t> received(replyLen, 0);
    unsigned long timeout = baseMs + Jitter(500);
    int tries = kCommitTries;
    int n = 0;
    for (;;) {
        sock.Send(request->bytes, requestLen, nullptr, port, 0, nullptr);
        n = sock.Receive(timeout, received.data(), replyLen, nullptr, nullptr, nullptr);
        BCPrint("Commit Data result:  %d bytes!\n", n);
        // A full-length reply ends the loop; any retry value other than 1 means one send only.
        if (n == int(replyLen) || retry != 1)
            break;
        // Whatever the last receive left in the status field.
        if (replyLen >= LandapHeader::OffStatus + 2 &&
            GetLE16(received.data() + LandapHeader::OffStatus) == 4)
            break;
        // After the eighth send the counter drops below zero.
        if (--tries < 0)
            break;
        BCPrint("Get iRet=%d != nRcvSize=%d, so Retry : last iRetry=%d\n", n, int(replyLen), tries);
        timeout += 200 + Jitter(300);
    }
    sock.Destroy();
    // Any nonzero count, negative included, copies all replyLen bytes.
    if (n != 0)
        std::memcpy(dst, received.data(), replyLen);
    return n;
}

void CLANDAPObj::MakeAuthField(uint8_t* body, uint16_t* bodyLen)
{
    if (!body || !bodyLen)
        return;
    LandapWriteAuthBlock(body, m_UserText, m_PasswordText);
    *bodyLen = uint16_t(kLandapAuthBlockSize);
}

FinderResult CLANDAPObj::ProcessResponse(const _LANDAPPacket* reply)
{
    if (!reply)
        return kFinderBadRecord;
    return LandapDecodeSetResult(reply->bytes, &m_CmdResult);
}

// The status field carries LandapRequestMarker, and the target IP is the address from the last
// device information.
LandapHeader CLANDAPObj::RequestHeader(uint16_t command, uint16_t seq) const
{
    LandapHeader h;
    h.LandapSignature = LandapRequestSignature;
    h.LandapSeqNo = seq;
    h.LandapCommand = command;
    std::memcpy(h.LandapTargetMAC, m_MAC.addr, sizeof h.LandapTargetMAC);
    h.LandapTargetIP = m_CamAddr;
    h.LandapStatus = LandapRequestMarker;
    h.LandapFixedOne = 1;
    h.LandapBodyLen = 0;
    return h;
}

void CLANDAPObj::FillRequestHeader(uint16_t command, uint16_t seq)
{
    m_Packet->SetHeader(RequestHeader(command, seq));
}

void CLANDAPObj::BuildAuthRequest(uint16_t command, uint16_t seq)
{
    FillRequestHeader(command, seq);
    uint16_t bodyLen = 0;
    MakeAuthField(m_Packet->Body(), &bodyLen);
    // The body length is written after the header, replacing the 0 that RequestHeader set.
    PutLE16(m_Packet->bytes + LandapHeader::OffBodyLen, bodyLen);
}

void CLANDAPObj::BuildRecordRequest(uint16_t command, uint16_t seq, const uint8_t* record,
                                    size_t recordSize)
{
    // Clipping the record keeps the authentication block plus the record within kLandapMaxBody.
    if (recordSize > kLandapMaxBody - kLandapAuthBlockSize)
        recordSize = kLandapMaxBody - kLandapAuthBlockSize;
    FillRequestHeader(command, seq);
    size_t bodyLen = kLandapAuthBlockSize + recordSize;
    // The body is zeroed first, so a short record leaves zeros, and the length already counts the
    // block and the record.
    std::memset(m_Packet->Body(), 0, bodyLen);
    PutLE16(m_Packet->bytes + LandapHeader::OffBodyLen, uint16_t(bodyLen));
    if (record && recordSize)
        std::memcpy(m_Packet->Body() + kLandapAuthBlockSize, record, recordSize);
    uint16_t unused = 0;
    // The block is written last at body offset 0, in front of the record; its length output is
    // ignored because the length is already set.
    MakeAuthField(m_Packet->Body(), &unused);
}

void CLANDAPObj::WarnIfNoAuthentication(bool eitherMissing) const
{
    // An empty text is one whose first character is NUL.
    bool noUser = m_UserText[0] == 0;
    bool noPassword = m_PasswordText[0] == 0;
    if (eitherMissing ? (noUser || noPassword) : (noUser && noPassword))
        BCPrint("Authentication information does not exist!\n");
}

FinderResult CLANDAPObj::CheckGetReply(int received, uint16_t seq) const
{
    // A get reply must hold at least a full header. Unlike a set, its status must be 0.
    if (received < 1 || size_t(received) < LandapHeader::WireSize)
        return kFinderFail;
    LandapHeader r = m_Packet->Header();
    MAC_ADDR from;
    std::memcpy(from.addr, r.LandapTargetMAC, sizeof from.addr);
    if (r.LandapStatus != 0 || r.LandapSeqNo != seq || !IsMACMatch(&from))
        return kFinderFail;
    return kFinderOk;
}

FinderResult CLANDAPObj::CheckSetReply(int received, uint16_t seq)
{
    if (received <= 0 || size_t(received) < LandapHeader::WireSize)
        return kFinderFail;
    LandapHeader r = m_Packet->Header();
    MAC_ADDR from;
    std::memcpy(from.addr, r.LandapTargetMAC, sizeof from.addr);
    // The status is not checked here; LandapDecodeSetResult reads it and fills m_CmdResult.
    if (r.LandapSeqNo != seq || !IsMACMatch(&from))
        return kFinderFail;
    return LandapDecodeSetResult(m_Packet->bytes, &m_CmdResult);
}

int CLANDAPObj::Transact(unsigned replyLen, unsigned long baseMs, uint16_t port)
{
    // Request and destination are the same buffer. CommitData copies the reply in only after its
    // last send.
    return CommitData(m_Packet.get(), m_Packet->bytes, replyLen, baseMs, 1, port);
}

FinderResult CLANDAPObj::RunSet(uint16_t seq, unsigned long baseMs, uint16_t port)
{
    // The expected reply is a header plus one set result.
    int n = Transact(kSetReplySize, baseMs, port);
    return CheckSetReply(n, seq);
}

FinderResult CLANDAPObj::AuthSet(uint16_t command, uint16_t seq)
{
    WarnIfNoAuthentication(false);
    BuildAuthRequest(command, seq);
    return RunSet(seq);
}

FinderResult CLANDAPObj::RunGet(unsigned bodySize, int bodyLen, uint16_t seq, unsigned long baseMs,
                                uint16_t port)
{
    // For example, a 40-byte record asks for a header plus 40 bytes. A shorter reply is resent
    // for, then still passes if the header checks pass, with zeros in the tail.
    int n = Transact(unsigned(LandapHeader::WireSize) + bodySize, baseMs, port);
    if (CheckGetReply(n, seq) != kFinderOk)
        return kFinderFail;
    // A negative bodyLen skips the length check.
    if (bodyLen >= 0 && m_Packet->Header().LandapBodyLen != unsigned(bodyLen))
        return kFinderFail;
    return kFinderOk;
}
