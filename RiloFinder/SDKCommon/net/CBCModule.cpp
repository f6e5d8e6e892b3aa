/*
 * Wraps one IPv4 UDP socket for broadcast discovery. Create binds it and turns on SO_BROADCAST and
 * IP_PKTINFO; Receive needs that socket, while Send falls back to a temporary socket without one.
 * Send addresses a datagram and hands it to SendDatagram, which forces the outgoing interface from
 * m_IfIndex through an IP_PKTINFO control message. Receive polls in one-second slices and passes
 * each datagram to a ReceiveRun. The run either appends datagrams to its internal buffer or hands
 * them to a callback, and it ends once no datagram has been accepted for timeoutMs. Received
 * datagrams also report their arrival interface from the kernel's IP_PKTINFO message.
 */
#include "net/CBCModule.h"

#include "net/BCCommon.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

int OpenUdpSocket()
{
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started by exec.
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

// Waits up to a second for a datagram: 1 readable, 0 nothing yet, -1 error.
int WaitReadable(int s)
{
    for (;;) {
        pollfd p{};
        p.fd = s;
        p.events = POLLIN;
        // One-second slices let Receive recheck its quiet-time deadline even when nothing arrives.
        // An EINTR restarts the wait instead of failing it.
        int ready = poll(&p, 1, 1000);
        if (ready >= 0)
            return ready;
        if (errno != EINTR) {
            BCPrint("select socket errno = %d\n", errno);
            return -1;
        }
    }
}

// One datagram with its sender and the index of the interface it arrived on
// (0 when the system gave none).
ssize_t ReceiveDatagram(int s, uint8_t* dst, size_t room, sockaddr_in* from, unsigned* arrivalIntf)
{
    // Sized for exactly one in_pktinfo message. The alignas meets the alignment that CMSG_FIRSTHDR
    // expects.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec iov{dst, room};
    msghdr msg{};
    msg.msg_name = from;
    // recvmsg writes the sender's address into *from and updates msg_namelen.
    msg.msg_namelen = sizeof *from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(s, &msg, 0);
    if (n < 0)
        return n;
    // *arrivalIntf is written only when an IP_PKTINFO message is present, so otherwise the
    // caller's initial 0 stands.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied rather than cast, because CMSG_DATA need not be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            *arrivalIntf = unsigned(info.ipi_ifindex);
        }
    }
    return n;
}

