// Offline checks of the LANDAP codecs, the authentication block, the
// set-result decoding and the discovery reply handling.
#include "Common.h"
#include "DiagCapture.h"
#include "landap/CLANDAPMgr.h"
#include "landap/CLANDAPObj.h"
#include "landap/LandapAuth.h"
#include "landap/LandapHeader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Addr(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// The first octet 0x02 sets the locally administered bit. Test MACs differ only in the last byte,
// which is how the tests tell cameras apart.
MAC_ADDR Mac(uint8_t last)
{
    return MAC_ADDR{{0x02, 0x00, 0x5e, 0x00, 0x02, last}};
}

// Builds an encoded device-info body of _LANDAP_Device_Info::WireSize bytes. The camera at this
// address is what AssignInitData and the discovery code read back.
std::vector<uint8_t> DeviceInfoBody(uint8_t macLast, const char* ip, const char* model)
{
    _LANDAP_Device_Info d;
    std::snprintf(d.ModelName, sizeof d.ModelName, "%s", model);
    MAC_ADDR m = Mac(macLast);
    std::memcpy(d.MAC, m.addr, 6);
    d.BasicSet.IPAddr = Addr(ip);
    d.BasicSet.SubnetMask = Addr("255.255.255.0");
    d.BasicSet.Gateway = Addr("192.0.2.254");
    d.BasicSet.DNS1 = Addr("192.0.2.53");
    d.BasicSet.DNS2 = Addr("192.0.2.54");
    // GetCameraNetwork is expected to report this as 1, which shows that it normalises the flag
    // rather than copying it.
    d.BasicSet.DHCP = 7; // any non-zero value means DHCP
    d.BasicSet.WebPort = 8080;
    std::vector<uint8_t> body(_LANDAP_Device_Info::WireSize);
    d.Encode(body.data(), body.size());
    return body;
}

// Builds a discovery reply: the encoded header followed by the body, with the command fixed to
// LandapCmdGetDeviceInfo. The status defaults to 0, the value the decoders treat as success.
std::vector<uint8_t> Reply(uint16_t seq, const MAC_ADDR& mac, const std::vector<uint8_t>& body,
                           uint16_t status = 0)
{
    LandapHeader h;
    h.LandapSignature = LandapReplySignature;
    h.LandapSeqNo = seq;
    h.LandapCommand = LandapCmdGetDeviceInfo;
    std::memcpy(h.LandapTargetMAC, mac.addr, 6);
    h.LandapStatus = status;
    h.LandapFixedOne = 1;
    h.LandapBodyLen = uint16_t(body.size());
    // LandapBodyLen matches the appended body. Tests that want a mismatch resize the result
    // afterwards.
    std::vector<uint8_t> d(LandapHeader::WireSize);
    h.Encode(d.data());
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

struct Notified {
    std::vector<std::vector<uint8_t>> bodies;
};

// Notification callback. ctx must point to a Notified, and each call keeps a copy of the len body
// bytes so the order of notifications can be checked.
unsigned long Notify(void* ctx, void* body, unsigned long len)
{
    auto* n = static_cast<Notified*>(ctx);
    auto* p = static_cast<uint8_t*>(body);
    n->bodies.emplace_back(p, p + len);
    return 0;
}

// The manager with its notification set, fed datagrams by hand.
class TestMgr : public CLANDAPMgr {
public:
    // Sets the manager's protected callback fields directly, so discovery notifications reach the
    // test without any network setup.
    void SetNotify(LANCamNotify n, void* ctx)
    {
        m_Notify = n;
        m_NotifyCtx = ctx;
    }
    // intf: the system index of the interface the datagram arrived on.
    std::string Feed(const std::vector<uint8_t>& d, const char* from = "192.0.2.9",
                     unsigned intf = 0)
    {
        // Only the family and address are set, and the port stays 0. Diagnostic output is captured
        // around DoFoundCamera and returned, so tests compare the exact messages.
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = Addr(from);
        testsupport::CaptureDiagOut();
        DoFoundCamera(d.data(), d.size(), &s, intf);
        return testsupport::TakeDiagOut();
    }
};

// A valid camera object for exchanges built offline.
std::unique_ptr<CLANDAPObj> MakeCam(uint8_t macLast)
{
    auto cam = std::make_unique<CLANDAPObj>();
    auto body = DeviceInfoBody(macLast, "192.0.2.2", "RC-100");
    MAC_ADDR m = Mac(macLast);
    uint32_t intf = 0;
    // AssignInitData is given interface 0. A failure is reported, but the object is still
    // returned.
    EXPECT_EQ(kFinderOk, cam->AssignInitData(body.data(), body.size(), &m, &intf));
    return cam;
}

} // namespace

