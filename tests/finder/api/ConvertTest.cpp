// The public records against the cameras' records, offline: every record
// both ways, and the checks of the finder handle that come before any
// traffic (a camera is put into the list from a made-up discovery reply).
#include "api/CLANCamFinder.h"
#include "api/RiloRecordConvert.h"
#include "DiagCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Parses dotted text into the in_addr value as inet_pton stores it, in network byte order, so
// results compare directly with the converters' address fields; a text that fails to parse flags
// the test and yields 0 from the zeroed struct.
uint32_t Addr(const char* text)
{
    in_addr a{};
    EXPECT_EQ(1, inet_pton(AF_INET, text, &a)) << text;
    return a.s_addr;
}

// Sets the process time zone for one test and puts the old one back.
class ScopedTZ {
public:
    // Remembers whether TZ was set, and its text, before overwriting it; tzset makes the C
    // library's local-time conversions use the new zone at once.
    explicit ScopedTZ(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // A TZ that was unset is unset again rather than set to an empty string, since the two can
    // select different zones; tzset makes the restored zone take effect.
    ~ScopedTZ()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Fills every field the converters read with distinct values, so a field copied into the wrong
// place shows up; LocalTime is fourteen digits, year to second, the length the later tests show
// the converter needs.
_LANDAP_Device_Info SampleDevice()
{
    _LANDAP_Device_Info d;
    std::strcpy(d.BrandName, "Rilo");
    std::strcpy(d.ProdName, "Emulated network camera");
    std::strcpy(d.ModelName, "RC-100");
    std::strcpy(d.FWVer, "1.2.3");
    d.ProdType = 0x0101;
    d.ProdHWSpec = 0xA1B2C3D4;
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x00, 0x02, 0x01};
    std::memcpy(d.MAC, mac, 6);
    std::strcpy(d.BasicSet.CameraName, "Porch");
    d.BasicSet.IPAddr = Addr("192.0.2.2");
    d.BasicSet.SubnetMask = Addr("255.255.255.0");
    d.BasicSet.Gateway = Addr("192.0.2.1");
    d.BasicSet.DNS1 = Addr("192.0.2.53");
    d.BasicSet.DNS2 = 0;
    d.BasicSet.WebPort = 8080;
    d.BasicSet.Reserved = 0x02;
    d.BasicSet.CustomizedDNS = 1;
    // DHCP is 2 rather than 0 or 1 so the tests can tell a raw copy from a reduced flag.
    d.BasicSet.DHCP = 2;
    std::strcpy(d.LocalTime, "20240131235959");
    d.Timezone = 0x1234;
    d.DST = 1;
    return d;
}

} // namespace

TEST(RecordConvertCamInfo, WrapsEveryFieldOfTheDeviceInformation)
{
    // UTC0 fixes how LocalTime turns into seconds: 2024-01-31 23:59:59 read as UTC is 1706745599,
    // the Datetime expected below.
    ScopedTZ tz("UTC0");
    _LANDAP_Device_Info d = SampleDevice();
    _RiloLANDAPCamInfo rec;
    // Filling the record with 0xAB first means each expectation proves the converter wrote that
    // byte, not that it happened to be zero.
    std::memset(&rec, 0xAB, sizeof rec);
    RiloWrapCamInfo(d, &rec);

    EXPECT_EQ(1, rec.SettingsHdr.CamSettingsType);
    // The body length is the record size less its 8-byte header: the 376-byte record the
    // stored-copy test reports, minus 8, is 368.
    EXPECT_EQ(368u, rec.SettingsHdr.SettingsBodyLen);
    const _RiloNetworkInfo& n = rec.Body.BasicSet.Network;
    EXPECT_EQ(2, n.bCamUseDHCP) << "the raw DHCP byte, not reduced to 0/1";
    EXPECT_STREQ("192.0.2.2", n.szCamIP);
    EXPECT_STREQ("255.255.255.0", n.szCamSubnetMask);
    EXPECT_STREQ("192.0.2.1", n.szCamGateway);
    EXPECT_STREQ("192.0.2.53", n.szCamDNS1);
    EXPECT_STREQ("0.0.0.0", n.szCamDNS2);
    EXPECT_EQ(1, n.CustomizedDNS);
    EXPECT_EQ(2, n.Reserved);
    EXPECT_STREQ("Porch", rec.Body.BasicSet.CameraName);
    EXPECT_EQ(8080, rec.Body.BasicSet.WebPort);
    // The six MAC bytes are read both as a byte string and as named digits; d3 is the fourth byte,
    // 0x5e in the sample.
    EXPECT_EQ(0, std::memcmp(d.MAC, rec.Body.MACAddress.UniData.String, 6));
    EXPECT_EQ(0x5e, rec.Body.MACAddress.UniData.Digit.d3);
    EXPECT_STREQ("Rilo", rec.Body.BrandName);
    EXPECT_STREQ("Emulated network camera", rec.Body.ProdName);
    EXPECT_STREQ("RC-100", rec.Body.ModelName);
    EXPECT_STREQ("1.2.3", rec.Body.FWVer);
    EXPECT_EQ(0x0101, rec.Body.ProdType);
    EXPECT_EQ(0xA1B2C3D4u, rec.Body.ProdHWSpec);
    EXPECT_EQ(1706745599u, rec.Body.Datetime);
    EXPECT_EQ(0x1234, rec.Body.Timezone);
    EXPECT_EQ(1, rec.Body.DST);
}