// One datagram to the address to, leaving by interface ifIndex (0: as
// routed).
ssize_t SendDatagram(int s, const uint8_t* data, size_t length, const sockaddr_in& to,
                     unsigned ifIndex)
{
    iovec iov{const_cast<uint8_t*>(data), length};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (ifIndex != 0) {
        // Chosen per datagram, the interface needs no address of its own
        // and no route: the kernel takes the broadcast out of it as told.
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        // ipi_spec_dst stays zero, which leaves the source address to the kernel; only the
        // interface is forced.
        in_pktinfo info{};
        info.ipi_ifindex = int(ifIndex);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
    return sendmsg(s, &msg, MSG_NOSIGNAL);
}

// One Receive: the quiet-time clock, the gather and the accepted count.
struct ReceiveRun {
    // For example, a bufferLength of 0 or 100000 gives a capacity of 65536, while 200 stays 200.
    // noLimit is set for kNoTimeout and for anything above it.
    ReceiveRun(unsigned long timeoutMs, unsigned long bufferLength, uint32_t* firstSender,
               BCRecvCallback callback, void* context)
        : timeoutMs(timeoutMs), noLimit(timeoutMs >= CBCModule::kNoTimeout),
          // Never gather more than the internal buffer holds, whatever was asked.
          capacity(bufferLength == 0 || bufferLength > CBCModule::kMaxReceive
                       ? CBCModule::kMaxReceive
                       : size_t(bufferLength)),
          internal(CBCModule::kMaxReceive, 0), reference(MonotonicMs()), firstSender(firstSender),
          callback(callback), context(context)
    {
    }

    // Reads the waiting datagram: -1 on a receive error, 1 when a gather is
    // complete, else 0.
    int TakeDatagram(int s, uint32_t* boundAddr)
    {
        // Callback mode reuses the start of internal for every datagram, with the full kMaxReceive
        // of room. Buffer mode appends after the bytes already gathered, with only the remaining
        // capacity as room, so recvmsg truncates a larger datagram.
        uint8_t* dst = callback ? internal.data() : internal.data() + gathered;
        size_t room = callback ? CBCModule::kMaxReceive : capacity - gathered;
        sockaddr_in from{};
        unsigned arrivalIntf = 0;
        ssize_t n = ReceiveDatagram(s, dst, room, &from, &arrivalIntf);
        if (n < 0) {
            BCPrint("socket recv error! GetLastError()=%d\n", errno);
            return -1;
        }
        // Our own datagrams (socket bound to a real address) are not
        // replies; an empty datagram gives nothing to gather. Neither
        // holds the deadline off, so a stream of them cannot keep the
        // receive alive.
        bool ignore =
            (*boundAddr != 0 && from.sin_addr.s_addr == *boundAddr) || (!callback && n == 0);
        if (ignore) {
            NoteQuiet();
            return 0;
        }
        return Accept(dst, size_t(n), &from, boundAddr, arrivalIntf) ? 1 : 0;
    }

    // An accepted datagram restarts the quiet time; true when the gather is complete.
    bool Accept(uint8_t* dst, size_t n, sockaddr_in* from, uint32_t* boundAddr,
                unsigned arrivalIntf)
    {
        // Records only the first accepted sender. This happens in callback mode too, even when the
        // callback then rejects the datagram.
        if (firstSender && !haveFirst) {
            *firstSender = from->sin_addr.s_addr;
            haveFirst = true;
        }
        bool complete = false;
        if (callback) {
            // result counts the datagrams the callback accepted. Receive returns it in callback
            // mode when no buffer is given.
            if (callback(context, dst, static_cast<unsigned long>(n), from, boundAddr, arrivalIntf))
                ++result;
        } else {
            gathered += n;
            // This tests for equality only. Gathering 100 then 6 bytes reaches 106 and stops, but
            // 100 then 10 bytes gives 110 and runs on until capacity or timeout.
            complete = gathered == capacity || gathered == CBCModule::kGatherStop;
        }
        // With no limit the reference never moves, and Expired ignores elapsed anyway.
        if (!noLimit)
            reference = MonotonicMs();
        elapsed = 0;
        return complete;
    }

    // Quiet time is measured from the start of the run or from the last accepted datagram.
    void NoteQuiet() { elapsed = MonotonicMs() - reference; }

    bool Expired()
    {
        if (noLimit)
            return false;
        // Raising 0 to 1 makes a timeout of 0 or 1 ms end the run at its first check, even right
        // after an accepted datagram.
        if (elapsed == 0)
            elapsed = 1;
        return elapsed >= timeoutMs;
    }

    int CopyGathered(uint8_t* buffer, unsigned long bufferLength) const
    {
        // Callback mode gathers nothing, so in that mode this copies and returns 0.
        size_t copy = gathered < bufferLength ? gathered : size_t(bufferLength);
        std::memcpy(buffer, internal.data(), copy);
        return int(copy);
    }

    const unsigned long timeoutMs;
    const bool noLimit;
    const size_t capacity;
    std::vector<uint8_t> internal;
    uint64_t reference;
    uint64_t elapsed = 0;
    int result = 0;
    size_t gathered = 0;
    bool haveFirst = false;
    uint32_t* const firstSender;
    const BCRecvCallback callback;
    void* const context;
};

} // namespace

CBCModule::~CBCModule()
{
    Destroy();
}

