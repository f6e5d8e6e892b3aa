// The MJPEG stream end to end on loopback: the emulated camera serves
// pictures that ffmpeg made, and every picture the render callback gets is
// compared with ffmpeg's own RGBA decode of the same file.
#include "../codec/CodecTestUtil.h"
#include "../http/HttpCtrlTestUtil.h"
#include "../record/AviTestUtil.h"
#include "ChildProcess.h"
#include "ClientTestUtil.h"
#include "DiagCapture.h"
#include "stream/CHTTPMJPStrm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

using httptest::Eventually;
using httptest::Recorder;

namespace {

const unsigned long kSizeEvent = 13 * 65536 + 1;
const unsigned long kTooLargeEvent = 14 * 65536 + 1;

// One picture file and ffmpeg's decode of it.
struct Reference {
    std::string name;
    int width = 0, height = 0;
    std::string jpeg, rgba;
};

// Pictures of a high-contrast source: every hue, black and white grid lines,
// the hue turned from picture to picture. count pictures per size, named
// <prefix><n>.jpg from 1.
std::vector<Reference> MakePictures(const std::string& dir,
                                    const std::vector<std::pair<std::string, std::string>>& sizes,
                                    int count)
{
    std::string make, outputs, decode, refs;
    int input = 0;
    for (const auto& [prefix, size] : sizes) {
        // A finite source: ffmpeg 5.1 can spin for ever on an endless one
        // once every output has its frames.
        make += " -f lavfi -i \"colorspectrum=type=all:size=" + size +
                ":rate=10:duration=" + std::to_string(count / 10 + 1) +
                ",drawgrid=w=40:h=40:t=3:c=black,drawgrid=x=20:y=20:w=40:h=40:t=2:c=white,"
                "hue=h=t*100\"";
        outputs += " -map " + std::to_string(input) + ":v -frames:v " + std::to_string(count) +
                   " -pix_fmt yuvj420p -q:v 2 '" + dir + "/" + prefix + "%d.jpg'";
        decode += " -i '" + dir + "/" + prefix + "%d.jpg'";
        refs += " -map " + std::to_string(input++) + ":v -f rawvideo -pix_fmt rgba '" + dir + "/" +
                prefix + ".rgba'";
    }
    if (avitest::Ffmpeg(make + outputs) != 0 || avitest::Ffmpeg(decode + refs) != 0)
        throw std::runtime_error("ffmpeg could not make the pictures");
    std::vector<Reference> out;
    for (const auto& [prefix, size] : sizes) {
        const std::string all = testsupport::ReadFile(dir + "/" + prefix + ".rgba");
        const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
        const size_t bytes = size_t(w) * size_t(h) * 4;
        for (int n = 1; n <= count; ++n) {
            Reference r{prefix + std::to_string(n), w, h, "", ""};
            r.jpeg = testsupport::ReadFile(dir + "/" + r.name + ".jpg");
            r.rgba = all.substr(bytes * size_t(n - 1), bytes);
            if (r.jpeg.empty() || r.rgba.size() != bytes)
                throw std::runtime_error("missing picture " + r.name);
            out.push_back(r);
        }
    }
    return out;
}

// Pictures that libjpeg-turbo's cjpeg makes of the same source, at sizes
// w x h with the chroma sampling given, and its djpeg's decode of them
// (codectest::MakeLibjpegPicture).
std::vector<Reference>
MakeLibjpegPictures(const std::string& dir,
                    const std::vector<std::tuple<std::string, int, int, std::string>>& list)
{
    std::vector<Reference> out;
    for (const auto& [name, w, h, sampling] : list) {
        const codectest::LibjpegPicture p =
            codectest::MakeLibjpegPicture(dir + "/" + name, w, h, sampling);
        if (p.jpeg.empty())
            throw std::runtime_error("could not make " + name);
        out.push_back({name, w, h, std::string(p.jpeg.begin(), p.jpeg.end()),
                       std::string(p.rgba.begin(), p.rgba.end())});
    }
    return out;
}

const int kRgb[3] = {0, 1, 2};
const codectest::Layout kRgba = {4, kRgb, false};

struct Delivery {
    BITMAPINFOHEADER bih;
    unsigned long bytes;
    int fed;           // the picture fed last, by reference index
    double psnr;       // against that reference
    double worst;      // its worst channel
    double lastColumn; // its worst channel in the last column
    double at;         // when it was shown, monotonic seconds
};

struct Fed {
    int ref; // -1: no whole picture of the references
    long long stamp;
    long long wallMs; // when it was fed
    unsigned long len;
};

// What the stream fed and showed; outlives the stream.
struct Screen {
    struct State {
        std::vector<Delivery> shown;
        std::vector<Fed> fed;
        int afterOff = 0; // pictures shown while callback mode was off
        size_t CountFed(int ref) const
        {
            return size_t(
                std::count_if(fed.begin(), fed.end(), [&](const Fed& f) { return f.ref == ref; }));
        }
    };