TEST(RecordConvertCamInfo, FullWidthTextsAreCutAndTerminated)
{
    _LANDAP_Device_Info d = SampleDevice();
    // Both texts fill their device fields with no NUL; the record keeps one byte less and
    // terminates it, so 64 'N' become 63 and 32 'M' become 31.
    std::memset(d.BasicSet.CameraName, 'N', 64);
    std::memset(d.ModelName, 'M', 32);
    _RiloLANDAPCamInfo rec;
    std::memset(&rec, 0xAB, sizeof rec);
    RiloWrapCamInfo(d, &rec);
    EXPECT_EQ(std::string(63, 'N'), rec.Body.BasicSet.CameraName);
    EXPECT_EQ(std::string(31, 'M'), rec.Body.ModelName);
}

TEST(RecordConvertCamInfo, ShortTimeTextKeepsTheCallersDate)
{
    _LANDAP_Device_Info d = SampleDevice();
    // Thirteen digits, one short of a full time text, so the converter leaves the Datetime it was
    // handed, 12345, as it is.
    std::strcpy(d.LocalTime, "2024013123595");
    _RiloLANDAPCamInfo rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Body.Datetime = 12345;
    RiloWrapCamInfo(d, &rec);
    EXPECT_EQ(12345u, rec.Body.Datetime);
}

TEST(RecordConvertCamInfo, BasicSettingsFromTheRecord)
{
    _RiloLANDAPCamInfo rec;
    std::memset(&rec, 0, sizeof rec);
    _RiloNetworkInfo& n = rec.Body.BasicSet.Network;
    // Only the low byte of the flag is taken: 0x101 becomes 1.
    n.bCamUseDHCP = 0x101;
    std::strcpy(n.szCamIP, "192.0.2.50");
    std::strcpy(n.szCamSubnetMask, "255.255.255.0");
    std::strcpy(n.szCamGateway, "192.0.2.1");
    // DNS1 is unparsable text and DNS2 is empty; both are expected to come out as kRiloInvalidAddr
    // rather than 0.
    std::strcpy(n.szCamDNS1, "not an address");
    n.szCamDNS2[0] = '\0';
    n.Reserved = 0x02;
    n.CustomizedDNS = 1;
    // The expectation below reads back all 64 'C', so the basic settings keep the full name
    // instead of cutting it to 63.
    std::memset(rec.Body.BasicSet.CameraName, 'C', 64); // no NUL
    rec.Body.BasicSet.WebPort = 443;

    _LANDAP_Basic_Set b;
    RiloCamInfoToBasicSet(rec, &b);
    EXPECT_EQ(Addr("192.0.2.50"), b.IPAddr);
    EXPECT_EQ(Addr("255.255.255.0"), b.SubnetMask);
    EXPECT_EQ(Addr("192.0.2.1"), b.Gateway);
    EXPECT_EQ(kRiloInvalidAddr, b.DNS1);
    EXPECT_EQ(kRiloInvalidAddr, b.DNS2) << "an empty text goes out as the invalid address";
    EXPECT_EQ(1, b.DHCP) << "low byte of the flag";
    EXPECT_EQ(0x02, b.Reserved);
    EXPECT_EQ(1, b.CustomizedDNS);
    EXPECT_EQ(443, b.WebPort);
    EXPECT_EQ(std::string(64, 'C'), b.CameraName);

    uint8_t wire[_LANDAP_Basic_Set::WireSize];
    // Encode is expected to fill exactly WireSize bytes from the converted settings.
    ASSERT_EQ(sizeof wire, b.Encode(wire, sizeof wire));
    EXPECT_EQ(0xFF, wire[84]);
    EXPECT_EQ(0xFF, wire[87]);
}

TEST(RecordConvertCamInfo, AddressTextFillingItsFieldIsReadWithinIt)
{
    char field[16];
    std::memset(field, '1', sizeof field); // no NUL anywhere
    // With sixteen '1' and no NUL the parse must stop at the field's length; the text is no
    // address, so the result is the invalid address.
    EXPECT_EQ(kRiloInvalidAddr, RiloTextToAddr(field, sizeof field));
    // Nine bytes copy the eight characters and their NUL, so the '1' bytes left after the
    // terminator are not read.
    std::memcpy(field, "10.0.0.1", 9);
    EXPECT_EQ(Addr("10.0.0.1"), RiloTextToAddr(field, sizeof field));
}

