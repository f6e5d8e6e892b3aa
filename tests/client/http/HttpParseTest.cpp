// Field lookup, Digest challenge and answer, status line, and the receive
// path fed by hand (no thread, no network).
#include "http/CChunkedDecoder.h"
#include "http/CHTTPCtrl.h"
#include "http/HttpParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Fills the output with 0x7f bytes before the call and reads the result back up to its first NUL,
// so the returned text shows exactly what GetFiledValue terminated. On no match the value is
// cleared.
bool Field(const std::string& data, const char* name, std::string* value, size_t outLen = 256)
{
    std::string out(outLen, '\x7f');
    bool ok = GetFiledValue(data.data(), data.size(), name, &out[0], outLen);
    *value = ok ? std::string(out.c_str()) : "";
    return ok;
}

TEST(GetFiledValue, MatchesOnlyAtLineStartsAndKeepsTheColon)
{
    // Name matching ignores case and is anchored at line starts. "X-Content-Type" and
    // "Content-Type-Options" are passed over, and the later "content-TYPE" line is the one
    // returned.
    const std::string h = "HTTP/1.1 200 OK\r\nX-Content-Type: text/evil\r\n"
                          "Content-Type-Options: nosniff\r\ncontent-TYPE: image/jpeg\r\n\r\n";
    std::string v;
    ASSERT_TRUE(Field(h, "Content-Type", &v));
    // The value begins right after the name, so the colon and blank come with it.
    EXPECT_EQ(v, ": image/jpeg");
    // Passing the name with its colon, as "x-ts-sec:", leaves only " 12".
    ASSERT_TRUE(Field("x-ts-sec: 12\r\nrest", "x-ts-sec:", &v));
    EXPECT_EQ(v, " 12");
    // The only candidate line is "X-Content-Type", which does not start with the name, so the
    // lookup fails.
    EXPECT_FALSE(Field("HTTP/1.1 200 OK\r\nX-Content-Type: a\r\n\r\n", "content-type", &v));
}

TEST(GetFiledValue, BoundedByInputAndOutput)
{
    std::string v;
    // No line end inside the data: the value may go on, so it is not taken.
    EXPECT_FALSE(Field("Content-Length: 12", "content-length", &v));
    // Too long for the output.
    EXPECT_FALSE(Field("Content-Type: 0123456789\r\n", "content-type", &v, 8));
    // With 13 bytes of room, the 12-character ": 0123456789" fits with its terminating NUL. With 8
    // it was refused rather than cut.
    EXPECT_TRUE(Field("Content-Type: 0123456789\r\n", "content-type", &v, 13));
    EXPECT_EQ(v, ": 0123456789");
    // Name not shorter than the data, empty value.
    EXPECT_FALSE(Field("Content-Type", "content-type", &v));
    // A name followed directly by its line end has no value, so it is refused as well.
    EXPECT_FALSE(Field("Content-Type\r\n\r\n", "content-type", &v));
    // Data containing NUL bytes is still read by length.
    std::string bin("\xff\xd8\0\0\r\nx-ts-usec: 5\r\n", 19);
    ASSERT_TRUE(Field(bin, "x-ts-usec:", &v));
    EXPECT_EQ(v, " 5");
}

TEST(DigestChallenge, OnlyFromWwwAuthenticateAndBounded)
{
    // Only fields named WWW-Authenticate, in any case, are read: the X-Info parameters never
    // count. The Basic-only field is skipped, and in the last field the quoted comma inside
    // Basic's realm does not end the parameter, so parsing reaches the Digest part. Quoted values
    // lose their backslash escapes ("cam \"1\""), unquoted ones run to the comma, and stale=TRUE
    // sets stale.
    const std::string h =
        "HTTP/1.1 401 Unauthorized\r\nX-Info: nonce=\"evil\", realm=\"evil\"\r\n"
        "WWW-Authenticate: Basic realm=\"b\"\r\n"
        "www-authenticate: Basic realm=\"x, y\", Digest qop=\"auth\", realm=\"cam \\\"1\\\"\", "
        "nonce=abc123, stale=TRUE\r\n\r\n";
    DigestChallenge ch{};
    ASSERT_TRUE(ParseDigestChallenge(h.data(), h.size(), &ch));
    EXPECT_STREQ(ch.nonce, "abc123");
    EXPECT_STREQ(ch.realm, "cam \"1\"");
    EXPECT_STREQ(ch.qop, "auth");
    EXPECT_TRUE(ch.stale);

    std::string longNonce = "HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"" +
                            std::string(200, 'n') + "\"\r\n\r\n";
    // A 200-character nonce is refused as too long, so the whole parse fails instead of keeping a
    // truncated nonce.
    EXPECT_FALSE(ParseDigestChallenge(longNonce.data(), longNonce.size(), &ch));
    std::string open = "HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"r, nonce=\"abc";
    // The realm's opening quote is never closed before the data ends, so nothing is taken.
    EXPECT_FALSE(ParseDigestChallenge(open.data(), open.size(), &ch));
    std::string none = "HTTP/1.1 401 X\r\nX-WWW-Authenticate: Digest nonce=\"a\"\r\n\r\n";
    // "X-WWW-Authenticate" is a different field name, so there is no challenge at all.
    EXPECT_FALSE(ParseDigestChallenge(none.data(), none.size(), &ch));
}