    explicit Screen(const std::vector<Reference>& r) : refs(r) {}

    static void OnPicture(void* user, BITMAPINFOHEADER* bih, unsigned char* px, unsigned long bytes)
    {
        auto* s = static_cast<Screen*>(user);
        const double at = testsupport::MonotonicNow();
        std::lock_guard<std::mutex> g(s->mu);
        s->state.afterOff += s->off;
        const int fed = s->state.fed.empty() ? -1 : s->state.fed.back().ref;
        const bool sized = fed >= 0 && bih->biWidth == s->refs[size_t(fed)].width &&
                           -bih->biHeight == s->refs[size_t(fed)].height;
        Delivery d{*bih, bytes, fed, 0, 0, 0, at};
        if (sized) {
            const auto* ref = reinterpret_cast<const uint8_t*>(s->refs[size_t(fed)].rgba.data());
            const int w = bih->biWidth, h = -bih->biHeight;
            d.psnr = codectest::PsnrRgb(px, 4, kRgb, false, ref, w, h);
            d.worst = codectest::WorstChannelPsnr(px, kRgba, ref, w, h);
            d.lastColumn = codectest::WorstChannelPsnr(px, kRgba, ref, w, h, w - 1);
        }
        s->state.shown.push_back(d);
    }

    // The picture of the references that the frame holds whole (padding may
    // follow its start marker); of several (a thumbnail inside), the one that
    // ends last.
    void OnFed(const unsigned char* p, unsigned long len, long long stamp)
    {
        const std::string frame(reinterpret_cast<const char*>(p), len);
        int ref = -1;
        size_t end = 0;
        for (size_t i = 0; frame.compare(0, 2, "\xff\xd8") == 0 && i < refs.size(); ++i) {
            const std::string& j = refs[i].jpeg;
            const size_t at = frame.find(j.data() + 2, 2, j.size() - 2);
            if (at != std::string::npos && at + j.size() - 2 > end) {
                ref = int(i);
                end = at + j.size() - 2;
            }
        }
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        std::lock_guard<std::mutex> g(mu);
        state.fed.push_back(
            {ref, stamp, std::chrono::duration_cast<std::chrono::milliseconds>(wall).count(), len});
    }

    void SetOff(bool value)
    {
        std::lock_guard<std::mutex> g(mu);
        off = value;
    }
    State Snapshot()
    {
        std::lock_guard<std::mutex> g(mu);
        return state;
    }
    // Every picture shown is the one fed last, decoded as ffmpeg decodes it.
    void ExpectFaithful()
    {
        const State st = Snapshot();
        for (size_t i = 0; i < st.shown.size(); ++i)
            EXPECT_TRUE(st.shown[i].fed >= 0 && st.shown[i].psnr >= 40.0)
                << "picture " << i << ": " << st.shown[i].fed << ", " << st.shown[i].psnr << " dB";
    }