// The expected bytes show the wire layout: the signature, then the sequence number, command, fixed
// one and body length low byte first (0x1234 as 34 12, 0x0105 as 05 01, 0x0180 as 80 01). The MAC
// is copied as is and the target address sits at offsets 12 to 15 in network order. The whole
// header is 22 bytes.
TEST(LandapCodec, HeaderRoundTripAtOffsets)
{
    LandapHeader h;
    h.LandapSignature = LandapRequestSignature;
    h.LandapSeqNo = 0x1234;
    h.LandapCommand = LandapCmdQueryTessel12URL;
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(h.LandapTargetMAC, mac, 6);
    h.LandapTargetIP = Addr("192.0.2.2");
    h.LandapStatus = LandapRequestMarker;
    h.LandapFixedOne = 1;
    h.LandapBodyLen = 0x0180;
    uint8_t b[22];
    h.Encode(b);
    const uint8_t want[22] = {0xFD, 0xFD, 0x34, 0x12, 0x05, 0x01, 1,    2, 3, 4,    5,
                              6,    192,  0,    2,    2,    0x77, 0x77, 1, 0, 0x80, 0x01};
    EXPECT_EQ(0, std::memcmp(b, want, 22));
    LandapHeader d = LandapHeader::Decode(b);
    EXPECT_EQ(0x1234, d.LandapSeqNo);
    EXPECT_EQ(0x105, d.LandapCommand);
    EXPECT_EQ(Addr("192.0.2.2"), d.LandapTargetIP);
    EXPECT_EQ(0x180, d.LandapBodyLen);
}

TEST(LandapAuthBlock, HalvesAreCutAndPaddedAt64Characters)
{
    auto cam = MakeCam(1);
    std::string user48(48, 'u');
    std::string user49 = user48 + "X";
    std::string pw(1000, 'p'); // far beyond any fixed buffer

    // 128 bytes: two 64-character halves, the user name first, then the password.
    uint8_t block[128];
    uint16_t len = 0;
    cam->SetAuthentication(user48.c_str(), pw.c_str());
    cam->MakeAuthField(block, &len);
    EXPECT_EQ(128, len);
    unsigned char want48[80] = {};
    Base64_Encode(reinterpret_cast<const unsigned char*>(user48.data()), 48, want48);
    // 48 bytes encode to exactly 48 / 3 * 4 = 64 Base64 characters. That is why 48 is the longest
    // input that fills a half without needing a terminator.
    ASSERT_EQ(64u, std::strlen(reinterpret_cast<char*>(want48)));
    EXPECT_EQ(0, std::memcmp(block, want48, 64)) << "64 characters, no terminator";
    unsigned char wantPw[80] = {};
    // Only the first 48 password bytes are expected in the block. The 1000-character password is
    // cut the same way as the user name.
    Base64_Encode(reinterpret_cast<const unsigned char*>(pw.data()), 48, wantPw);
    EXPECT_EQ(0, std::memcmp(block + 64, wantPw, 64));
    EXPECT_EQ(127u, std::strlen(cam->GetPassword())) << "plain copy keeps 127 characters";

    // 49 characters: the same first 64 characters, the rest cut.
    uint8_t block49[128];
    cam->SetAuthentication(user49.c_str(), "");
    cam->MakeAuthField(block49, &len);
    // 49 characters would encode to 68 characters. The identical first 64 bytes show the input is
    // cut to 48 before encoding.
    EXPECT_EQ(0, std::memcmp(block49, want48, 64));
    for (int i = 64; i < 128; ++i)
        EXPECT_EQ(0, block49[i]) << "empty password gives zeros";

    // Short values are terminated and padded; absent ones give zeros.
    cam->SetAuthentication("admin", nullptr);
    // The 0xAA fill proves that MakeAuthField writes the zero padding itself instead of leaving
    // the earlier bytes.
    std::memset(block, 0xAA, sizeof block);
    cam->MakeAuthField(block, &len);
    // "admin" encodes to 8 characters, followed by a terminator at offset 8, so every later byte
    // must be zero.
    EXPECT_EQ(std::string("YWRtaW4="), std::string(reinterpret_cast<char*>(block)));
    for (int i = 8; i < 128; ++i)
        EXPECT_EQ(0, block[i]);
    EXPECT_STREQ("", cam->GetPassword());

    // Null pointers do nothing.
    cam->MakeAuthField(nullptr, &len);
    cam->MakeAuthField(block, nullptr);
}

