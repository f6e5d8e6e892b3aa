// The MPEG-4 configuration parser on headers written bit by bit here, and
// its bit reader.
#include "codec/MPEG4ConfigParser.h"

#include "BitWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// The choices behind one set of headers for Write: a visual object sequence with its visual
// object, then a video object and its layer. The defaults give a version 2 object over a layer
// that names version 1, rectangular at 640 x 480 with a resolution of 30. The parser takes these
// defaults with MPEG4_CONFIG_OK and ends exactly at the data's end.
struct Layer {
    bool sequence = true;
    uint32_t profile = 0x03;
    bool userDataBeforeObject = false;
    std::string userData = "camera";
    bool objectIdentified = true;
    uint32_t objectVerId = 2;
    uint32_t objectType = 1;
    uint32_t objectTypeIndication = 1;
    bool layerIdentified = true;
    uint32_t verId = 1;
    uint32_t aspectRatio = 1;
    uint32_t parWidth = 0, parHeight = 0;
    bool volControl = false;
    bool vbv = false;
    uint32_t shape = 0;
    uint32_t resolution = 30;
    bool fixedRate = false;
    // The width in which fixed_vop_time_increment is written; the tests set it to the width the
    // parser should derive from resolution, since nothing here computes it.
    int incrementBits = 0;
    uint32_t increment = 0;
    // The marker bit written before the resolution; 0 breaks it for the marker refusal.
    uint32_t timingMarker = 1;
    uint32_t width = 640, height = 480;
    uint32_t interlaced = 0;
    uint32_t sprite = 0; // sprite_enable: 1 static, 2 GMC (2 needs version 2)
    uint32_t quantType = 0;
    uint32_t complexityDisable = 1;
    uint32_t resyncDisable = 1;
    bool trailingUserData = false;
    // Whether next_start_code stuffing closes the layer; without it the parser finds no start code
    // at the end.
    bool stuffing = true;
    bool cutInFields = false; // the byte with the last field's last bit is gone
};

// The version whose fields the layer has.
uint32_t SyntaxVersion(const Layer& l)
{
    // The layer's own verid wins. Without one, the object's version counts, but only when the
    // sequence header that carries it is written and names one. Example: layerIdentified false and
    // objectVerId 2 give 2, so the sprite field takes two bits.
    if (l.layerIdentified)
        return l.verId;
    return l.sequence && l.objectIdentified ? l.objectVerId : 1;
}

void PutSprite(BitWriter& w, const Layer& l)
{
    // sprite_enable takes one bit in version 1 and two otherwise, so this must agree with the
    // version the parser settles on, or every later field moves.
    w.Put(SyntaxVersion(l) == 1 ? 1 : 2, l.sprite);
    if (l.sprite == 1) {
        // A static sprite's width, height, left and top, each of 13 bits followed by a marker bit
        // of 1.
        for (uint32_t v : {176u, 144u, 0u, 0u}) { // size, then left and top
            w.Put(13, v);
            w.Put(1, 1);
        }
    }
    // Static sprites and GMC both carry the warping fields; only static ones add the low latency
    // flag below.
    if (l.sprite != 0) {
        w.Put(6, 3); // no_of_sprite_warping_points
        w.Put(2, 1); // sprite_warping_accuracy
        w.Put(1, 0); // sprite_brightness_change
    }
    if (l.sprite == 1)
        w.Put(1, 0); // low_latency_sprite_enable
}