    const std::vector<Reference>& refs;
    std::mutex mu;
    State state;
    bool off = false;
};

class WatchedStream : public CHTTPMJPStrm {
public:
    explicit WatchedStream(Screen& screen) : CHTTPMJPStrm(1124, false, 0), m_screen(screen) {}

protected:
    void FeedStreamItem(const unsigned char* p, unsigned long len, long long* stamp) override
    {
        m_screen.OnFed(p, len, *stamp);
        CHTTPMJPStrm::FeedStreamItem(p, len, stamp);
    }

private:
    Screen& m_screen;
};

WatchedStream* StartStream(Screen& screen, Recorder& ev, int port,
                           const char* path = "/video/mjpg.cgi")
{
    auto* s = new WatchedStream(screen);
    ev.stream = reinterpret_cast<unsigned long>(s);
    s->SetNotifyMessageCB(Recorder::OnEvent, &ev);
    if (!s->Create()) {
        s->Destroy();
        return nullptr;
    }
    s->SetCallbackRenderMode(true, Screen::OnPicture, &screen);
    EXPECT_TRUE(s->InitDecoder(false));
    s->Connect("127.0.0.1", unsigned(port), path, true);
    return s;
}

// Plays the stream until count pictures were fed; then every picture fed
// is whole, every one shown is ffmpeg's decode of it, and the owner heard
// of pictures and sizes only: no connection event.
void ExpectWholePictures(Screen& screen, Recorder& ev, int port, size_t count)
{
    WatchedStream* s = StartStream(screen, ev, port);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Eventually([&] { return screen.Snapshot().fed.size() >= count; }, 60));
    s->UninitDecoder();
    s->Destroy();
    const Screen::State st = screen.Snapshot();
    EXPECT_EQ(st.CountFed(-1), 0u);
    EXPECT_GE(st.shown.size(), 3u); // a slow machine decodes fewer than it is fed
    screen.ExpectFaithful();
    for (unsigned long v : ev.Values())
        EXPECT_TRUE(v == 1 || v == kSizeEvent) << v;
}

// A server that takes the port it is given: a free one, tried again should
// another program take it first. Its listening socket is looked for without
// connecting: ffmpeg's server takes a single client.
std::unique_ptr<testsupport::ChildProgram>
ListeningOnAFreePort(const std::function<std::vector<std::string>(unsigned)>& args,
                     const std::string& output, unsigned* port)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        *port = rilotest::ClosedPort();
        auto program = std::make_unique<testsupport::ChildProgram>(args(*port), output);
        if (program->WaitReady(30, [&] { return rilotest::PortListening(*port); }))
            return program;
    }
    return nullptr;
}

void Replace(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = text->find(from); at != std::string::npos;
         at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// nginx in the foreground in one process, its files in DIR, on PORT: a
// redirect, and a reverse proxy to the camera with its default buffering.
const char kNginxConfig[] = R"(daemon off;
master_process off;
error_log stderr;
pid DIRnginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path DIRbody;
    proxy_temp_path DIRproxy;
    fastcgi_temp_path DIRfastcgi;
    uwsgi_temp_path DIRuwsgi;
    scgi_temp_path DIRscgi;
    server {
        listen 127.0.0.1:PORT;
        location = /video/mjpg.cgi { return 302 /stream/mjpg.cgi; }
        location /stream/ { proxy_pass http://127.0.0.1:CAMERA/video/; }
    }
}
)";

// The emulator's route serving the pictures named (with extra part keys).
std::string CameraConfig(const avitest::TempDir& dir, const std::string& multipartKeys,
                         const std::vector<std::pair<std::string, std::string>>& parts,
                         const std::string& routeKeys = "")
{
    std::string list;
    for (const auto& [name, more] : parts)
        list += std::string(list.empty() ? "" : ",") + R"({"file":")" + dir.Path(name + ".jpg") +
                "\"" + more + "}";
    return R"({"routes":{"/video/mjpg.cgi":{)" + routeKeys + R"("body":{"multipart":{)" +
           multipartKeys + R"("parts":[)" + list + "]}}}}}";
}

BITMAPINFOHEADER Descriptor(int w, int h)
{
    BITMAPINFOHEADER b{};
    b.biSize = 40;
    b.biWidth = w;
    b.biHeight = -h;
    b.biPlanes = 1;
    b.biBitCount = 32;
    b.biSizeImage = uint32_t(w * h * 4);
    return b;
}

} // namespace