TEST(RecordConvertCamInfo, NetworkInfoLeavesTheTrailingBytes)
{
    _NetworkSetting s;
    s.DHCP = 5;
    s.IPAddr = Addr("192.0.2.9");
    s.SubnetMask = Addr("255.255.0.0");
    _RiloNetworkInfo n;
    // The 0x5A fill shows what the conversion leaves alone: CustomizedDNS and Reserved keep it,
    // while the flag and the address texts are overwritten.
    std::memset(&n, 0x5A, sizeof n);
    RiloNetworkSettingToInfo(s, &n);
    // Here DHCP 5 is reduced to 1, unlike the raw byte RiloWrapCamInfo copies.
    EXPECT_EQ(1, n.bCamUseDHCP);
    EXPECT_STREQ("192.0.2.9", n.szCamIP);
    EXPECT_STREQ("255.255.0.0", n.szCamSubnetMask);
    EXPECT_STREQ("0.0.0.0", n.szCamDNS2);
    EXPECT_EQ(0x5A, n.CustomizedDNS);
    EXPECT_EQ(0x5A, n.Reserved);
}

TEST(RecordConvertWireless, BothWaysWithNibblesAndKeys)
{
    _RiloLANDAPWireless rec;
    std::memset(&rec, 0, sizeof rec);
    // Enable 0x101 keeps its low byte, 1; mode 0x13 and key format 0x1F are wider than a nibble,
    // and only their low nibbles, 3 and 0xF, come back on the way back.
    rec.Body.WirelessEnable = 0x101;
    rec.Body.WirelessMode = 0x13;
    rec.Body.WirelessChannel = 11;
    // 33 'S' with no NUL fill the record's SSID; the device side keeps all 33.
    std::memset(rec.Body.SSID, 'S', sizeof rec.Body.SSID); // 33, no NUL
    rec.Body.Authentication = 3;
    rec.Body.Encryption = 2;
    rec.Body.WEPKeyLen = 1;
    rec.Body.WEPKeyFormat = 0x1F;
    rec.Body.WEPDefKey = 2;
    std::strcpy(rec.Body.WEPKey3, "0123456789");
    std::strcpy(rec.Body.WPAKey, "passphrase");
    rec.Body.TxRate = 7;

    _LANDAPWirelessSettings dev;
    RiloWirelessToDevice(rec, &dev);
    EXPECT_EQ(1, dev.WirelessEnable);
    EXPECT_EQ(11, dev.WirelessChannel);
    EXPECT_EQ(std::string(33, 'S'), dev.SSID);
    // The expected word reads, from its low byte: encryption 2 and authentication 3 as 0x23, key
    // length 1 and mode 3 as 0x13, default key 2 and format 0xF as 0x2F, then TxRate 7.
    EXPECT_EQ(0x072F1323u, dev.PackedWord()) << std::hex << dev.PackedWord();
    EXPECT_STREQ("0123456789", dev.WEPKey3);
    EXPECT_STREQ("passphrase", dev.WPAKey);

    // And back, from full-width camera texts.
    std::memset(dev.SSID, 'T', 36);
    // With SSID, WPAKey and WEPKey1 filled to full width with no NUL (36 'T', 68 'K', 32 'W'), the
    // record keeps 32, 64 and 31 characters.
    std::memset(dev.WPAKey, 'K', 68);
    std::memset(dev.WEPKey1, 'W', 32);
    _RiloLANDAPWireless back;
    std::memset(&back, 0xAB, sizeof back);
    RiloWirelessFromDevice(dev, &back);
    EXPECT_EQ(1, back.Body.WirelessEnable);
    EXPECT_EQ(3, back.Body.WirelessMode);
    EXPECT_EQ(11, back.Body.WirelessChannel);
    EXPECT_EQ(3, back.Body.Authentication);
    EXPECT_EQ(2, back.Body.Encryption);
    EXPECT_EQ(1, back.Body.WEPKeyLen);
    EXPECT_EQ(0xF, back.Body.WEPKeyFormat);
    EXPECT_EQ(2, back.Body.WEPDefKey);
    EXPECT_EQ(7, back.Body.TxRate);
    EXPECT_EQ(std::string(32, 'T'), back.Body.SSID);
    EXPECT_EQ(std::string(64, 'K'), back.Body.WPAKey);
    EXPECT_EQ(std::string(31, 'W'), back.Body.WEPKey1);
    // WEPKey3 is untouched by the full-width fills and makes the round trip intact.
    EXPECT_STREQ("0123456789", back.Body.WEPKey3);
}

TEST(RecordConvertAdvNetwork, MaskZeroSendsNoFeaturesButTheDDNSTexts)
{
    _RiloLANDAPAdvNetwork rec;
    std::memset(&rec, 0, sizeof rec);
    // With the mask at 0, the three feature flags and the PPPoE texts are dropped, while the DDNS
    // index and texts pass through regardless.
    rec.Body.dwSet.SettingMask = 0;
    rec.Body.UPnPSetting = 1;
    rec.Body.PPPoESetting = 1;
    rec.Body.DDNSSetting = 1;
    std::strcpy(rec.Body.PPPoEUID, "pppuser");
    rec.Body.DDNSIndex = 3;
    std::strcpy(rec.Body.DDNSUID, "duser");
    std::strcpy(rec.Body.DDNSPWD, "dpass");
    std::strcpy(rec.Body.DDNSServer, "dyn.example.invalid");
    _LANDAPAdvNetworkSettings dev;
    RiloAdvNetworkToDevice(rec, &dev);
    EXPECT_EQ(0, dev.Features);
    EXPECT_EQ(0, dev.Status);
    EXPECT_EQ(0, dev.PPPoECredentials);
    EXPECT_STREQ("", dev.PPPoEUID);
    EXPECT_EQ(3, dev.DDNSIndex);
    EXPECT_STREQ("duser", dev.DDNSUID);
    EXPECT_STREQ("dpass", dev.DDNSPWD);
    EXPECT_STREQ("dyn.example.invalid", dev.DDNSServer);
}

