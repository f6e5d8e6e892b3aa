// Reply headers and bodies from a camera, Digest challenges, redirects and
// chunked bodies among them, fed to the HTTP worker's receive path in pieces
// of any size. The chunked decoding must not depend on how its input is cut,
// and a body coded in chunks of any sizes must come out as it went in.
#include "http/CChunkedDecoder.h"
#include "http/CHTTPCtrl.h"
#include "http/HttpParse.h"
#include "FuzzInit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// A worker without thread or transport: what it would send or raise goes nowhere.
class FuzzCtrl : public CHTTPCtrl {
public:
    FuzzCtrl(int authType, uint32_t size) : CHTTPCtrl(1124, false, authType)
    {
        m_dwSizeContent = size;
        PrepareContentBuffer(true);
        SetAuthData("admin", "pw");
    }
    ~FuzzCtrl() override { PrepareContentBuffer(false); }
    void ProcessContent() override
    {
        // Cut half of what is held, like a stream that keeps a partial unit.
        uint32_t cut = m_dwContent / 2;
        seen.append(reinterpret_cast<char*>(m_pContent), cut);
        std::memmove(m_pContent, m_pContent + cut, m_dwContent - cut);
        m_dwContent -= cut;
    }
    // Everything the worker took as content so far.
    std::string Content() const
    {
        return seen + std::string(reinterpret_cast<char*>(m_pContent), m_dwContent);
    }
    bool Ended() const { return m_bRxFailed; }
    std::string seen;
};

// Feeds text in pieces whose sizes come from key, keeping what the worker
// leaves for the next call as the transport does.
void FeedInPieces(CHTTPCtrl& w, std::string text, const std::string& key, unsigned most)
{
    unsigned long pos = 0;
    size_t k = 0;
    while (pos < text.size()) {
        unsigned long piece = 1 + (static_cast<unsigned char>(key[k++ % key.size()]) * 37u) % most;
        if (piece > text.size() - pos)
            piece = text.size() - pos;
        unsigned long used = w.OnDataReceived(reinterpret_cast<unsigned char*>(&text[pos]), piece);
        if (used > piece)
            __builtin_trap();
        pos += used ? used : piece;
    }
}

// The decoder's output and status on text, in pieces of sizes from key and
// an output of room bytes a call (0: all of it at once).
std::pair<std::string, int> DecodeChunked(const std::string& text, const std::string& key,
                                          size_t room)
{
    CChunkedDecoder d;
    std::string out;
    std::string buf(room ? room : text.size() + 1, '\0');
    size_t pos = 0, k = 0;
    while (pos < text.size() && d.GetStatus() == CChunkedDecoder::kBody) {
        size_t piece =
            room ? 1 + static_cast<unsigned char>(key[k++ % key.size()]) % 97u : text.size() - pos;
        if (piece > text.size() - pos)
            piece = text.size() - pos;
        size_t produced = 0;
        const size_t used = d.Decode(reinterpret_cast<const uint8_t*>(text.data() + pos), piece,
                                     reinterpret_cast<uint8_t*>(&buf[0]), buf.size(), &produced);
        if (used > piece || produced > buf.size() ||
            (used == 0 && produced == 0 && d.GetStatus() == CChunkedDecoder::kBody))
            __builtin_trap();
        out.append(buf, 0, produced);
        pos += used;
    }
    return {out, int(d.GetStatus())};
}

// The body in chunks of sizes taken from key, some with an extension, and
// its last chunk with a trailer.
std::string Chunk(const std::string& body, const std::string& key)
{
    std::string out;
    size_t pos = 0, k = 0;
    char line[64];
    while (pos < body.size()) {
        const unsigned char c = static_cast<unsigned char>(key[k++ % key.size()]);
        size_t n = 1 + c % 61u + (c & 0x80 ? 3000u : 0u);
        if (n > body.size() - pos)
            n = body.size() - pos;
        std::snprintf(line, sizeof line, c & 1 ? "%zX;e=\"%u\"\r\n" : "%zx\r\n", n, c);
        out += line;
        out.append(body, pos, n);
        out += c & 2 ? "\n" : "\r\n";
        pos += n;
    }
    return out + "0\r\nX-T: 1\r\n\r\n";
}

} // namespace

RILO_FUZZ_INITIALIZE(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int authType = 1 + data[0] % 4;
    const uint32_t contentSize = 64u << (data[1] % 8);
    FuzzCtrl w(authType, contentSize);

    const char* text = reinterpret_cast<const char*>(data + 2);
    const unsigned long len = size - 2;
    DigestChallenge ch{};
    if (ParseDigestChallenge(text, len, &ch)) {
        if (strnlen(ch.nonce, sizeof ch.nonce) == sizeof ch.nonce ||
            strnlen(ch.realm, sizeof ch.realm) == sizeof ch.realm ||
            strnlen(ch.qop, sizeof ch.qop) == sizeof ch.qop)
            __builtin_trap();
        char out[1024];
        BuildDigestAuthorization("GET", "/video/mjpg.cgi", "admin", "pw", ch,
                                 CHTTPCtrl::kClientNonce, out, sizeof out);
    }
    (void)ParseStatusCode(text, len);
    (void)ReplyEndsConnection(text, len);

    // Pieces whose sizes come from the data itself.
    const std::string copy(text, len);
    if (copy.empty())
        return 0;
    FeedInPieces(w, copy, copy, 3000u);

    // The data as chunked coding: cut anywhere, into any output room, it
    // decodes the same.
    if (DecodeChunked(copy, copy, 1 + data[1] % 13u) != DecodeChunked(copy, copy, 0))
        __builtin_trap();

    // The data as a body, coded in chunks behind a reply header (its lines
    // ended by CR LF or a bare LF): the content is the body, and its last
    // chunk ends the connection.
    const bool lf = data[0] & 0x10;
    std::string reply = lf ? "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n"
                           : "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    reply += Chunk(copy, copy);
    FuzzCtrl coded(1, contentSize);
    FeedInPieces(coded, reply, copy, 5000u);
    if (coded.Content() != copy || !coded.Ended())
        __builtin_trap();
    return 0;
}