// Descriptor, size change and its event, pixels, stamps and statistics.
TEST(MjpegStream, LivePictureFollowsTheCamera)
{
    avitest::TempDir dir;
    const auto refs = MakePictures(dir.Path(""), {{"v", "640x480"}, {"q", "320x240"}}, 3);
    const int kBase = 100500, kStep = 40, kNoStamp = 4; // q2 comes without stamp fields
    testsupport::HttpEmulator cam(
        CameraConfig(dir, R"("fps":30,"stamp_base_ms":100500,"stamp_step_ms":40,)",
                     {{"v1", ""},
                      {"v2", ""},
                      {"v3", ""},
                      {"q1", ""},
                      {"q2", R"(,"timestamps":false)"},
                      {"q3", ""}}));
    Screen screen(refs);
    Recorder ev;
    const double started = testsupport::MonotonicNow();
    WatchedStream* s = StartStream(screen, ev, cam.Port());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Eventually(
        [&] {
            return screen.Snapshot().shown.size() >= 14 &&
                   testsupport::MonotonicNow() > started + 2.5;
        },
        60));
    EXPECT_TRUE(Eventually([&] { return ev.Count(kSizeEvent) >= 2; }, 10)); // 640x480, then 320x240
    double fps = 0;
    unsigned long bps = 0;
    int cx = 0, cy = 0;
    // The camera sends 30 a second, a loaded machine takes fewer: this checks
    // the rate's scale (pictures a second), not the camera's pace.
    EXPECT_TRUE(Eventually(
        [&] {
            s->GetFPS(&fps);
            return fps > 2;
        },
        30))
        << fps;
    EXPECT_LT(fps, 100);
    s->GetBPS(&bps);
    EXPECT_TRUE(s->GetVideoResolution(&cx, &cy));
    EXPECT_TRUE((cx == 640 && cy == 480) || (cx == 320 && cy == 240)) << cx << "x" << cy;
    EXPECT_GT(bps, 0u);
    s->UninitDecoder();
    s->Destroy();

    const Screen::State st = screen.Snapshot();
    const BITMAPINFOHEADER vga = Descriptor(640, 480), qvga = Descriptor(320, 240);
    EXPECT_EQ(std::memcmp(&st.shown[0].bih, &vga, sizeof vga), 0);
    EXPECT_EQ(st.shown[0].bytes, 1228800ul);
    auto small = std::find_if(st.shown.begin(), st.shown.end(),
                              [](const Delivery& d) { return d.bih.biWidth == 320; });
    ASSERT_NE(small, st.shown.end());
    EXPECT_EQ(std::memcmp(&small->bih, &qvga, sizeof qvga), 0);
    EXPECT_EQ(small->bih.biSizeImage, 307200u);
    EXPECT_GE(small->bytes, 1228800ul);
    screen.ExpectFaithful();

    // Each picture carries its own part's stamp; the one without gets the
    // wall clock's milliseconds.
    EXPECT_EQ(st.fed[0].stamp, kBase);
    for (const Fed& f : st.fed) {
        ASSERT_GE(f.ref, 0);
        if (f.ref == kNoStamp)
            EXPECT_TRUE(f.stamp <= f.wallMs && f.stamp > f.wallMs - 1000)
                << f.stamp << " at " << f.wallMs;
        else
            EXPECT_TRUE((f.stamp - kBase) % kStep == 0 && (f.stamp - kBase) / kStep % 6 == f.ref)
                << f.stamp;
    }
}