TEST(RecordConvertAdvNetwork, MaskBitsSelectTheGroups)
{
    _RiloLANDAPAdvNetwork rec;
    std::memset(&rec, 0, sizeof rec);
    // 0x108 has bit 8 set as well as bit 3; the expected Status of 8 shows bit 8 is dropped, and
    // bit 3 is what brings the PPPoE credentials across.
    rec.Body.dwSet.SettingMask = 0x108; // only the low byte counts
    rec.Body.PPPoESetting = 1;
    std::strcpy(rec.Body.PPPoEUID, "pppuser");
    std::strcpy(rec.Body.PPPoEPWD, "ppppass");
    _LANDAPAdvNetworkSettings dev;
    RiloAdvNetworkToDevice(rec, &dev);
    EXPECT_EQ(8, dev.Status);
    EXPECT_EQ(1, dev.PPPoECredentials);
    EXPECT_STREQ("pppuser", dev.PPPoEUID);
    EXPECT_STREQ("ppppass", dev.PPPoEPWD);
    EXPECT_EQ(0, dev.Features) << "bit 2 of the mask is clear";

    rec.Body.dwSet.SettingMask = 0x07;
    // With mask 0x07 and PPPoE still 1, UPnP 5 and DDNS 0 give Features 0x05, and with bit 3 now
    // clear the credentials flag goes back to 0.
    rec.Body.UPnPSetting = 5;
    rec.Body.DDNSSetting = 0;
    RiloAdvNetworkToDevice(rec, &dev);
    EXPECT_EQ(0x05, dev.Features);
    EXPECT_EQ(0, dev.PPPoECredentials);

    // The read keeps the bits where they stand.
    dev.Features = 0x07;
    // Features 0x07 comes back as UPnP 1, DDNS 2 and PPPoE 4, each setting holding its own bit
    // unshifted; Status goes to NetAdvStatus whole.
    dev.Status = 0x9C;
    // 64 'D' with no NUL end up as 63 in the record.
    std::memset(dev.DDNSServer, 'D', 64);
    _RiloLANDAPAdvNetwork back;
    std::memset(&back, 0, sizeof back);
    RiloAdvNetworkFromDevice(dev, &back);
    EXPECT_EQ(1, back.Body.UPnPSetting);
    EXPECT_EQ(2, back.Body.DDNSSetting);
    EXPECT_EQ(4, back.Body.PPPoESetting);
    EXPECT_EQ(0x9Cu, back.Body.dwSet.NetAdvStatus);
    EXPECT_EQ(std::string(63, 'D'), back.Body.DDNSServer);
}

TEST(RecordConvertDatetime, RoundTripUnderAFixedZone)
{
    // JST-9 is nine hours ahead of UTC, so 23:59:59 on 2024-01-31 there is 1706745599 minus 32400
    // seconds, 1706713199.
    ScopedTZ tz("JST-9");
    _RiloLANDAPDatetime rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Body.Datetime = 1706713199; // 2024-01-31 23:59:59 in that zone
    rec.Body.Value16 = 0xBEEF;
    // Value18 keeps only its low byte on the device side, 0x1FF becoming 0xFF, and that byte is
    // what comes back.
    rec.Body.Value18 = 0x1FF;
    rec.Body.Value19 = 7;
    std::strcpy(rec.Body.Text20, "Asia/Tokyo");
    _LANDAPDatetime dev;
    RiloDatetimeToDevice(rec, &dev);
    EXPECT_STREQ("20240131235959", dev.LocalTime);
    EXPECT_EQ(0xBEEF, dev.Value16);
    EXPECT_EQ(0xFF, dev.Value18);
    EXPECT_EQ(7, dev.Value19);
    EXPECT_STREQ("Asia/Tokyo", dev.Text20);

    _RiloLANDAPDatetime back;
    std::memset(&back, 0, sizeof back);
    // The seconds rebuilt from the fourteen-digit text match exactly, so both directions read the
    // same zone.
    EXPECT_TRUE(RiloDatetimeFromDevice(dev, &back));
    EXPECT_EQ(1706713199u, back.Body.Datetime);
    EXPECT_EQ(0xBEEF, back.Body.Value16);
    EXPECT_EQ(0xFF, back.Body.Value18);
    EXPECT_EQ(7, back.Body.Value19);
    EXPECT_STREQ("Asia/Tokyo", back.Body.Text20);

    // A date without a time makes the read return false and leaves the Datetime already in the
    // record, 99.
    std::strcpy(dev.LocalTime, "20240131");
    back.Body.Datetime = 99;
    EXPECT_FALSE(RiloDatetimeFromDevice(dev, &back));
    EXPECT_EQ(99u, back.Body.Datetime);
}