TEST(DigestAnswer, MatchesTheRfc2617Example)
{
    // The challenge is filled by hand, and the client nonce "0a4f113b" is passed explicitly, so
    // the response hash is reproducible and can be compared to a fixed value.
    DigestChallenge ch{};
    std::strcpy(ch.realm, "testrealm@host.com");
    std::strcpy(ch.nonce, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    std::strcpy(ch.qop, "auth");
    char out[1024];
    ASSERT_TRUE(BuildDigestAuthorization("GET", "/dir/index.html", "Mufasa", "Circle Of Life", ch,
                                         "0a4f113b", out, sizeof out));
    EXPECT_NE(std::strstr(out, "response=\"6629fae49393a05397450978507c4ef1\""), nullptr) << out;
    // rfind with position 0 tests for a prefix. The fields come as username, realm, uri, nonce,
    // separated by commas with no blanks.
    EXPECT_EQ(std::string(out).rfind("Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
                                     "uri=\"/dir/index.html\",nonce=",
                                     0),
              0u);
    // Too small an output is refused, not cut.
    char small[64];
    // A 64-byte buffer cannot hold the whole header. The call returns false and leaves an empty
    // string rather than a partial header.
    EXPECT_FALSE(BuildDigestAuthorization("GET", "/", "u", "p", ch, "c", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(StatusCode, FirstLineOnly)
{
    // ParseStatusCode reads only the status line of the given bytes.
    auto code = [](const std::string& s) { return ParseStatusCode(s.data(), s.size()); };
    EXPECT_EQ(code("HTTP/1.1 401 Unauthorized\r\n\r\n"), 401);
    // Without a blank between version and code nothing is read. The 404 on a later line is not
    // used either, so the result is 0.
    EXPECT_EQ(code("HTTP/1.1200\r\nX-A: 404\r\n\r\n"), 0);
    // An overlong number is held at 999999999.
    EXPECT_EQ(code("HTTP/1.0 99999999999999999"), 999999999);
    EXPECT_EQ(code(""), 0);
}

TEST(ReplyEndsConnection, CloseTokenOrHttp10WithoutKeepAlive)
{
    // This is true when the reply asks for the connection to be closed after it.
    auto ends = [](const std::string& s) { return ReplyEndsConnection(s.data(), s.size()); };
    EXPECT_FALSE(ends("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"));
    // The field name and the "close" token are matched without regard to case, and blanks around
    // the token are ignored.
    EXPECT_TRUE(ends("HTTP/1.1 401 Unauthorized\r\nconnection:  Close \r\n\r\n"));
    // Tokens of every Connection field count, so "close" as the second token of the second field
    // ends the connection.
    EXPECT_TRUE(ends("HTTP/1.1 401 X\r\nConnection: TE\r\nConnection: upgrade, close\r\n\r\n"));
    // "closed" is not the token "close", and X-Connection is another field, so the connection
    // stays open.
    EXPECT_FALSE(ends("HTTP/1.1 401 X\r\nConnection: closed\r\nX-Connection: close\r\n\r\n"));
    // An HTTP/1.0 reply ends the connection unless it carries keep-alive (next line). When close
    // appears as well, close wins (line after).
    EXPECT_TRUE(ends("HTTP/1.0 401 Unauthorized\r\n\r\n"));
    EXPECT_FALSE(ends("HTTP/1.0 401 X\r\nConnection: Keep-Alive\r\n\r\n"));
    EXPECT_TRUE(ends("HTTP/1.0 401 X\r\nConnection: keep-alive, close\r\n\r\n"));
}

TEST(ReplyIsChunked, LastCodingOfTheLastField)
{
    // This is true only when chunked is the last coding of the last Transfer-Encoding field.
    auto chunked = [](const std::string& s) { return ReplyIsChunked(s.data(), s.size()); };
    EXPECT_TRUE(chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // Bare LF line ends, no blank after the colon, blanks around the comma and an uppercase token
    // are all accepted.
    EXPECT_TRUE(chunked("HTTP/1.1 200 OK\ntransfer-encoding:gzip , CHUNKED \n\n"));
    EXPECT_TRUE(chunked(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // chunked before gzip is not the final coding, so the body is not read as chunked.
    EXPECT_FALSE(chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"));
    EXPECT_FALSE(chunked("HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n\r\n"));
    // The token must be exactly chunked, not a word that begins with it.
    EXPECT_FALSE(chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunkedx\r\n\r\n"));
}

// Where a Location leads from http://HOST:8080/video/mjpg.cgi?x=1 (or the
// https form): its path and port, or "" when it is not followed.
std::string Redirect(const char* location, const char* host = "127.0.0.1",
                     const char* scheme = "http", unsigned long outLen = 1024)
{
    // One byte beyond outLen is allocated. Filling with 'z' makes a missing terminator show in the
    // returned text.
    std::vector<char> out(outLen + 1, 'z');
    unsigned port = 0;
    if (!ResolveRedirect(location, scheme, host, 8080, "/video/mjpg.cgi?x=1", out.data(), outLen,
                         &port))
        return "";
    // The result reads "path port", for example "/s 80"; a refused Location gives "".
    return std::string(out.data()) + " " + std::to_string(port);
}

TEST(ResolveRedirect, SameSchemeAndHostOnly)
{
    // A bare path keeps the current host and port 8080.
    EXPECT_EQ(Redirect("/stream/mjpg.cgi"), "/stream/mjpg.cgi 8080");
    EXPECT_EQ(Redirect("http://127.0.0.1:9000/s?a=b"), "/s?a=b 9000");
    // An http URL without a port means 80; with https (two cases below) it means 443.
    EXPECT_EQ(Redirect("http://127.0.0.1/s"), "/s 80");
    // The scheme is matched without regard to case, and the fragment is dropped.
    EXPECT_EQ(Redirect("HTTP://127.0.0.1:8080/s#part"), "/s 8080");
    EXPECT_EQ(Redirect("http://127.0.0.1:8080"), "/ 8080");
    // A scheme-relative reference takes the current scheme.
    EXPECT_EQ(Redirect("//127.0.0.1:81/x"), "/x 81");
    // A relative reference is joined to the base's directory "/video/".
    EXPECT_EQ(Redirect("stream.cgi?p=2"), "/video/stream.cgi?p=2 8080");
    // Dot segments are resolved, and ".." at the root stays at the root: "/video/" +
    // "../a/./b/../c.cgi" gives "/a/c.cgi".
    EXPECT_EQ(Redirect("../a/./b/../c.cgi"), "/a/c.cgi 8080");
    // A query alone replaces only the base's query.
    EXPECT_EQ(Redirect("?profile=2"), "/video/mjpg.cgi?profile=2 8080");
    // Host names are compared without regard to case.
    EXPECT_EQ(Redirect("http://CAM.example:8080/x", "cam.Example"), "/x 8080");
    EXPECT_EQ(Redirect("http://[::1]:8081/x", "[::1]"), "/x 8081");
    EXPECT_EQ(Redirect("https://127.0.0.1/x", "127.0.0.1", "https"), "/x 443");
    // A relative reference under https keeps the current port, 8080, not 443.
    EXPECT_EQ(Redirect("/s", "127.0.0.1", "https"), "/s 8080");

    // Another host, even one naming the same machine, or another scheme.
    EXPECT_EQ(Redirect("http://localhost:8080/s"), "");
    EXPECT_EQ(Redirect("//localhost/s"), "");
    EXPECT_EQ(Redirect("https://127.0.0.1:8080/s"), "");
    EXPECT_EQ(Redirect("http://127.0.0.1:8080/s", "127.0.0.1", "https"), "");
    EXPECT_EQ(Redirect("ftp://127.0.0.1/s"), "");
    EXPECT_EQ(Redirect("javascript:alert(1)"), "");
    // A URL with user information is refused even though its host matches.
    EXPECT_EQ(Redirect("http://admin:pw@127.0.0.1:8080/s"), "");
    // The host must match in full, not just as a prefix.
    EXPECT_EQ(Redirect("http://127.0.0.1.evil:8080/s"), "");
    EXPECT_EQ(Redirect("http://127.0.0.1:99999/s"), "");
    // The port must be all digits.
    EXPECT_EQ(Redirect("http://127.0.0.1:80x/s"), "");
    // Nothing, blanks or control bytes inside, or too long for the worker.
    EXPECT_EQ(Redirect(""), "");
    EXPECT_EQ(Redirect("/a b"), "");
    // CR and LF inside the Location are refused like blanks, so they can never reach a request
    // line.
    EXPECT_EQ(Redirect("/a\r\nX: y"), "");
    // The room passed must include the terminator: the 11-character path fails with 11 bytes and
    // fits with 12.
    EXPECT_EQ(Redirect("/0123456789", "127.0.0.1", "http", 11), "");
    EXPECT_EQ(Redirect("/0123456789", "127.0.0.1", "http", 12), "/0123456789 8080");
}

// The chunked coding of body in chunks of the sizes given, cycled; each
// size line written by line(size, index).
template <typename Line>
std::string Chunked(const std::string& body, const std::vector<size_t>& sizes, Line line,
                    const std::string& end = "0\r\n\r\n")
{
    std::string out;
    size_t pos = 0;
    // Chunk k has size sizes[k % sizes.size()], cut to what is left. For 3000 bytes and {1, 700,
    // 15, 16, 1500, 2} that gives eleven chunks, the last one 34 bytes.
    for (size_t k = 0; pos < body.size(); ++k) {
        const size_t n = std::min(sizes[k % sizes.size()], body.size() - pos);
        // Every third chunk (k % 3 == 2) ends its data with a bare LF instead of CR LF.
        out += line(n, k) + body.substr(pos, n) + (k % 3 == 2 ? "\n" : "\r\n");
        pos += n;
    }
    return out + end;
}

std::string Hex(size_t n, bool upper = false, int width = 0)
{
    char b[32];
    // The * takes width from the arguments, and width 0 means no padding. For example, Hex(700,
    // true, 8) gives "000002BC".
    std::snprintf(b, sizeof b, upper ? "%0*zX" : "%0*zx", width, n);
    return b;
}

// Decodes text fed in pieces of the given size into an output that takes at
// most room bytes a call; the status at the end and the bytes used.
std::tuple<std::string, CChunkedDecoder::Status, size_t> Decode(const std::string& text,
                                                                size_t piece, size_t room)
{
    CChunkedDecoder d;
    std::string out;
    size_t pos = 0;
    // The loop stops as soon as the status leaves kBody, so bytes after the end are never offered.
    // pos then tells how much the decoder took.
    while (pos < text.size() && d.GetStatus() == CChunkedDecoder::kBody) {
        const size_t n = std::min(piece, text.size() - pos);
        // A fresh buffer of room bytes is used for each call, so a room of 1 forces the body out
        // one byte per call.
        std::vector<uint8_t> buf(room);
        size_t produced = 0;
        const size_t used = d.Decode(reinterpret_cast<const uint8_t*>(text.data() + pos), n,
                                     buf.data(), room, &produced);
        EXPECT_LE(used, n);
        EXPECT_LE(produced, room);
        out.append(reinterpret_cast<char*>(buf.data()), produced);
        // Each call must consume input, produce output or change the status; otherwise the loop
        // would never end.
        EXPECT_TRUE(used > 0 || produced > 0 || d.GetStatus() != CChunkedDecoder::kBody);
        pos += used;
    }
    return {out, d.GetStatus(), pos};
}

TEST(ChunkedDecoder, AnySplitGivesTheBody)
{
    std::string body;
    // The byte values follow i*7 + (i >> 5), so a dropped, doubled or reordered byte changes the
    // body.
    for (int i = 0; i < 3000; ++i)
        body += char(i * 7 + (i >> 5));
    // Sizes in both cases and with leading zeros, extensions (one with a
    // quoted ";" inside), blanks before them, bare LF line ends, trailers.
    const std::string text = Chunked(
                                 body, {1, 700, 15, 16, 1500, 2},
                                 [](size_t n, size_t k) {
                                     // The five line forms run against six sizes and three line
                                     // ends. Over the eleven chunks each form meets different
                                     // sizes and endings.
                                     switch (k % 5) {
                                     case 0:
                                         return Hex(n) + "\r\n";
                                     case 1:
                                         return Hex(n, true, 8) + ";name=\"a;b\"\r\n";
                                     case 2:
                                         return Hex(n, true) + " \t;x\n";
                                     case 3:
                                         return Hex(n) + "\t\r\n";
                                     default:
                                         return Hex(n) + ";e1;e2=v\r\n";
                                     }
                                 },
                                 "000;last\r\nX-Check: 1\r\nX-More: 2\n\r\n") +
                             "NEXT";
    // "NEXT" follows the trailer's empty line. The decoder must stop right before it, so the whole
    // text but its last 4 bytes counts as used.
    const size_t ending = text.size() - 4;
    // Pieces from 1 byte up to the whole text, and rooms from 1 to 65536, put the splits at every
    // kind of point.
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096), text.size()})
        for (size_t room : {size_t(1), size_t(5), size_t(65536)}) {
            SCOPED_TRACE(std::to_string(piece) + " " + std::to_string(room));
            const auto [out, status, used] = Decode(text, piece, room);
            EXPECT_TRUE(out == body) << out.size();
            EXPECT_EQ(status, CChunkedDecoder::kEnd);
            EXPECT_EQ(used, ending); // what follows the body is not taken
        }
    // Dropped, as a refused reply's body is.
    CChunkedDecoder skip;
    // dropped starts at 1 so the test can see that the decoder sets it to 0.
    size_t dropped = 1;
    // With no output and no room, the body is consumed and discarded in one call, up to the same
    // end.
    EXPECT_EQ(skip.Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, 0,
                          &dropped),
              ending);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(skip.GetStatus(), CChunkedDecoder::kEnd);
}

TEST(ChunkedDecoder, MalformedOrOversizedIsAnError)
{
    // "1;" plus kMaxSizeLine extension bytes passes the size-line limit.
    const std::string longExt =
        "1;" + std::string(CChunkedDecoder::kMaxSizeLine, 'e') + "\r\nx\r\n";
    // 19-byte trailer lines are added until the trailer passes kMaxTrailer by at least 10 bytes.
    std::string longTrailer = "0\r\n";
    while (longTrailer.size() < CChunkedDecoder::kMaxTrailer + 10)
        longTrailer += "X-Pad: 0123456789\r\n";
    for (const std::string& bad :
         {std::string("zz\r\n"), std::string("\r\n"), std::string(";x\r\n"), std::string(" 5\r\n"),
          std::string("5 x\r\nabcde\r\n"), std::string("5\rX"), std::string("5\r\nabcdeX"),
          std::string("5\r\nabcde\r\r"), std::string("-5\r\n"), std::string("0x5\r\n"),
          std::string("10000000000000000\r\n"), std::string("8000000000000000\r\n"),
          std::string("1\r\nx\r\n0\r\nbad\rline\r\n\r\n"), longExt, longTrailer}) {
        SCOPED_TRACE(bad.substr(0, 40));
        for (size_t piece : {size_t(1), bad.size()}) {
            const auto [out, status, used] = Decode(bad, piece, 64);
            EXPECT_EQ(status, CChunkedDecoder::kMalformed);
            // Five bytes allow for "abcde", the longest data any case holds before its fault is
            // seen.
            EXPECT_LE(out.size(), 5u);
        }
    }
    // The largest size is taken, and so are leading zeros beyond sixteen digits.
    for (const std::string& big : {std::string("7fffffffffffffff\r\nabc"),
                                   std::string("00000000000000000000003\r\nabc\r\n")}) {
        const auto [out, status, used] = Decode(big, 1, 64);
        EXPECT_EQ(status, CChunkedDecoder::kBody) << big;
        EXPECT_EQ(out, "abc");
    }
}

// A worker without a thread whose receive path is fed by hand.
class Offline : public CHTTPCtrl {
public:
    explicit Offline(int authType = 2, uint32_t size = 0) : CHTTPCtrl(1124, false, authType)
    {
        // A nonzero size replaces m_dwSizeContent before PrepareContentBuffer(true) is called, so
        // that call sees it. With 0 the worker's own size stays.
        if (size)
            m_dwSizeContent = size;
        PrepareContentBuffer(true);
    }
    ~Offline() override { PrepareContentBuffer(false); }
    void ProcessContent() override
    {
        ++calls;
        // Collects the m_dwContent bytes handed over and resets the count, so the next call sees
        // only new bytes.
        firstAtCall.append(reinterpret_cast<char*>(m_pContent), m_dwContent);
        m_dwContent = 0;
    }
    unsigned long Feed(const std::string& s)
    {
        // The copy is needed because OnDataReceived takes a non-const pointer. Its result is the
        // number of bytes it took.
        std::string copy = s;
        return OnDataReceived(reinterpret_cast<unsigned char*>(&copy[0]), copy.size());
    }
    bool InContent() const { return m_bInContent; }
    bool Failed() const { return m_bRxFailed; }
    std::string ContentType() const { return m_szContentType; }
    int calls = 0;
    std::string firstAtCall;
};

TEST(ReceivePath, HeaderAndBodyInOneChunk)
{
    Offline w;
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n--b\r\nDATA";
    // In one call, every byte counts as taken. Only the bytes after the empty line reach
    // ProcessContent.
    EXPECT_EQ(w.Feed(reply), reply.size());
    EXPECT_TRUE(w.InContent());
    EXPECT_EQ(w.firstAtCall, "--b\r\nDATA");
    EXPECT_EQ(w.ContentType(), ": multipart/x-mixed-replace;boundary=b");
}

TEST(ReceivePath, HeaderSplitAtEveryByte)
{
    Offline w;
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\nBODY";
    // Each byte fed on its own is reported as taken, even while the header is still incomplete.
    for (char c : reply)
        EXPECT_EQ(w.Feed(std::string(1, c)), 1u);
    EXPECT_EQ(w.firstAtCall, "BODY");
    EXPECT_EQ(w.ContentType(), ": image/jpeg");
}

TEST(ReceivePath, RefusedOrOversizeHeaderDropsTheRest)
{
    Offline refused;
    // After a 404 the receive path fails, and the body "abc" never reaches ProcessContent.
    refused.Feed("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_TRUE(refused.Failed());
    EXPECT_EQ(refused.firstAtCall, "");

    Offline big;
    // 9000 bytes without a header end: everything is taken, the receive path fails, and no content
    // starts.
    std::string h = "HTTP/1.1 200 OK\r\n" + std::string(9000, 'x');
    EXPECT_EQ(big.Feed(h), h.size());
    EXPECT_TRUE(big.Failed());
    EXPECT_FALSE(big.InContent());
    // A header that ends exactly at the buffer's end still counts.
    Offline edge;
    // The prefix is 20 bytes (15 + 2 + 3) and the ending 4, so the header fills exactly 8192
    // bytes. "tail", fed in the same call, must still become content.
    std::string e = "HTTP/1.1 200 OK\r\nX: " + std::string(8192 - 20 - 4, 'y') + "\r\n\r\n";
    ASSERT_EQ(e.size(), 8192u);
    edge.Feed(e + "tail");
    EXPECT_TRUE(edge.InContent());
    EXPECT_EQ(edge.firstAtCall, "tail");
}

// Header lines ended by a bare LF, or by both kinds, at every split: the
// header ends at its empty line and every field reads as with CR LF.
TEST(ReceivePath, HeaderLinesEndedByABareLf)
{
    for (const std::string& head :
         {std::string("HTTP/1.1 200 OK\nContent-Type: image/jpeg\nX-A: 1\n\n"),
          std::string("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\nX-A: 1\r\n\n"),
          std::string("HTTP/1.1 200 OK\nContent-Type: image/jpeg\r\nX-A: 1\n\r\n")}) {
        Offline w;
        // The body begins with CR LF after a header ended by LF. Those bytes must stay in the
        // body, not be taken as part of the header's end.
        for (char c : head + "\r\nBODY\n\n")
            EXPECT_EQ(w.Feed(std::string(1, c)), 1u);
        EXPECT_EQ(w.firstAtCall, "\r\nBODY\n\n");
        EXPECT_EQ(w.ContentType(), ": image/jpeg");
    }
    // A reply that opens with an empty line has not ended there.
    Offline early;
    // The two leading LFs do not end the header. The empty line after the status line does, so
    // only "B" is content.
    early.Feed("\n\nHTTP/1.1 200 OK\n\nB");
    EXPECT_EQ(early.firstAtCall, "B");
}

TEST(ReceivePath, ContentLargerThanTheBufferIsTakenInPieces)
{
    // With a 16-byte content buffer, the 100-byte body comes through repeated ProcessContent
    // calls: at least ceil(100 / 16) = 7.
    Offline w(2, 16);
    w.Feed("HTTP/1.1 200 OK\r\n\r\n");
    std::string body(100, 'b');
    EXPECT_EQ(w.Feed(body), body.size());
    EXPECT_EQ(w.firstAtCall, body);
    EXPECT_GE(w.calls, 7);
}

} // namespace