// Decoding stopped and restarted at the same size, callback mode switched
// while pictures flow, a null callback, recording while not decoding.
TEST(MjpegStream, RestartSwitchOffAndRecord)
{
    avitest::TempDir dir;
    const auto refs = MakePictures(dir.Path(""), {{"v", "640x480"}}, 3);
    testsupport::HttpEmulator cam(
        CameraConfig(dir, R"("fps":40,)", {{"v1", ""}, {"v2", ""}, {"v3", ""}}));
    Screen screen(refs);
    Recorder ev;
    WatchedStream* s = StartStream(screen, ev, cam.Port());
    ASSERT_NE(s, nullptr);
    auto waitFor = [&](bool shown, size_t more) {
        auto count = [&] {
            const auto st = screen.Snapshot();
            return shown ? st.shown.size() : st.fed.size();
        };
        const size_t target = count() + more;
        return Eventually([&] { return count() >= target; }, 30);
    };
    ASSERT_TRUE(waitFor(true, 3));

    s->UninitDecoder();
    screen.SetOff(true);
    const std::string avi = dir.Path("rec.avi");
    CAVIWriter* h = s->InitRecorder(avi.c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(waitFor(false, 15));
    s->ReleaseRecorder(h);
    s->UninitRecorder();

    // Restarted at the same size: pictures again.
    screen.SetOff(false);
    EXPECT_TRUE(s->InitDecoder(false));
    EXPECT_TRUE(waitFor(true, 5));

    // No callback once switching callback mode off has returned; the
    // statistics read meanwhile from this thread.
    for (int i = 0; i < 100; ++i) {
        s->SetCallbackRenderMode(false, nullptr, nullptr);
        screen.SetOff(true);
        double fps;
        unsigned long bps;
        int cx, cy;
        s->GetFPS(&fps);
        s->GetBPS(&bps);
        s->GetVideoResolution(&cx, &cy);
        usleep(useconds_t(1000 * (i % 5)));
        screen.SetOff(false);
        s->SetCallbackRenderMode(true, Screen::OnPicture, &screen);
        usleep(3000);
    }
    s->SetCallbackRenderMode(true, nullptr, nullptr); // never called through
    screen.SetOff(true);
    EXPECT_TRUE(waitFor(false, 10));
    s->UninitDecoder();
    s->Destroy();
    EXPECT_EQ(screen.Snapshot().afterOff, 0);
    screen.ExpectFaithful();

    auto video = avitest::ProbeFile(avi).Stream("video");
    EXPECT_EQ(video["codec_name"], "mjpeg");
    EXPECT_EQ(video["width"], "640");
    EXPECT_GE(std::atoi(video["nb_read_frames"].c_str()), 10);
}

// A part larger than the content buffer (which grows to the length the part
// declares), a picture with an EXIF thumbnail, and a camera that closes in
// mid-picture: every picture fed is whole and every picture shown is right,
// before and after the reconnect.
TEST(MjpegStream, OversizePartExifPictureAndReconnect)
{
    avitest::TempDir dir;
    const auto refs =
        MakePictures(dir.Path(""), {{"v", "640x480"}, {"q", "320x240"}, {"t", "96x64"}}, 2);
    const int v1 = 0, v2 = 1, q1 = 2, q2 = 3, t1 = 4; // the order MakePictures gives
    // Close in the middle of the second cycle's first picture.
    const size_t kHead = 110, kPadded = 600000;
    const size_t cycle = refs[v1].jpeg.size() + kPadded + refs[q1].jpeg.size() +
                         refs[t1].jpeg.size() + 100 + refs[q2].jpeg.size() + 4 * kHead;
    const size_t closeAfter = cycle + kHead + refs[v1].jpeg.size() / 2;
    testsupport::HttpEmulator cam(
        CameraConfig(dir, R"("fps":30,)",
                     {{"v1", ""},
                      {"v2", R"(,"pad_to":600000)"},
                      {"q1", R"(,"exif_thumbnail":")" + dir.Path("t1.jpg") + "\""},
                      {"q2", ""}},
                     R"("close_after":)" + std::to_string(closeAfter) + ","));
    Screen screen(refs);
    Recorder ev;
    WatchedStream* s = StartStream(screen, ev, cam.Port());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Eventually([&] { return screen.Snapshot().CountFed(q2) >= 2; }, 60));
    s->UninitDecoder();
    s->Destroy();

    const Screen::State st = screen.Snapshot();
    EXPECT_GE(cam.AcceptTimes().size(), 2u);
    EXPECT_GE(st.CountFed(v2), 1u); // the oversize part
    EXPECT_EQ(ev.Count(kTooLargeEvent), 0u);
    EXPECT_GE(st.CountFed(v1), 2u);
    EXPECT_GE(st.CountFed(q1), 2u); // whole, with its thumbnail
    EXPECT_EQ(st.CountFed(t1), 0u);
    EXPECT_EQ(st.CountFed(-1), 0u); // nothing cut short by the close
    for (const Delivery& d : st.shown)
        EXPECT_NE(d.bih.biWidth, 96);
    screen.ExpectFaithful();
}

