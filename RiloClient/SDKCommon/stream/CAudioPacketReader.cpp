/*
 * Splits the audio body in the stream's content buffer into packets each time Walk is called. Walk
 * rebuilds its unit list on every call but keeps the last sequence number between calls, so a
 * packet is checked against the one taken before it, even when that one came in an earlier buffer.
 * At each step Walk either takes a packet, waits for more bytes, or hands the position of a
 * framing fault to Resync, whose answer becomes the new position. The final position is the count
 * the caller drops from the front.
 */
#include "stream/CAudioPacketReader.h"
#include "Common.h"

#include <cstdio>

namespace {

const uint32_t kHdr = MediaPacketHeader::kSize;
const uint32_t kMagicLen = 4;

bool IsAudioMagicAt(const uint8_t* p)
{
    return MediaPacketHeader::IsMagicAt(p, MediaPacketHeader::kAudioMagic);
}

} // namespace

CAudioPacketReader::CAudioPacketReader() : m_dwLastSequence(0)
{
    m_units.reserve(16);
}

uint32_t CAudioPacketReader::Walk(const uint8_t* content, uint32_t len, uint32_t cap)
{
    m_units.clear();
    uint32_t pos = 0;
    // More than a header's worth of bytes must remain; a bare header, or less, waits for the next
    // append.
    while (len - pos > kHdr) {
        const uint8_t* packet = content + pos;
        uint32_t from;
        if (!IsAudioMagicAt(packet)) {
            // After a dropped or resynchronised stretch the start may be junk.
            from = pos + 1;
        } else {
            const uint64_t whole = uint64_t(kHdr) + MediaPacketHeader::PayloadLenAt(packet);
            // The next magic is counted in because an ambiguous packet can only be confirmed once
            // that magic is in the buffer. For example, a payload of cap - kHdr - 3 bytes is
            // already rejected here.
            if (whole + kMagicLen > cap) {
                // It could never be complete in this buffer: not a packet.
                from = pos + 1;
            } else if (len - pos >= whole && !HoldsMagic(packet, uint32_t(whole))) {
                // Complete: it is not kept waiting for the next packet.
                Take(packet);
                pos += uint32_t(whole);
                continue;
            } else if (len - pos < whole + kMagicLen) {
                break; // the rest, and the next magic, are still to come
            } else if (!IsAudioMagicAt(packet + whole)) {
                from = pos + uint32_t(whole);
            } else {
                Take(packet);
                pos += uint32_t(whole);
                continue;
            }
        }
        bool found = false;
        pos = Resync(content, len, from, &found);
        DiagPrint(kDiagOut, "Audio Token is not at corrent position. position:%d, Read:%d\n",
                  int(pos), int(len));
        if (!found)
            break;
    }
    return pos;
}

bool CAudioPacketReader::HoldsMagic(const uint8_t* packet, uint32_t whole)
{
    for (uint32_t q = kHdr; q + kMagicLen <= whole; ++q)
        if (IsAudioMagicAt(packet + q))
            return true;
    return false;
}

uint32_t CAudioPacketReader::Resync(const uint8_t* content, uint32_t len, uint32_t from,
                                    bool* found)
{
    for (uint32_t q = from; q + kMagicLen <= len; ++q) {
        if (IsAudioMagicAt(content + q)) {
            *found = true;
            return q;
        }
    }
    *found = false;
    // When no magic is found, the last kMagicLen - 1 bytes are kept because they may begin one.
    // For example, len 10 gives 7, unless from already lies beyond that.
    const uint32_t tail = len >= kMagicLen - 1 ? len - (kMagicLen - 1) : 0;
    return tail > from ? tail : from;
}

void CAudioPacketReader::Take(const uint8_t* packet)
{
    const MediaPacketHeader hdr = MediaPacketHeader::Decode(packet);
    // A repeated or lower number, including a fall back to 0, is only logged; the packet is still
    // taken.
    if (hdr.dwSequence <= m_dwLastSequence)
        DiagPrint(kDiagOut, "Audio Sequance ID isn't equal: Last %u, now %u\n", m_dwLastSequence,
                  hdr.dwSequence);
    m_dwLastSequence = hdr.dwSequence;
    m_units.push_back(MediaUnit{packet + kHdr, hdr.dwPayloadLen, hdr.Stamp(), hdr.dwSequence,
                                hdr.wFormatTag, hdr.wChannels, hdr.wSampleRate});
}