// Writes the headers bit by bit in the order the parser reads them, each optional part only when
// the Layer asks for it, and returns the bytes.
std::vector<uint8_t> Write(const Layer& l)
{
    BitWriter w;
    if (l.sequence) {
        w.StartCode(0x1B0);
        w.Put(8, l.profile);
        if (l.userDataBeforeObject) {
            w.StartCode(0x1B2);
            w.Text(l.userData);
        }
        // The visual object header, whose verid the layer may inherit through SyntaxVersion.
        w.StartCode(0x1B5);
        w.Put(1, l.objectIdentified);
        if (l.objectIdentified) {
            w.Put(4, l.objectVerId);
            w.Put(3, 1); // priority
        }
        // The parser refuses a visual object type of 2 with MPEG4_CONFIG_NOT_VIDEO.
        w.Put(4, l.objectType);
        w.Put(1, 0); // video_signal_type
        w.Stuff();
    }
    // Video object start code, then the layer's; Refusals overwrites one byte of each to break
    // this pair.
    w.StartCode(0x100);
    w.StartCode(0x120);
    w.Put(1, 0);
    w.Put(8, l.objectTypeIndication);
    w.Put(1, l.layerIdentified);
    if (l.layerIdentified) {
        w.Put(4, l.verId);
        w.Put(3, 1);
    }
    w.Put(4, l.aspectRatio);
    // Only aspect_ratio_info 15, the extended code, carries the pixel aspect ratio's width and
    // height.
    if (l.aspectRatio == 15) {
        w.Put(8, l.parWidth);
        w.Put(8, l.parHeight);
    }
    w.Put(1, l.volControl);
    if (l.volControl) {
        w.Put(2, 1); // chroma_format 4:2:0
        w.Put(1, 1); // low_delay
        w.Put(1, l.vbv);
        if (l.vbv) { // 79 bits: bit rate, buffer size, occupancy, markers
            w.Put(32, 0xAAAAAAAB);
            w.Put(32, 0x55555555);
            w.Put(15, 0x2AAB);
        }
    }
    // Shape comes before timing, so a non-rectangular shape still has its resolution read, as
    // Refusals checks.
    w.Put(2, l.shape);
    w.Put(1, l.timingMarker);
    w.Put(16, l.resolution);
    w.Put(1, 1);
    w.Put(1, l.fixedRate);
    // With a fixed rate the increment follows in incrementBits bits; for example, resolution 1024
    // takes 10 bits, enough for 1023.
    if (l.fixedRate)
        w.Put(l.incrementBits, l.increment);
    // Only a rectangular layer carries width and height, each between marker bits.
    if (l.shape == 0) {
        w.Put(1, 1);
        w.Put(13, l.width);
        w.Put(1, 1);
        w.Put(13, l.height);
        w.Put(1, 1);
    }
    w.Put(1, l.interlaced);
    w.Put(1, 1); // obmc_disable
    PutSprite(w, l);
    w.Put(1, 0); // not_8_bit
    w.Put(1, l.quantType);
    // Version 2 adds quarter_sample here and newpred and reduced resolution below; written under
    // version 1 they would shift what the parser expects.
    const bool v1 = SyntaxVersion(l) == 1;
    if (!v1)
        w.Put(1, 0); // quarter_sample
    w.Put(1, l.complexityDisable);
    w.Put(1, l.resyncDisable);
    w.Put(1, 0); // data_partitioned
    if (!v1)
        w.Put(2, 0); // newpred, reduced resolution
    w.Put(1, 0);     // scalability
    // Drops the byte holding the last bit written: with 161 bits, (161 - 1) / 8 keeps 20 bytes,
    // and with 160 bits it keeps 19. The bit count is then set to match the kept bytes.
    if (l.cutInFields) {
        w.bytes_.resize((w.bits_ - 1) / 8);
        w.bits_ = w.bytes_.size() * 8;
    }
    if (l.stuffing)
        w.Stuff();
    if (l.trailingUserData) {
        w.StartCode(0x1B2);
        w.Text("no start code follows");
    }
    return w.bytes_;
}

// Checks ParseMPEG4ConfigData's return against expectOk and hands back the structure either way,
// so a refused parse can still be inspected for the fields read before the refusal.
tagMPEG4StrmConfig Parse(const std::vector<uint8_t>& data, bool expectOk)
{
    tagMPEG4StrmConfig c;
    EXPECT_EQ(expectOk, ParseMPEG4ConfigData(data.data(), data.size(), &c));
    return c;
}

