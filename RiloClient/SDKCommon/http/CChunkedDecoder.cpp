/*
 * Decodes the chunked transfer coding one byte of framing at a time, so the input may be split
 * anywhere. Decode copies chunk data in runs and hands every other byte to a handler chosen by
 * m_state: SizeLineByte for size lines, DataEndByte for the line end after data, TrailerByte for
 * the trailer. A size of zero moves to the trailer, whose empty line sets kEnd; a framing error
 * sets kMalformed, after which Decode uses no more input.
 */
#include "http/CChunkedDecoder.h"

#include <cctype>
#include <cstring>

namespace {

// Above this a size cannot be a byte count any server keeps.
const uint64_t kMaxChunkSize = UINT64_C(0x7FFFFFFFFFFFFFFF);

int HexValue(uint8_t c)
{
    if (!std::isxdigit(c))
        return -1;
    // Digits map directly; for letters, OR with 0x20 folds 'A' to 'F' into lower case, so 'B'
    // gives 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

} // namespace

void CChunkedDecoder::Reset()
{
    m_status = kBody;
    m_state = stSize;
    m_left = 0;
    m_anyDigit = false;
    m_lineBytes = 0;
    m_trailBytes = 0;
    m_lineEmpty = true;
}

size_t CChunkedDecoder::Decode(const uint8_t* in, size_t n, uint8_t* out, size_t room,
                               size_t* produced)
{
    *produced = 0;
    size_t i = 0;
    // The loop also stops on a status change, so bytes after the closing empty line are left for
    // the caller.
    while (i < n && m_status == kBody) {
        if (m_state == stData) {
            // take is the least of the input left, the chunk bytes left and, when out is given,
            // the room left in out.
            size_t take = n - i;
            if (take > m_left)
                take = size_t(m_left);
            if (out) {
                if (take > room - *produced)
                    take = room - *produced;
                if (take == 0)
                    break; // out is full
                std::memcpy(out + *produced, in + i, take);
                *produced += take;
            }
            i += take;
            m_left -= take;
            if (m_left == 0)
                m_state = stDataCR;
            continue;
        }
        const uint8_t c = in[i++];
        switch (m_state) {
        case stDataCR:
        case stDataLF:
            DataEndByte(c);
            break;
        case stTrailer:
        case stTrailerLF:
            TrailerByte(c);
            break;
        default:
            SizeLineByte(c);
            break;
        }
    }
    return i;
}

void CChunkedDecoder::SizeLineByte(uint8_t c)
{
    // Every byte of the line counts, extensions included, so an over-long extension fails too.
    if (++m_lineBytes > kMaxSizeLine) {
        Fail();
        return;
    }
    switch (m_state) {
    case stSize:
        if (HexValue(c) >= 0) {
            SizeDigit(c);
            return;
        }
        // A line whose first byte is not a hex digit is malformed, for example ";x" or a bare CR
        // LF.
        if (!m_anyDigit)
            break;
        if (IsBlank(c)) {
            m_state = stSizeBlank;
            return;
        }
        if (AfterSize(c))
            return;
        break;
    case stSizeBlank:
        if (IsBlank(c) || AfterSize(c))
            return;
        break;
    case stExtension:
        // Extensions are not used: skipped to the line end.
        if (c == '\r' || c == '\n')
            AfterSize(c);
        return;
    case stSizeLF:
        if (c != '\n')
            break;
        EndSizeLine();
        return;
    default:
        break;
    }
    Fail();
}

bool CChunkedDecoder::AfterSize(uint8_t c)
{
    if (c == ';')
        m_state = stExtension;
    else if (c == '\r')
        m_state = stSizeLF;
    else if (c == '\n')
        EndSizeLine();
    else
        return false;
    return true;
}

void CChunkedDecoder::SizeDigit(uint8_t c)
{
    // Checked before multiplying: any m_left above kMaxChunkSize / 16 would pass kMaxChunkSize
    // after the next digit.
    if (m_left > (kMaxChunkSize >> 4)) {
        Fail(); // oversized
        return;
    }
    m_left = m_left * 16 + uint64_t(HexValue(c));
    m_anyDigit = true;
}

void CChunkedDecoder::EndSizeLine()
{
    m_lineBytes = 0;
    m_anyDigit = false;
    if (m_left == 0) {
        m_state = stTrailer;
        m_lineEmpty = true;
        m_trailBytes = 0;
    } else {
        m_state = stData;
    }
}

void CChunkedDecoder::DataEndByte(uint8_t c)
{
    // Chunk data ends with CR LF (a bare LF is taken too).
    if (m_state == stDataCR && c == '\r') {
        m_state = stDataLF;
        return;
    }
    if (c != '\n') {
        Fail();
        return;
    }
    m_state = stSize;
}

void CChunkedDecoder::TrailerByte(uint8_t c)
{
    if (++m_trailBytes > kMaxTrailer) {
        Fail();
        return;
    }
    if (m_state == stTrailerLF) {
        if (c != '\n')
            Fail();
        else
            EndTrailerLine();
        return;
    }
    if (c == '\r')
        m_state = stTrailerLF;
    else if (c == '\n')
        EndTrailerLine();
    else
        m_lineEmpty = false;
}

void CChunkedDecoder::EndTrailerLine()
{
    // Trailer fields are skipped; the empty line ends the body.
    if (m_lineEmpty) {
        m_status = kEnd;
        return;
    }
    m_state = stTrailer;
    m_lineEmpty = true;
}