int CBCModule::Create(const uint32_t* address, uint16_t port, int noBroadcast)
{
    // A second Create on an open socket fails, so Destroy must come first.
    if (m_Socket >= 0)
        return -1;
    int s = OpenUdpSocket();
    if (s < 0)
        return -1;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address ? *address : htonl(INADDR_ANY);
    // Kept so that TakeDatagram can drop datagrams sent from this address. A value of 0 (no
    // address given) turns that filter off.
    m_BoundAddr = address ? *address : 0;

    int rc = bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    if (rc != 0) {
        BCPrint("socket bind error: %d!, errno = %d\n", rc, errno);
        close(s);
        m_Socket = -1;
        m_BoundAddr = 0;
        return -1;
    }
    m_Socket = s;

    sockaddr_in real{};
    socklen_t len = sizeof real;
    // With port 0 the kernel picks the port. Reading it back gives the real one, which Send uses
    // as its default destination port.
    if (getsockname(s, reinterpret_cast<sockaddr*>(&real), &len) == 0) {
        BCPrint("Real binding addr and port: %s, %u\n", inet_ltoa(real.sin_addr.s_addr).c_str(),
                unsigned(ntohs(real.sin_port)));
        m_BoundPort = ntohs(real.sin_port);
    }
    int on = 1;
    if (!noBroadcast)
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Each datagram then says which interface it came in by.
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    return 0;
}

int CBCModule::Send(const uint8_t* data, unsigned long length, const uint32_t* destination,
                    uint16_t port, int newSocket, const uint32_t* /*source*/)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination ? *destination : htonl(INADDR_BROADCAST);
    to.sin_port = htons(port ? port : m_BoundPort);

    int s = m_Socket;
    bool temporary = false;
    // The temporary socket is unbound, so it sends from a kernel-chosen port and is closed right
    // after the send.
    if (s < 0 || newSocket) {
        s = OpenUdpSocket();
        if (s < 0) {
            BCPrint("sendto iRet = %d, errno = %d\n", -1, errno);
            return -1;
        }
        temporary = true;
        // The default destination is the broadcast address.
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // m_IfIndex also applies when a temporary socket sends.
    ssize_t rc = SendDatagram(s, data, length, to, m_IfIndex);
    // errno is saved before close, because close may overwrite it.
    int err = errno;
    if (temporary)
        close(s);
    if (rc < 0)
        BCPrint("sendto iRet = %d, errno = %d\n", int(rc), err);
    return int(rc);
}

int CBCModule::Receive(unsigned long timeoutMs, uint8_t* buffer, unsigned long bufferLength,
                       uint32_t* firstSender, BCRecvCallback callback, void* context)
{
    if (m_Socket < 0)
        return -1;
    ReceiveRun run(timeoutMs, bufferLength, firstSender, callback, context);
    for (;;) {
        int ready = WaitReadable(m_Socket);
        if (ready < 0) {
            run.result = -1;
            break;
        }
        // A silent second only updates the quiet time. A datagram either completes the run or
        // updates the clock through Accept or NoteQuiet.
        if (ready == 0) {
            run.NoteQuiet();
        } else {
            int taken = run.TakeDatagram(m_Socket, &m_BoundAddr);
            if (taken < 0) {
                run.result = -1;
                break;
            }
            if (taken > 0)
                break;
        }
        // Checked after every wakeup, whether it brought a datagram or not.
        if (run.Expired())
            break;
    }
    // Buffer mode returns the number of bytes copied; callback mode returns the accepted count, or
    // -1 after an error.
    return buffer ? run.CopyGathered(buffer, bufferLength) : run.result;
}

int CBCModule::SetReceiveBuffer(int bytes)
{
    if (m_Socket < 0)
        return -1;
    // The result of setsockopt is not checked; the size that getsockopt reports is returned
    // instead.
    setsockopt(m_Socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = -1;
    socklen_t len = sizeof granted;
    if (getsockopt(m_Socket, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0)
        return -1;
    return granted;
}

int CBCModule::Destroy()
{
    // A second call finds no socket and only clears the port.
    if (m_Socket >= 0) {
        close(m_Socket);
        m_Socket = -1;
    }
    m_BoundPort = 0;
    return 0;
}