// The result for the default layer with one change.
template <typename Change>
int32_t ResultOf(Change change, bool expectOk)
{
    // Starts from the default layer, so the result shows that one change alone.
    Layer l;
    change(l);
    return Parse(Write(l), expectOk).nResult;
}

} // namespace

TEST(BitStreamData, ReadsAnyWidthUpToThirtyTwoBits)
{
    // A 32-bit peek leaves the position at 0. Then 4 bits give 0xD, and the next 32 span bits 4 to
    // 35, giving 0xEADBEEF1. Of the 4 bits left, a 3-bit peek gives 001. Five bits are too many,
    // so that read sets Overrun, yet the remaining 4 still read as 0x2.
    const unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12};
    BitStreamData bits(bytes, sizeof bytes);
    EXPECT_EQ(0xDEADBEEFu, bits.GetBits(32, true));
    EXPECT_EQ(0u, bits.Position());
    EXPECT_EQ(0xDu, bits.GetBits(4));
    EXPECT_EQ(0xEADBEEF1u, bits.GetBits(32));
    EXPECT_EQ(1u, bits.GetBits(3, true));
    EXPECT_EQ(0u, bits.GetBits(5)); // past the end: 0, no move
    EXPECT_EQ(36u, bits.Position());
    EXPECT_TRUE(bits.Overrun());
    EXPECT_EQ(0x2u, bits.GetBits(4));

    BitStreamData wide(bytes, sizeof bytes);
    EXPECT_EQ(0xDEADBEEFu, wide.GetBits(40)); // more than 32 reads 32
    EXPECT_EQ(0u, wide.GetBits(0));

    // CountMinBits gives the bits needed to hold a value: 29 is 11101, five bits, and 0 needs
    // none.
    EXPECT_EQ(0u, CountMinBits(0));
    EXPECT_EQ(5u, CountMinBits(29));
    EXPECT_EQ(10u, CountMinBits(1023));
    EXPECT_EQ(32u, CountMinBits(0xFFFFFFFFu));
}

TEST(MPEG4Config, ProfileTexts)
{
    int rows = 0;
    // Counts every id whose text is not the invalid one.
    for (int id = 0; id < 256; ++id)
        rows += std::string(GetMPEG4ProfileDescription(uint8_t(id))) != "Invalid profile/level id";
    EXPECT_EQ(57, rows);
    EXPECT_STREQ("Core Scalable Profile/Level2(0xA2)", GetMPEG4ProfileDescription(0xA2));
    EXPECT_STREQ("Advanced Scalable Texture/Level3(0xD3)", GetMPEG4ProfileDescription(0xD3));
    EXPECT_STREQ("Invalid profile/level id", GetMPEG4ProfileDescription(0x00));
}

TEST(MPEG4Config, LayerFieldsAndTheFixedIncrementWidth)
{
    Layer l;
    tagMPEG4StrmConfig c = Parse(Write(l), true);
    EXPECT_EQ(MPEG4_CONFIG_OK, c.nResult);
    EXPECT_EQ(1u, c.bVisualObjectIdentified);
    EXPECT_EQ(2u, c.dwVisualObjectVerId);
    EXPECT_EQ(1u, c.dwAspectRatio);
    EXPECT_EQ(1u, c.bResyncMarkerDisable);
    // The parser's end position is the whole header in bits, stuffing included, so nothing is left
    // unread.
    EXPECT_EQ(Write(l).size() * 8, c.dwResultPos);

    // resolution -> width of fixed_vop_time_increment
    const struct {
        uint32_t resolution;
        int bits;
        uint32_t increment;
    } cases[] = {{30, 5, 29}, {1024, 10, 1000}, {1, 1, 1}, {25, 5, 1}, {65535, 16, 65534}};
    // Each case writes the increment at the width the parser should derive: the bits of resolution
    // - 1, at least one. For example, 30 gives 29, five bits, and 1 gives 0, yet still one bit.
    for (const auto& t : cases) {
        Layer f;
        f.resolution = t.resolution;
        f.fixedRate = true;
        f.incrementBits = t.bits;
        f.increment = t.increment;
        f.verId = 2; // two-bit sprite field, quarter_sample, newpred
        c = Parse(Write(f), true);
        EXPECT_EQ(1u, c.bFixedVopRate);
        EXPECT_EQ(t.increment, c.dwFixedVopTimeInc) << t.resolution;
        // Width and height follow the increment, so a wrong increment width would misread them.
        EXPECT_EQ(640u, c.dwWidth) << t.resolution;
        EXPECT_EQ(480u, c.dwHeight) << t.resolution;
    }
}