TEST(RecordConvertSimpleWireless, LongestKeyStaysInsideTheDeviceRecord)
{
    _RiloLANDAPSimpleWireless rec;
    std::memset(&rec, 0, sizeof rec);
    // Value0 keeps its low byte, 0x1FE becoming 0xFE.
    rec.Body.Value0 = 0x1FE;
    std::memset(rec.Body.SSID, 'S', 36); // no NUL
    rec.Body.Value37 = -5;
    rec.Body.Value38 = 1;
    rec.Body.Value39 = 2;
    rec.Body.Value40 = 3;
    // 67 'K' with no NUL fill the record's key; the device side holds 66 plus a NUL.
    std::memset(rec.Body.Key, 'K', 67); // legal in char[68]
    _LANDAPSimpleWireless dev;
    RiloSimpleWirelessToDevice(rec, &dev);
    EXPECT_EQ(0xFE, dev.Value0);
    EXPECT_EQ(std::string(35, 'S'), dev.SSID);
    EXPECT_EQ(-5, dev.Value37);
    EXPECT_EQ(std::string(66, 'K'), dev.Key);

    // Four spare bytes past the record, preset to 0xEE, catch any write beyond WireSize.
    uint8_t wire[_LANDAPSimpleWireless::WireSize + 4];
    std::memset(wire, 0xEE, sizeof wire);
    ASSERT_EQ(_LANDAPSimpleWireless::WireSize, dev.Encode(wire, _LANDAPSimpleWireless::WireSize));
    EXPECT_EQ(0, wire[36]) << "SSID terminated inside its field";
    // The expectations lay out a 108-byte record: Value0, a 36-byte SSID field ending with its NUL
    // at byte 36, four bytes 37 to 40, then the key from byte 41 with its NUL at 107.
    EXPECT_EQ(0, wire[107]) << "key terminated inside the record";
    EXPECT_EQ(0xEE, wire[108]) << "nothing written past the record";

    _RiloLANDAPSimpleWireless back;
    std::memset(&back, 0, sizeof back);
    RiloSimpleWirelessFromDevice(dev, &back);
    EXPECT_EQ(0xFE, back.Body.Value0);
    EXPECT_EQ(-5, back.Body.Value37) << "byte 37 is widened with its sign";
    EXPECT_EQ(1, back.Body.Value38);
    EXPECT_EQ(2, back.Body.Value39);
    EXPECT_EQ(3, back.Body.Value40);
    EXPECT_EQ(std::string(35, 'S'), back.Body.SSID);
    EXPECT_EQ(std::string(66, 'K'), back.Body.Key);
}

TEST(RecordConvertReads, CapabilityStationAndStatusRecords)
{
    _LANDAPWirelessCapability cap;
    // Every capability field, the spare bytes and the extra word included, is expected to be
    // copied unchanged.
    cap.ChannelBitmap = 0x3FFE;
    cap.WirelessModeBits = 3;
    cap.EncryptionBits = 0x1F;
    cap.AuthenticationBits = 0x3F;
    cap.ExtraBytes[0] = 7;
    cap.ExtraBytes[1] = 8;
    cap.ExtraBytes[2] = 9;
    cap.ExtraWord = 0xCAFEBABE;
    _RiloLANDAPWirelessCap c;
    std::memset(&c, 0, sizeof c);
    RiloWirelessCapFromDevice(cap, &c);
    EXPECT_EQ(0x3FFEu, c.Body.ChannelBitmap);
    EXPECT_EQ(3, c.Body.WirelessModeBits);
    EXPECT_EQ(0x1F, c.Body.EncryptionBits);
    EXPECT_EQ(0x3F, c.Body.AuthenticationBits);
    EXPECT_EQ(8, c.Body.ExtraBytes[1]);
    EXPECT_EQ(0xCAFEBABEu, c.Body.ExtraWord);

    _LANDAPWirelessStation st;
    // 33 'A' become the 32 the survey entry holds.
    std::memset(st.SSID, 'A', 33);
    st.Signal = 200;
    st.Packed = 0x6321; // mode 1, encryption 2, authentication 3, channel 6
    _RiloWirelessSiteSurInfo e;
    std::memset(&e, 0xAB, sizeof e);
    RiloStationFromDevice(st, &e);
    EXPECT_EQ(std::string(32, 'A'), e.SSID);
    EXPECT_EQ(200, e.SignalStrength);
    EXPECT_EQ(1, e.WirelessMode);
    EXPECT_EQ(2, e.Encryption);
    EXPECT_EQ(3, e.Authentication);
    EXPECT_EQ(6, e.Channel);

    _tLANDAP_Wireless_AssociatedStatus as;
    as.Value0 = 1;
    // An all-ones word comes out as -1, the same bits read as signed.
    as.Value4 = 0xFFFFFFFF;
    // 36 'H' with no NUL come out as 35 characters in the SSID.
    std::memset(as.Text8, 'H', 36);
    _RiloWirelessAssociatedStatus a;
    RiloAssociatedStatusFromDevice(as, &a);
    EXPECT_EQ(1, a.Value0);
    EXPECT_EQ(-1, a.Value4);
    EXPECT_EQ(std::string(35, 'H'), a.SSID);

    _LANDAPNetworkStatus ns;
    ns.Value0 = 1;
    ns.Addr4 = Addr("192.0.2.2");
    ns.Value8 = 2;
    ns.Addr12 = Addr("192.0.2.254");
    ns.Value16 = 3;
    _RiloCamNetworkStatus s;
    // The two addresses become dotted text; the other values are copied as they are.
    RiloNetworkStatusFromDevice(ns, &s);
    EXPECT_EQ(1, s.Value0);
    EXPECT_STREQ("192.0.2.2", s.Addr4);
    EXPECT_EQ(2, s.Value8);
    EXPECT_STREQ("192.0.2.254", s.Addr12);
    EXPECT_EQ(3, s.Value16);
}