TEST(LandapAuthBlock, RequestsCarryRecordAfterBlockAndWarnWithoutCredentials)
{
    auto cam = MakeCam(1);
    testsupport::CaptureDiagOut();
    // With no credentials set, the warning appears even for the false argument.
    cam->WarnIfNoAuthentication(false);
    EXPECT_EQ("Authentication information does not exist!\n", testsupport::TakeDiagOut());

    // The body is the 128-byte authentication block alone. The target address comes from the
    // device info given to AssignInitData.
    cam->BuildAuthRequest(LandapCmdCommitSettings, 77);
    LandapHeader h = cam->Packet().Header();
    EXPECT_EQ(128, h.LandapBodyLen);
    EXPECT_EQ(LandapRequestMarker, h.LandapStatus);
    EXPECT_EQ(Addr("192.0.2.2"), h.LandapTargetIP);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(0, cam->Packet().Body()[i]) << "empty credentials still give a zero block";

    cam->SetAuthentication("admin", "");
    testsupport::CaptureDiagOut();
    // With user "admin" and an empty password, exactly one warning appears across these two calls.
    cam->WarnIfNoAuthentication(false);
    cam->WarnIfNoAuthentication(true);
    EXPECT_EQ("Authentication information does not exist!\n", testsupport::TakeDiagOut());

    const uint8_t rec[5] = {9, 8, 7, 6, 5};
    // The record follows the block, so 128 + 5 = 133. The 9-byte compare includes the terminator
    // after "YWRtaW4=".
    cam->BuildRecordRequest(LandapCmdSetCameraSetting, 78, rec, sizeof rec);
    EXPECT_EQ(133, cam->Packet().Header().LandapBodyLen);
    EXPECT_EQ(0, std::memcmp(cam->Packet().Body(), "YWRtaW4=", 9));
    EXPECT_EQ(0, std::memcmp(cam->Packet().Body() + 128, rec, 5));
}

TEST(LandapSetReply, DecodingOfResultsAndFailures)
{
    auto cam = MakeCam(3);
    MAC_ADDR mac = Mac(3);
    // Writes a reply padded with zeros to kSetReplySize into the camera's own packet buffer. It
    // returns header size plus body size, the count that would have been received.
    auto setReply = [&](uint16_t seq, const MAC_ADDR& m, uint16_t status,
                        std::vector<uint8_t> body) {
        auto d = Reply(seq, m, body, status);
        d.resize(CLANDAPObj::kSetReplySize, 0);
        std::memcpy(cam->Packet().bytes, d.data(), d.size());
        return int(LandapHeader::WireSize + body.size());
    };
    std::vector<uint8_t> result16(16, 0);
    // Result layout: the code at offset 0, the value at offset 4 and the wait at offset 8, low
    // byte first. B8 0B is 0x0BB8 = 3000 ms.
    result16[4] = 5; // value 5
    result16[8] = 0xB8;
    result16[9] = 0x0B; // wait 3000 ms

    int n = setReply(10, mac, 0, result16);
    EXPECT_EQ(kFinderOk, cam->CheckSetReply(n, 10));
    EXPECT_EQ(0u, cam->GetCmdResult().code);
    EXPECT_EQ(5u, cam->GetCmdResult().value);
    EXPECT_EQ(3000u, cam->GetCmdResult().waitMs);

    n = setReply(11, mac, 0, {7, 0, 0, 0});
    // A non-zero result code turns a status-0 reply into kFinderCamFailed, and the code is kept in
    // the result.
    EXPECT_EQ(kFinderCamFailed, cam->CheckSetReply(n, 11));
    EXPECT_EQ(7u, cam->GetCmdResult().code);
    EXPECT_EQ(0u, cam->GetCmdResult().waitMs);

    // Clearing first lets the next check prove that the refusal left value untouched.
    cam->ClearCmdResult();
    n = setReply(12, mac, 2, result16);
    EXPECT_EQ(kFinderCamRefused, cam->CheckSetReply(n, 12));
    EXPECT_EQ(0u, cam->GetCmdResult().value) << "a refusal leaves the result alone";
    n = setReply(13, mac, 4, result16);
    EXPECT_EQ(kFinderCamFailed, cam->CheckSetReply(n, 13));

    n = setReply(14, mac, 0, result16);
    // A reply is accepted only for the sequence number it was asked with, only if at least a
    // header arrived, and only from this camera's MAC.
    EXPECT_EQ(kFinderFail, cam->CheckSetReply(n, 15)) << "older request";
    EXPECT_EQ(kFinderFail, cam->CheckSetReply(0, 14)) << "nothing arrived";
    EXPECT_EQ(kFinderFail, cam->CheckSetReply(10, 14)) << "shorter than a header";
    n = setReply(16, Mac(9), 0, result16);
    EXPECT_EQ(kFinderFail, cam->CheckSetReply(n, 16)) << "another camera";
    EXPECT_EQ(kFinderFail, cam->CheckGetReply(n, 16));

    EXPECT_EQ(kFinderBadRecord, cam->ProcessResponse(nullptr));
    setReply(17, mac, 0, result16);
    EXPECT_EQ(kFinderOk, cam->ProcessResponse(&cam->Packet()));

    // A camera object not yet filled matches no reply.
    CLANDAPObj blank;
    std::memcpy(blank.Packet().bytes, cam->Packet().bytes, CLANDAPObj::kSetReplySize);
    // blank never had AssignInitData, so it has no MAC, and even byte-identical reply data is
    // rejected.
    EXPECT_EQ(kFinderFail, blank.CheckGetReply(int(CLANDAPObj::kSetReplySize), 17));
}

