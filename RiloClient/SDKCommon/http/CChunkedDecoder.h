#ifndef RILO_CCHUNKEDDECODER_H
#define RILO_CCHUNKEDDECODER_H

// The chunked transfer coding of a reply body, taken off as the bytes come:
// hex chunk sizes with their extensions, the data, the last chunk and its
// trailer fields. Any split of the input gives the same data.

#include <cstddef>
#include <cstdint>

class CChunkedDecoder {
public:
    enum Status {
        kBody,     // more body to come
        kEnd,      // the last chunk and its trailer fields are in
        kMalformed // a size line, a chunk end or a trailer that is not chunked coding
    };

    // Longest size line (size and extensions) and longest trailer section.
    enum { kMaxSizeLine = 4096, kMaxTrailer = 8192 };

    CChunkedDecoder() { Reset(); }
    void Reset();

    // Takes input from in[0, n) and writes body bytes to out, at most room
    // of them (out null: they are dropped, any number). Returns the input
    // bytes used, which is all of them unless out filled up or the body
    // ended; *produced is the body bytes written. Nothing is used once the
    // status is not kBody.
    size_t Decode(const uint8_t* in, size_t n, uint8_t* out, size_t room, size_t* produced);

    Status GetStatus() const { return m_status; }

private:
    enum State {
        stSize,      // hex digits of a chunk size
        stSizeBlank, // blanks after the digits
        stExtension, // ";" and what follows, up to the line end
        stSizeLF,    // the LF after a CR ending the size line
        stData,      // chunk data
        stDataCR,    // the line end after chunk data
        stDataLF,    // its LF after a CR
        stTrailer,   // a trailer field line, or the empty line ending the body
        stTrailerLF  // the LF after a CR in the trailer section
    };

    void SizeLineByte(uint8_t c);
    void SizeDigit(uint8_t c);
    bool AfterSize(uint8_t c); // ";" or a line end after the size
    void DataEndByte(uint8_t c);
    void TrailerByte(uint8_t c);
    void EndSizeLine();
    void EndTrailerLine();
    void Fail() { m_status = kMalformed; }

    Status m_status;
    State m_state;
    uint64_t m_left;     // data bytes of the chunk still to come, or the size read so far
    bool m_anyDigit;     // the size has a digit
    size_t m_lineBytes;  // bytes of the size line so far
    size_t m_trailBytes; // bytes of the trailer section so far
    bool m_lineEmpty;    // the trailer line so far is empty
};

#endif