// ---- the handle's checks, with one camera listed and no network ---------------

class FinderChecks : public testing::Test {
protected:
    // Builds the datagram a camera would send in reply to a device-information request, header and
    // body encoded into one buffer. The sequence number is the manager's current one so the reply
    // matches its request; diagnostic output is captured and dropped.
    void SetUp() override
    {
        // This zone holds only while SetUp runs; tests that convert times set their own.
        ScopedTZ tz("UTC0");
        _LANDAP_Device_Info d = SampleDevice();
        uint8_t dgram[LandapHeader::WireSize + _LANDAP_Device_Info::WireSize] = {};
        LandapHeader h;
        h.LandapSignature = LandapReplySignature;
        h.LandapSeqNo = m_Finder.Mgr().GetSeqNo();
        h.LandapCommand = LandapCmdGetDeviceInfo;
        std::memcpy(h.LandapTargetMAC, d.MAC, 6);
        h.LandapFixedOne = 1;
        h.LandapBodyLen = _LANDAP_Device_Info::WireSize;
        h.Encode(dgram);
        d.Encode(dgram + LandapHeader::WireSize, _LANDAP_Device_Info::WireSize);
        sockaddr_in from{};
        testsupport::CaptureDiagOut();
        // A zeroed sender address is enough here; the camera must then be listed at index 0, which
        // every test relies on.
        m_Finder.Mgr().DoFoundCamera(dgram, sizeof dgram, &from, 0);
        testsupport::TakeDiagOut();
        ASSERT_EQ(1, m_Finder.Mgr().GetCameraNum());
    }

    CLANCamFinder m_Finder;
};

TEST_F(FinderChecks, SetsRefuseRecordsOfTheWrongShape)
{
    _RiloLANDAPWireless w;
    std::memset(&w, 0, sizeof w);
    // RiloSetHeader fills the header for a record of this size; each later step breaks one thing:
    // a length one byte short (275 of 276), a body length one short (267 of 268), and a wrong
    // settings type.
    RiloSetHeader(&w.SettingsHdr, sizeof w);
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraWireless(0, &w, 275));
    w.SettingsHdr.SettingsBodyLen = 267;
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraWireless(0, &w, sizeof w));
    w.SettingsHdr.SettingsBodyLen = 268;
    w.SettingsHdr.CamSettingsType = 2;
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraWireless(0, &w, sizeof w));
    // The record still has the wrong type, yet the result is kFinderFail: a missing camera or a
    // null record is reported before the shape check.
    EXPECT_EQ(kFinderFail, m_Finder.SetCameraWireless(1, &w, sizeof w)) << "no such camera";
    EXPECT_EQ(kFinderFail, m_Finder.SetCameraWireless(0, nullptr, sizeof w));

    // Camera information: at least the basic settings, whatever the size.
    unsigned char basicOnly[8 + 155] = {};
    // A type-1 header with a 155-byte body, 163 bytes in all, is expected to be refused.
    _RiloCamSettingsHdr h{1, 155};
    std::memcpy(basicOnly, &h, sizeof h);
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraSetting(0, basicOnly));

    _RiloLANDAPAdvNetwork a;
    std::memset(&a, 0, sizeof a);
    RiloSetHeader(&a.SettingsHdr, sizeof a);
    // Each remaining set is refused for one byte too few: a size of 347, or a body length of 123
    // or 95.
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraAdvNetwork(0, &a, 347));
    _RiloLANDAPSimpleWireless s;
    std::memset(&s, 0, sizeof s);
    RiloSetHeader(&s.SettingsHdr, sizeof s);
    s.SettingsHdr.SettingsBodyLen = 123;
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraSimpleWireless(0, &s, sizeof s));
    _RiloLANDAPDatetime t;
    std::memset(&t, 0, sizeof t);
    RiloSetHeader(&t.SettingsHdr, sizeof t);
    t.SettingsHdr.SettingsBodyLen = 95;
    EXPECT_EQ(kFinderBadRecord, m_Finder.SetCameraDatetime(0, &t));
}