TEST(LandapDiscoveryReplies, MalformedStaleAndForeignRepliesAreDropped)
{
    TestMgr mgr;
    Notified notified;
    mgr.SetNotify(Notify, &notified);
    uint16_t seq = mgr.GetSeqNo();

    // 21 bytes is one short of a header, so the datagram cannot be decoded at all.
    EXPECT_EQ("Unknown packet received from addr: 192.0.2.9\n",
              mgr.Feed(std::vector<uint8_t>(21, 0x30)));
    auto immature = Reply(seq, Mac(1), std::vector<uint8_t>(30, 0));
    // The header promises 30 body bytes, but 40 − 22 leaves only 18, as the message reports.
    immature.resize(40);
    EXPECT_EQ("Immature packet received from addr: 192.0.2.9, expect body: 30, only: 18\n",
              mgr.Feed(immature));
    EXPECT_EQ("Bad packet received from addr: 192.0.2.9, Error code: 0\n",
              mgr.Feed(Reply(uint16_t(seq - 1), Mac(1), DeviceInfoBody(1, "192.0.2.2", "A"))));
    EXPECT_EQ("Bad packet received from addr: 198.51.100.7, Error code: 3\n",
              mgr.Feed(Reply(seq, Mac(1), DeviceInfoBody(1, "192.0.2.2", "A"), 3), "198.51.100.7"));
    auto wrongCmd = Reply(seq, Mac(1), {});
    // Offset 4 is the command's low byte, so the header now names a different command.
    wrongCmd[4] = 0xA2;
    EXPECT_EQ("Bad packet received from addr: 192.0.2.9, Error code: 0\n", mgr.Feed(wrongCmd));
    EXPECT_EQ("", mgr.Feed(Reply(seq, Mac(1), std::vector<uint8_t>(311, 0))))
        << "a body that is not 312 bytes goes without a message";
    EXPECT_EQ(0, mgr.GetCameraNum());
    EXPECT_TRUE(notified.bodies.empty());
}