// Pictures of odd sizes from cjpeg, in 4:2:0 and 4:2:2, shown as libjpeg
// decodes them: an odd height converts as an even one does, so colour edges
// keep their place in every row, and a width that is no multiple of 8 has
// its last columns converted too; an even size beside them.
TEST(MjpegStream, OddSizesShowAsLibjpegDecodesThem)
{
    avitest::TempDir dir;
    const auto refs = MakeLibjpegPictures(dir.Path(""), {{"a", 999, 561, "2x2"},
                                                         {"b", 999, 561, "2x1"},
                                                         {"c", 1001, 563, "2x2"},
                                                         {"d", 1001, 563, "2x1"},
                                                         {"e", 1000, 562, "2x2"},
                                                         {"f", 1366, 768, "2x2"},
                                                         {"g", 1366, 768, "2x1"},
                                                         {"h", 999, 562, "2x2"}});
    testsupport::HttpEmulator cam(CameraConfig(
        dir, R"("fps":10,)",
        {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}, {"g", ""}, {"h", ""}}));
    Screen screen(refs);
    Recorder ev;
    WatchedStream* s = StartStream(screen, ev, cam.Port());
    ASSERT_NE(s, nullptr);
    // Each shown at least once.
    const auto shownAll = [&] {
        const Screen::State st = screen.Snapshot();
        std::vector<bool> seen(refs.size());
        for (const Delivery& d : st.shown)
            if (d.fed >= 0)
                seen[size_t(d.fed)] = true;
        return std::count(seen.begin(), seen.end(), true) == long(refs.size());
    };
    EXPECT_TRUE(Eventually(shownAll, 60));
    s->UninitDecoder();
    s->Destroy();
    for (const Delivery& d : screen.Snapshot().shown) {
        ASSERT_GE(d.fed, 0);
        const Reference& r = refs[size_t(d.fed)];
        EXPECT_GE(d.worst, 45.0) << r.name << " " << r.width << "x" << r.height;
        EXPECT_GE(d.lastColumn, 45.0) << r.name << " " << r.width << "x" << r.height;
    }
}

// Five-megapixel pictures grown beyond the content buffer, with and
// without their parts declaring a length: up to 8 MiB each is shown whole,
// one of exactly 8 MiB too; one beyond is dropped and told once (a second
// one right after it is not told again), and the stream goes on with the
// next; a later one is told again, after pictures were shown.
TEST(MjpegStream, FiveMegapixelPicturesAboveAndBelowTheLimit)
{
    avitest::TempDir dir;
    const auto refs = MakePictures(dir.Path(""), {{"m", "2592x1944"}}, 5);
    const int m1 = 0, m2 = 1, huge = 2, next = 3, m5 = 4;
    const size_t kMiB = 1 << 20, kMax = CHTTPMJPStrm::kMaxContentSize;
    for (const Reference& r : refs)
        ASSERT_TRUE(r.jpeg.size() > CHTTPMJPStrm::kContentSize && r.jpeg.size() < kMiB * 6)
            << r.jpeg.size();
    const auto pad = [](size_t bytes, bool length) {
        return R"(,"pad_to":)" + std::to_string(bytes) +
               (length ? "" : R"(,"content_length":false)");
    };
    const std::string noLength = R"(,"content_length":false)";
    testsupport::HttpEmulator cam(CameraConfig(dir, R"("fps":5,"count":8,)",
                                               {{"m1", noLength},
                                                {"m2", pad(6 * kMiB, false)},
                                                {"m3", pad(9 * kMiB, false)},
                                                {"m3", pad(9 * kMiB, false)},
                                                {"m4", noLength},
                                                {"m5", pad(kMax, true)},
                                                {"m3", pad(kMax + 100000, true)},
                                                {"m4", ""}},
                                               R"("at_end":"stall",)"));
    Screen screen(refs);
    Recorder ev;
    WatchedStream* s = StartStream(screen, ev, cam.Port());
    ASSERT_NE(s, nullptr);
    // The last picture fed is shown too before decoding stops.
    EXPECT_TRUE(Eventually(
        [&] {
            const Screen::State st = screen.Snapshot();
            return st.CountFed(next) >= 2 && st.shown.size() >= st.fed.size();
        },
        60));
    EXPECT_TRUE(Eventually([&] { return ev.Count(kTooLargeEvent) >= 2; }, 60));
    s->UninitDecoder();
    s->Destroy();
    const Screen::State st = screen.Snapshot();
    EXPECT_EQ(st.CountFed(huge), 0u);
    EXPECT_EQ(st.CountFed(-1), 0u);
    for (int ref : {m1, m2, m5})
        EXPECT_EQ(st.CountFed(ref), 1u) << refs[size_t(ref)].name;
    // Each picture whole, nothing after it.
    for (const Fed& f : st.fed) {
        ASSERT_GE(f.ref, 0);
        const Reference& r = refs[size_t(f.ref)];
        EXPECT_EQ(f.len, f.ref == m2 ? 6 * kMiB : f.ref == m5 ? kMax : r.jpeg.size()) << r.name;
    }
    EXPECT_EQ(st.shown.size(), st.fed.size());
    EXPECT_EQ(ev.Count(kTooLargeEvent), 2u);
    EXPECT_EQ(cam.AcceptTimes().size(), 1u);
    screen.ExpectFaithful();
}