TEST(MPEG4Config, OptionalHeadersAndPartialSupport)
{
    Layer l;
    l.sequence = false;
    // Without the sequence header the parse starts at the video object and no profile is read, so
    // dwProfileLevel stays 0.
    tagMPEG4StrmConfig c = Parse(Write(l), true);
    EXPECT_EQ(0u, c.dwProfileLevel);
    EXPECT_EQ(640u, c.dwWidth);

    l = Layer();
    l.userDataBeforeObject = true;
    c = Parse(Write(l), true);
    EXPECT_EQ(MPEG4_CONFIG_OK, c.nResult);
    EXPECT_EQ(480u, c.dwHeight);

    // These partial-support results still come with a true return.
    EXPECT_EQ(MPEG4_CONFIG_USER_DATA_AT_END,
              ResultOf([](Layer& x) { x.trailingUserData = true; }, true));
    EXPECT_EQ(MPEG4_CONFIG_QUANT_TYPE, ResultOf([](Layer& x) { x.quantType = 1; }, true));
    EXPECT_EQ(MPEG4_CONFIG_COMPLEXITY, ResultOf([](Layer& x) { x.complexityDisable = 0; }, true));

    // A layer whose stuffing is not 0 then 1s.
    std::vector<uint8_t> bad = Write(Layer());
    // The default layer ends with its stuffing byte; clearing its last bit leaves no run of 1s to
    // the byte's end.
    bad.back() &= 0xFE;
    EXPECT_EQ(MPEG4_CONFIG_NO_END_START_CODE, Parse(bad, true).nResult);
}