TEST(LandapDiscoveryReplies, FirstReplyPerMACWinsInArrivalOrder)
{
    TestMgr mgr;
    Notified notified;
    mgr.SetNotify(Notify, &notified);
    uint16_t seq = mgr.GetSeqNo();
    // Each body's encoded IP is repeated as the source address passed to Feed.
    auto b1 = DeviceInfoBody(1, "192.0.2.2", "first");
    auto b2 = DeviceInfoBody(2, "198.51.100.7", "second");
    // Arriving on interfaces 7 and 8; the second camera heard again on 9.
    mgr.Feed(Reply(seq, Mac(2), b2), "198.51.100.7", 7);
    mgr.Feed(Reply(seq, Mac(1), b1), "192.0.2.2", 8);
    // Same MAC as the first reply. The test expects this reply to change nothing: neither the
    // model, the address nor the interface, and it sends no notification.
    mgr.Feed(Reply(seq, Mac(2), DeviceInfoBody(2, "192.0.2.99", "again")), "192.0.2.99", 9);

    ASSERT_EQ(2, mgr.GetCameraNum());
    ASSERT_EQ(2u, notified.bodies.size());
    // Notifications, like list indexes, follow arrival order, not MAC order.
    EXPECT_EQ(b2, notified.bodies[0]);
    EXPECT_EQ(b1, notified.bodies[1]);

    MAC_ADDR m{};
    ASSERT_EQ(kFinderOk, mgr.GetCameraMAC(0, &m));
    EXPECT_EQ(0, std::memcmp(m.addr, Mac(2).addr, 6));
    MAC_ADDR m1 = Mac(1);
    EXPECT_EQ(1, mgr.FindCamIdxByMAC(&m1));
    CLANDAPObj* cam = mgr.GetLANDAPObj(0);
    ASSERT_NE(nullptr, cam);
    EXPECT_STREQ("second", cam->GetDeviceInfo().ModelName);
    EXPECT_EQ(Addr("198.51.100.7"), cam->GetCamAddr());
    EXPECT_EQ(0, std::memcmp(cam->GetDeviceInfoBytes(), b2.data(), b2.size()));

    _NetworkSetting ns;
    ASSERT_EQ(kFinderOk, mgr.GetCameraNetwork(0, &ns));
    EXPECT_EQ(1u, ns.DHCP);
    EXPECT_EQ(Addr("198.51.100.7"), ns.IPAddr);
    EXPECT_EQ(Addr("255.255.255.0"), ns.SubnetMask);
    EXPECT_EQ(Addr("192.0.2.254"), ns.Gateway);
    EXPECT_EQ(Addr("192.0.2.53"), ns.DNS1);
    EXPECT_EQ(Addr("192.0.2.54"), ns.DNS2);
    // Each keeps the interface of its first reply; none of these is in the
    // (unread) interface list, so none has an interface address.
    unsigned index = 0;
    EXPECT_EQ(kFinderOk, mgr.GetCamObjIntfIndex(0, &index));
    EXPECT_EQ(7u, index);
    EXPECT_EQ(kFinderOk, mgr.GetCamObjIntfIndex(1, &index));
    EXPECT_EQ(8u, index);
    // Starting at 1 proves that GetCamObjIntf writes the 0 instead of leaving the value.
    uint32_t intf = 1;
    EXPECT_EQ(kFinderOk, mgr.GetCamObjIntf(0, &intf));
    EXPECT_EQ(0u, intf);

    // Reset empties the list, so lookups by MAC find nothing afterwards.
    mgr.Reset();
    EXPECT_EQ(0, mgr.GetCameraNum());
    EXPECT_EQ(nullptr, mgr.FindCamByMAC(&m1));
}

TEST(LandapCameraList, IndexesOutsideTheListNameNoCamera)
{
    TestMgr mgr;
    mgr.Feed(Reply(mgr.GetSeqNo(), Mac(1), DeviceInfoBody(1, "192.0.2.2", "A")));
    ASSERT_EQ(1, mgr.GetCameraNum());
    uint16_t seq = mgr.GetSeqNo();
    _NetworkSetting ns;
    _CmdResult r;
    MAC_ADDR m;
    uint32_t intf;
    unsigned index;
    // -1 is below the list, 1 is one past its single entry, and 1000 is far beyond it. Each call
    // must refuse these indexes without touching a camera.
    for (int i : {-1, 1, 1000}) {
        EXPECT_EQ(nullptr, mgr.GetCameraObj(i));
        EXPECT_EQ(kFinderFail, mgr.GetCameraMAC(i, &m));
        EXPECT_EQ(kFinderFail, mgr.GetCamObjIntf(i, &intf));
        EXPECT_EQ(kFinderFail, mgr.GetCamObjIntfIndex(i, &index));
        EXPECT_EQ(kFinderFail, mgr.GetLastCmdResult(i, &r));
        EXPECT_EQ(kFinderFail, mgr.SetAuthentication(i, "a", "b"));
        EXPECT_EQ(kFinderFail, mgr.VerifyAuthorization(i));
        EXPECT_EQ(kFinderFail, mgr.UpdateCameraNetwork(i));
        EXPECT_EQ(kFinderFail, mgr.GetCameraNetwork(i, &ns));
        EXPECT_EQ(kFinderFail, mgr.ChangeAdminPassword(i, "a", "b"));
        EXPECT_EQ(kFinderFail, mgr.SetCameraNetwork(i, &ns));
    }
    // None of the refused requests above advanced the sequence counter.
    EXPECT_EQ(seq, mgr.GetSeqNo()) << "no number is spent on a missing camera";
    // A valid index still fails when an output or password pointer is null.
    EXPECT_EQ(kFinderFail, mgr.GetCameraNetwork(0, nullptr));
    EXPECT_EQ(kFinderFail, mgr.ChangeAdminPassword(0, "a", nullptr));
    EXPECT_EQ(kFinderOk, mgr.SetAuthentication(0, "admin", "pw"));
    EXPECT_STREQ("admin", mgr.GetCameraObj(0)->GetUserName());
    EXPECT_EQ(kFinderOk, mgr.GetLastCmdResult(0, &r));
    EXPECT_EQ(kFinderFail, mgr.SearchCamByIntf(nullptr, 8, 0));
    EXPECT_EQ(kFinderFail, mgr.SearchCamByIntf("0.0.0.0", 0, 0));
}