TEST_F(FinderChecks, GetsWriteBackTheNeededSize)
{
    // Each get is handed a size one byte short and must answer kFinderTooSmall with the full size
    // written back: 276, 348, 104, 132, 24 and 44 bytes; a size of 0 works the same.
    unsigned char buf[400];
    unsigned long size = 275;
    EXPECT_EQ(kFinderTooSmall, m_Finder.GetCameraWireless(0, buf, &size));
    EXPECT_EQ(276u, size);
    size = 347;
    EXPECT_EQ(kFinderTooSmall, m_Finder.GetCameraAdvNetwork(0, buf, &size));
    EXPECT_EQ(348u, size);
    size = 0;
    EXPECT_EQ(kFinderTooSmall, m_Finder.GetCameraDatetime(0, buf, &size));
    EXPECT_EQ(104u, size);
    size = 131;
    EXPECT_EQ(kFinderTooSmall, m_Finder.GetCameraSimpleWireless(0, buf, &size));
    EXPECT_EQ(132u, size);
    size = 23;
    EXPECT_EQ(kFinderTooSmall, m_Finder.GetCameraWirelessCap(0, buf, &size));
    EXPECT_EQ(24u, size);
    _RiloWirelessAssociatedStatus as;
    size = 43;
    EXPECT_EQ(kFinderTooSmall, m_Finder.GetWirelessAssociatedStatus(0, &as, &size));
    EXPECT_EQ(44u, size);
    // A null size pointer or result pointer gives kFinderFail.
    EXPECT_EQ(kFinderFail, m_Finder.GetCameraWireless(0, buf, nullptr));
    EXPECT_EQ(kFinderFail, m_Finder.QueryNetworkStatus(0, nullptr));
}

TEST_F(FinderChecks, SurveyCapacityBelowOneSendsNothing)
{
    _RiloWirelessSiteSurInfo e[2];
    int count = 0;
    // A capacity of 0 or less sends nothing and fails; a null array fails too.
    EXPECT_EQ(kFinderFail, m_Finder.GetLANDAPWirelessSiteSurInfo(0, e, &count));
    EXPECT_EQ(0, count);
    count = -7;
    EXPECT_EQ(kFinderFail, m_Finder.GetLANDAPWirelessSiteSurInfo(0, e, &count));
    EXPECT_EQ(-7, count) << "the capacity is left as given";
    EXPECT_EQ(kFinderFail, m_Finder.GetLANDAPWirelessSiteSurInfo(0, nullptr, &count));
}

TEST_F(FinderChecks, CameraInformationFromTheStoredCopy)
{
    ScopedTZ tz("UTC0");
    _RiloLANDAPCamInfo rec;
    // 375 is one below the 376-byte record, so the call reports kFinderInfoTooSmall and writes the
    // needed size; a null record with size 0 gets the same answer, while a null size or camera
    // index 3 gives kFinderFail.
    unsigned long size = sizeof rec - 1;
    EXPECT_EQ(kFinderInfoTooSmall, m_Finder.WrapCameraInfo(0, &rec, &size));
    EXPECT_EQ(376u, size);
    size = 0;
    EXPECT_EQ(kFinderInfoTooSmall, m_Finder.WrapCameraInfo(0, nullptr, &size));
    EXPECT_EQ(376u, size);
    EXPECT_EQ(kFinderFail, m_Finder.WrapCameraInfo(0, &rec, nullptr));
    EXPECT_EQ(kFinderFail, m_Finder.WrapCameraInfo(3, &rec, &size));

    size = sizeof rec;
    // The record is built from the copy kept when the camera was found; under UTC its time text
    // gives the same 1706745599 as the direct conversion above.
    ASSERT_EQ(kFinderOk, m_Finder.WrapCameraInfo(0, &rec, &size));
    EXPECT_EQ(376u, size);
    EXPECT_STREQ("RC-100", rec.Body.ModelName);
    EXPECT_STREQ("192.0.2.2", rec.Body.BasicSet.Network.szCamIP);
    EXPECT_EQ(1706745599u, rec.Body.Datetime);

    _RiloNetworkInfo n;
    std::memset(&n, 0x5A, sizeof n);
    // The 0x5A fill shows the call writes the flag and the address texts.
    ASSERT_EQ(kFinderOk, m_Finder.GetNetworkInfo(0, &n));
    EXPECT_EQ(1, n.bCamUseDHCP) << "the stored setting is 0 or 1";
    EXPECT_STREQ("192.0.2.53", n.szCamDNS1);
}

TEST_F(FinderChecks, ResultStepCopiesTheLastResult)
{
    // All three fields start at 9 so any copy shows.
    _RiloFinderResult r{9, 9, 9};
    m_Finder.ProcessResult(5, kFinderOk, &r, 0);
    EXPECT_EQ(9u, r.Code) << "no camera, nothing copied";
    // For a listed camera with a failed step, the code and the wait both become 0.
    m_Finder.ProcessResult(0, kFinderFail, &r, 0);
    EXPECT_EQ(0u, r.Code);
    EXPECT_EQ(0u, r.WaitMs);
    // A null result pointer is accepted without a crash.
    m_Finder.ProcessResult(0, kFinderOk, nullptr, 0);
}