// Layer headers with and without their own version, and the optional parts
// of the layer: each to its size, clock, result and stored layer version
// (0 when the layer gives none). A misread field shifts everything after
// it, which the end's next_start_code shows.
TEST(MPEG4Config, LayerVariants)
{
    // Each case changes the default layer and lists the fields expected back. A result of 0 or
    // more goes with a true return, and the end position is checked only for MPEG4_CONFIG_OK.
    const struct {
        const char* name;
        void (*change)(Layer&);
        uint32_t width, height, resolution, fixedIncrement;
        int32_t result;
        uint32_t layerVerId;
    } cases[] = {
        {"no layer identifier, object version 1",
         [](Layer& l) {
             l.layerIdentified = false;
             l.objectVerId = 1;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 0},
        {"no layer identifier, object without version",
         [](Layer& l) {
             l.layerIdentified = false;
             l.objectIdentified = false;
             l.width = 352;
             l.height = 288;
         },
         352, 288, 30, 0, MPEG4_CONFIG_OK, 0},
        {"no layer identifier, no visual object sequence",
         [](Layer& l) {
             l.layerIdentified = false;
             l.sequence = false;
             l.resolution = 25;
         },
         640, 480, 25, 0, MPEG4_CONFIG_OK, 0},
        {"no layer identifier, object version 2",
         [](Layer& l) {
             // The object's version 2 must be taken for the layer, or the two-bit sprite field is
             // read as one.
             l.layerIdentified = false;
             l.sprite = 2;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 0},
        {"layer version 1 under object version 2",
         [](Layer& l) {
             l.width = 176;
             l.height = 144;
         },
         176, 144, 30, 0, MPEG4_CONFIG_OK, 1},
        {"layer version 2 under object version 1",
         [](Layer& l) {
             l.verId = 2;
             l.objectVerId = 1;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 2},
        {"extended aspect ratio",
         [](Layer& l) {
             l.aspectRatio = 15;
             l.parWidth = 12;
             l.parHeight = 11;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 1},
        {"control parameters without VBV", [](Layer& l) { l.volControl = true; }, 640, 480, 30, 0,
         MPEG4_CONFIG_OK, 1},
        {"control parameters with VBV",
         [](Layer& l) {
             // The 79 VBV bits come with the layer version taken from the object; any miscount
             // would move the shape and timing fields after them.
             l.volControl = true;
             l.vbv = true;
             l.layerIdentified = false;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 0},
        {"fixed rate",
         [](Layer& l) {
             l.resolution = 25;
             l.fixedRate = true;
             l.incrementBits = 5;
             l.increment = 1;
         },
         640, 480, 25, 1, MPEG4_CONFIG_OK, 1},
        {"interlaced",
         [](Layer& l) {
             l.interlaced = 1;
             l.width = 720;
             l.height = 576;
         },
         720, 576, 30, 0, MPEG4_CONFIG_OK, 1},
        // The matrices that would follow are not read.
        {"quant_type 1", [](Layer& l) { l.quantType = 1; }, 640, 480, 30, 0,
         MPEG4_CONFIG_QUANT_TYPE, 1},
        {"static sprite, version 1", [](Layer& l) { l.sprite = 1; }, 640, 480, 30, 0,
         MPEG4_CONFIG_OK, 1},
        {"static sprite, version 2",
         [](Layer& l) {
             l.sprite = 1;
             l.verId = 2;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 2},
        {"GMC, version 2",
         [](Layer& l) {
             l.sprite = 2;
             l.verId = 2;
         },
         640, 480, 30, 0, MPEG4_CONFIG_OK, 2},
        {"every field, no next_start_code",
         [](Layer& l) {
             // Every field is written, but the data ends without the stuffing that should close
             // the layer.
             l.layerIdentified = false;
             l.stuffing = false;
         },
         640, 480, 30, 0, MPEG4_CONFIG_NO_END_START_CODE, 0},
        {"cut inside the fields",
         [](Layer& l) {
             // The last byte is lost, so a field runs past the data's end.
             l.layerIdentified = false;
             l.stuffing = false;
             l.cutInFields = true;
         },
         640, 480, 30, 0, MPEG4_CONFIG_TRUNCATED, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Layer l;
        t.change(l);
        const std::vector<uint8_t> data = Write(l);
        tagMPEG4StrmConfig c;
        EXPECT_EQ(t.result >= 0, ParseMPEG4ConfigData(data.data(), data.size(), &c));
        EXPECT_EQ(t.result, c.nResult);
        EXPECT_EQ(t.width, c.dwWidth);
        EXPECT_EQ(t.height, c.dwHeight);
        EXPECT_EQ(t.resolution, c.dwTimeIncResolution);
        EXPECT_EQ(t.fixedIncrement, c.dwFixedVopTimeInc);
        EXPECT_EQ(t.layerVerId, c.dwLayerVerId);
        EXPECT_EQ(l.aspectRatio, c.dwAspectRatio);
        if (t.result == MPEG4_CONFIG_OK) {
            EXPECT_EQ(data.size() * 8, c.dwResultPos);
        }
    }
}

TEST(MPEG4Config, Refusals)
{
    Layer l;
    l.shape = 1;
    tagMPEG4StrmConfig c = Parse(Write(l), false);
    EXPECT_EQ(MPEG4_CONFIG_SHAPE, c.nResult);
    EXPECT_EQ(30u, c.dwTimeIncResolution); // timing was read first

    EXPECT_EQ(MPEG4_CONFIG_BINARY_ONLY, ResultOf([](Layer& x) { x.shape = 2; }, false));
    // The one-bit increment keeps the later fields where a resolution of 1 would put them, so only
    // the zero resolution is at fault.
    EXPECT_EQ(MPEG4_CONFIG_ZERO_RESOLUTION, ResultOf(
                                                [](Layer& x) {
                                                    x.resolution = 0;
                                                    x.fixedRate = true;
                                                    x.incrementBits = 1;
                                                },
                                                false));
    EXPECT_EQ(MPEG4_CONFIG_MARKER, ResultOf([](Layer& x) { x.timingMarker = 0; }, false));
    EXPECT_EQ(MPEG4_CONFIG_FGS, ResultOf([](Layer& x) { x.objectTypeIndication = 18; }, false));
    EXPECT_EQ(MPEG4_CONFIG_NOT_VIDEO, ResultOf([](Layer& x) { x.objectType = 2; }, false));

    // User data before the visual object that runs to the end.
    const std::vector<uint8_t> userData = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB2, 'x', 'y'};
    // Sequence header, profile byte 1, then user data "xy" with nothing after it, so no visual
    // object is found.
    EXPECT_EQ(MPEG4_CONFIG_USER_DATA_ERROR, Parse(userData, false).nResult);

    // A video object plane where the video object should be, and a short
    // video header where the layer should be.
    std::vector<uint8_t> noObject = Write(Layer());
    // The default sequence header, profile and visual object header fill 11 bytes (4 + 1 + 4 + 2),
    // so the video object start code's last byte sits at 14 and the layer's start code runs from
    // 15.
    noObject[11 + 3] = 0xB6;
    EXPECT_EQ(MPEG4_CONFIG_NO_VIDEO_OBJECT, Parse(noObject, false).nResult);
    std::vector<uint8_t> noLayer = Write(Layer());
    noLayer[15 + 3] = 0x00;
    EXPECT_EQ(MPEG4_CONFIG_SHORT_HEADER, Parse(noLayer, false).nResult);

    // Null data of size 0 is refused.
    EXPECT_FALSE(ParseMPEG4ConfigData(nullptr, 0, &c));
}

// A configuration repeated with other user data, or with user data added
// or left out, is the same; a header that differs in any field, one the
// parser keeps or one it reads past, or that is cut short, is another.
TEST(MPEG4Config, SameConfigurationWhateverItsUserData)
{
    // Compared both ways, so a difference counts whichever buffer comes first.
    const auto same = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return SameMPEG4Config(a.data(), a.size(), b.data(), b.size()) &&
               SameMPEG4Config(b.data(), b.size(), a.data(), a.size());
    };
    Layer l;
    l.userDataBeforeObject = true;
    const std::vector<uint8_t> first = Write(l);
    EXPECT_TRUE(same(first, first));
    // Other text, longer text and no text at all.
    for (const char* text : {"camerb", "a longer mark of the encoder", ""}) {
        l.userData = text;
        EXPECT_TRUE(same(first, Write(l))) << text;
    }
    l.userDataBeforeObject = false;
    EXPECT_TRUE(same(first, Write(l)));
    l.trailingUserData = true; // to the end, no start code after it
    EXPECT_TRUE(same(first, Write(l)));

    // Fields the parser keeps and ones it only reads past, plus the profile and the sequence
    // header itself.
    const std::function<void(Layer&)> changes[] = {
        [](Layer& x) { x.width = 642; },     [](Layer& x) { x.interlaced = 1; },
        [](Layer& x) { x.resolution = 25; }, [](Layer& x) { x.resyncDisable = 0; },
        [](Layer& x) { x.profile = 0xF5; },  [](Layer& x) { x.sequence = false; },
    };
    for (const auto& change : changes) {
        Layer other;
        other.userDataBeforeObject = true;
        change(other);
        EXPECT_FALSE(same(first, Write(other)));
    }
    // One byte short and empty each differ from the full header; two empty buffers are the same.
    EXPECT_FALSE(same(first, std::vector<uint8_t>(first.begin(), first.end() - 1)));
    EXPECT_FALSE(same(first, {}));
    EXPECT_TRUE(SameMPEG4Config(nullptr, 0, nullptr, 0));
}