// A camera at 2 pictures a second, some parts declaring their length,
// some not and some declaring a few bytes too few, that then falls silent:
// each picture is shown whole as soon as its last byte is in, well within
// the picture interval, and the last one is shown and recorded too.
TEST(MjpegStream, EachPictureShownAsItCompletesTheLastBeforeSilenceToo)
{
    avitest::TempDir dir;
    const int kPictures = 5;
    const auto refs = MakePictures(dir.Path(""), {{"v", "320x240"}}, kPictures);
    const std::string noLength = R"(,"content_length":false)";
    const auto fewer = [](int bytes) { return R"(,"length_offset":-)" + std::to_string(bytes); };
    testsupport::HttpEmulator cam(CameraConfig(
        dir, R"("fps":2,"sent_log":"sent.log","count":)" + std::to_string(kPictures) + ",",
        {{"v1", ""}, {"v2", noLength}, {"v3", fewer(2)}, {"v4", noLength}, {"v5", fewer(50)}},
        R"("at_end":"stall","body_after_file":"go",)"));
    Screen screen(refs);
    Recorder ev;
    WatchedStream* s = StartStream(screen, ev, cam.Port());
    ASSERT_NE(s, nullptr);
    const std::string avi = dir.Path("rec.avi");
    CAVIWriter* h = s->InitRecorder(avi.c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    testsupport::WriteFile(cam.Dir() + "/go", "", "latency test");
    EXPECT_TRUE(
        Eventually([&] { return screen.Snapshot().shown.size() >= size_t(kPictures); }, 30));
    s->ReleaseRecorder(h);
    s->UninitRecorder();
    s->UninitDecoder();
    s->Destroy();

    // The camera logs a part once its send has returned, which may be after
    // the client has taken it.
    EXPECT_TRUE(
        Eventually([&] { return cam.SentTimes("sent.log").size() == size_t(kPictures); }, 30));
    std::vector<double> sent = cam.SentTimes("sent.log");
    sent.resize(kPictures);
    const Screen::State st = screen.Snapshot();
    ASSERT_EQ(st.shown.size(), size_t(kPictures));
    for (size_t i = 0; i < st.shown.size(); ++i) {
        EXPECT_EQ(st.shown[i].fed, int(i));
        // An upper bound, loose for a loaded machine: a picture held for the
        // next one's start came a whole interval (500 ms) late.
        EXPECT_LT(st.shown[i].at - sent[i], 0.4) << "picture " << i;
    }
    screen.ExpectFaithful();
    EXPECT_EQ(avitest::ProbeFile(avi).Stream("video")["nb_read_frames"], std::to_string(kPictures));
}

// The camera redirects to a second one on another port of the same host,
// whose body comes chunked (chunks that split the pictures, size lines
// split across sends, an extension) under reply headers whose lines end in
// a bare LF: the pictures are those of the second camera, as without chunks.
TEST(MjpegStream, ChunkedPicturesFromARedirectedCamera)
{
    avitest::TempDir dir;
    const auto refs = MakePictures(dir.Path(""), {{"v", "640x480"}}, 3);
    testsupport::HttpEmulator far(CameraConfig(
        dir, R"("fps":30,)", {{"v1", ""}, {"v2", ""}, {"v3", ""}},
        R"("lf_header":true,"chunked":{"sizes":[4093,1,17,20000,2],"extension":";p=\"x\"",
           "split_size_lines":5},)"));
    testsupport::HttpEmulator cam(R"({"routes":{"/video/mjpg.cgi":{"status":302,
        "headers":{"Location":"http://127.0.0.1:)" +
                                  std::to_string(far.Port()) + R"(/video/mjpg.cgi"}}}})");
    Screen screen(refs);
    Recorder ev;
    ExpectWholePictures(screen, ev, cam.Port(), 30);
    EXPECT_EQ(cam.Requests().size(), 1u);
    EXPECT_EQ(far.Requests().size(), 1u);
}