TEST_F(FinderChecks, CredentialsAreCutTo127Characters)
{
    std::string longUser(300, 'u');
    // A 300-character user name is cut to 127 and a null password is stored as an empty string;
    // camera index 1 does not exist and fails.
    EXPECT_EQ(kFinderOk, m_Finder.SetAuthentication(0, longUser.c_str(), nullptr));
    EXPECT_EQ(std::string(127, 'u'), m_Finder.GetUserName());
    EXPECT_STREQ("", m_Finder.GetPassword());
    EXPECT_EQ(kFinderFail, m_Finder.SetAuthentication(1, "a", "b"));
}

// ---- internal results as public codes, and the DHCP request -----------------

TEST(FinderPublicResult, EachFamilyHasItsOwnCodes)
{
    struct Row {
        FinderFamily family;
        FinderResult rc;
        int code;
    };
    // The same internal result maps to different public codes by family: kFinderInfoTooSmall is
    // too-small only for Info and a plain failure for Get, kFinderCamRefused is refused for Verify
    // and Enable, and kFinderNoReply is not-available for RemoteRead.
    const Row rows[] = {
        {FinderFamily::Get, kFinderOk, RILO_FINDER_OK},
        {FinderFamily::Get, kFinderTooSmall, RILO_FINDER_TOO_SMALL},
        {FinderFamily::Get, kFinderInfoTooSmall, RILO_FINDER_FAIL},
        {FinderFamily::Get, kFinderCamFailed, RILO_FINDER_FAIL},
        {FinderFamily::Info, kFinderInfoTooSmall, RILO_FINDER_TOO_SMALL},
        {FinderFamily::Info, kFinderTooSmall, RILO_FINDER_FAIL},
        {FinderFamily::Plain, kFinderOk, RILO_FINDER_OK},
        {FinderFamily::Plain, kFinderCamRefused, RILO_FINDER_FAIL},
        {FinderFamily::Plain, kFinderCamFailed, RILO_FINDER_FAIL},
        {FinderFamily::Plain, kFinderBadRecord, RILO_FINDER_FAIL},
        {FinderFamily::Verify, kFinderOk, RILO_FINDER_OK},
        {FinderFamily::Verify, kFinderCamRefused, RILO_FINDER_REFUSED},
        {FinderFamily::Verify, kFinderCamAuthFailed, RILO_FINDER_AUTH_STATUS4},
        {FinderFamily::Verify, kFinderFail, RILO_FINDER_FAIL},
        {FinderFamily::Enable, kFinderCamRefused, RILO_FINDER_REFUSED},
        {FinderFamily::Enable, kFinderCamAuthFailed, RILO_FINDER_FAIL},
        {FinderFamily::RemoteRead, kFinderNoReply, RILO_FINDER_NOT_AVAILABLE},
        {FinderFamily::RemoteRead, kFinderCamFailed, RILO_FINDER_FAIL},
        {FinderFamily::Address, kFinderOk, RILO_FINDER_OK},
        {FinderFamily::Address, kFinderTooSmall, RILO_FINDER_TOO_SMALL},
        {FinderFamily::Address, kFinderNotAvailable, RILO_FINDER_NOT_AVAILABLE},
        {FinderFamily::Address, kFinderFail, RILO_FINDER_FAIL},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.code, RiloPublicResult(r.family, r.rc)) << int(r.family) << " " << int(r.rc);
}

TEST(FinderDHCPRequest, DiscoverLayout)
{
    uint8_t req[CLANCamFinder::kDHCPRequestSize];
    // 0xEE in every byte first means each zero checked below was written by BuildDHCPDiscover.
    std::memset(req, 0xEE, sizeof req);
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x00, 0x01, 0x01};
    CLANCamFinder::BuildDHCPDiscover(req, mac);
    // The first four bytes are the BOOTP request header for Ethernet (op 1, hardware type 1,
    // address length 6, no hops), then a fixed transaction id, zero seconds and flags 0x8000, the
    // broadcast bit.
    const uint8_t head[12] = {1, 1, 6, 0, 0x83, 0x78, 0x32, 0xE8, 0, 0, 0x80, 0};
    EXPECT_EQ(0, std::memcmp(head, req, sizeof head));
    // Bytes 12 to 27 are the client, your, server and relay addresses, all zero.
    for (size_t i = 12; i < 28; ++i)
        EXPECT_EQ(0, req[i]) << i;
    EXPECT_EQ(0, std::memcmp(mac, req + 28, 6));
    // The rest of the 16-byte hardware address field, the server name and the boot file, bytes 34
    // to 235, stay zero.
    for (size_t i = 34; i < 236; ++i)
        ASSERT_EQ(0, req[i]) << i;
    // The DHCP magic cookie, option 53 with length 1 and value 1, a DISCOVER, and the end option
    // 0xFF; the padding after it is zero.
    const uint8_t tail[8] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 0xFF};
    EXPECT_EQ(0, std::memcmp(tail, req + 236, sizeof tail));
    for (size_t i = 244; i < sizeof req; ++i)
        ASSERT_EQ(0, req[i]) << i;
}