// nginx in front of the camera: its "return 302" sends the client on to the
// proxied path (an absolute Location on nginx's own address), and its
// proxy_pass chunks the camera's body as it pleases.
TEST(MjpegStream, ThroughNginxRedirectAndProxy)
{
    ASSERT_EQ(access("/usr/sbin/nginx", X_OK), 0) << "nginx is not installed (scripts/setup)";
    avitest::TempDir dir;
    const auto refs = MakePictures(dir.Path(""), {{"h", "1280x720"}}, 3);
    testsupport::HttpEmulator cam(
        CameraConfig(dir, R"("fps":30,)", {{"h1", ""}, {"h2", ""}, {"h3", ""}}));
    const std::string conf = dir.Path("nginx.conf");
    unsigned port = 0;
    const auto nginx = ListeningOnAFreePort(
        [&](unsigned p) {
            std::string text = kNginxConfig;
            Replace(&text, "DIR", dir.Path(""));
            Replace(&text, "PORT", std::to_string(p));
            Replace(&text, "CAMERA", std::to_string(cam.Port()));
            testsupport::WriteFile(conf, text, "nginx test");
            return std::vector<std::string>{"/usr/sbin/nginx", "-p", dir.Path(""), "-c", conf, "-e",
                                            "stderr"};
        },
        dir.Path("nginx.out"), &port);
    ASSERT_TRUE(nginx) << testsupport::ReadFile(dir.Path("nginx.out"));
    // What nginx answers a client: the redirect, and the body chunked.
    std::string head;
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    avitest::Run("curl -s -m 1 -D - -o /dev/null " + url + "/video/mjpg.cgi " + url +
                     "/stream/mjpg.cgi",
                 &head);
    EXPECT_NE(head.find("Location: " + url + "/stream/mjpg.cgi\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;

    Screen screen(refs);
    Recorder ev;
    ExpectWholePictures(screen, ev, int(port), 30);
}

// ffmpeg's own HTTP server (-listen 1), which sends its multipart writer's
// output in chunks of its write size, at 1280x720: every picture fed is one
// that ffmpeg sent, whole, in order, and shown as ffmpeg decodes it, the
// last one too, though no picture follows it before the stream ends.
TEST(MjpegStream, FfmpegListeningServer)
{
    avitest::TempDir dir;
    const int kCount = 24; // distinct: the pictures' hue turns round in 36
    const auto refs = MakePictures(dir.Path(""), {{"h", "1280x720"}}, kCount);
    unsigned port = 0;
    const auto ffmpeg = ListeningOnAFreePort(
        [&](unsigned p) {
            return std::vector<std::string>{"ffmpeg",
                                            "-nostdin",
                                            "-v",
                                            "error",
                                            "-re",
                                            "-framerate",
                                            "30",
                                            "-i",
                                            dir.Path("h%d.jpg"),
                                            "-c:v",
                                            "copy",
                                            "-f",
                                            "mpjpeg",
                                            "-listen",
                                            "1",
                                            "http://127.0.0.1:" + std::to_string(p) +
                                                "/video/mjpg.cgi"};
        },
        dir.Path("ffmpeg.out"), &port);
    ASSERT_TRUE(ffmpeg) << testsupport::ReadFile(dir.Path("ffmpeg.out"));
    Screen screen(refs);
    Recorder ev;
    WatchedStream* s = StartStream(screen, ev, int(port));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Eventually([&] { return screen.Snapshot().fed.size() >= size_t(kCount); }, 60))
        << screen.Snapshot().fed.size() << " " << testsupport::ReadFile(dir.Path("ffmpeg.out"));
    s->UninitDecoder();
    s->Destroy();
    const Screen::State st = screen.Snapshot();
    ASSERT_EQ(st.fed.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(st.fed[size_t(i)].ref, i) << i;
    screen.ExpectFaithful();
}
