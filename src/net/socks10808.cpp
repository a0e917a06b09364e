#include "net/socks10808.h"

#include "net/netwaits.h"
#include "net/socketabort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr uint32_t kProxyAddress = 0x7F000001; // 127.0.0.1
constexpr int kProxyPort = 10808;
constexpr int kDefaultTimeoutMs = 15000;
constexpr int kProbeTimeoutMs = 750;
// How long a cached "up" and a cached "down" answer stay trusted before proxy_is_up probes again.
constexpr long long kUpTrustSeconds = 8;
constexpr long long kDownTrustSeconds = 2;

// Proxy-state cache: -1 unknown, 0 down, 1 up, and when it was last set.
std::atomic<int> g_cached{-1};
std::atomic<long long> g_cached_at{0};
// Test hook; null means the wall clock.
std::atomic<long long (*)(void)> g_clock{nullptr};

long long now_seconds()
{
    long long (*clock)(void) = g_clock.load();
    return clock ? clock() : static_cast<long long>(::time(nullptr));
}

void set_err(char *err, size_t errSize, const char *message)
{
    if (!err || errSize < 1)
        return;
    // The "%s" format keeps the message from being read as a format string, and snprintf cuts it
    // to errSize - 1 characters.
    std::snprintf(err, errSize, "%s", message);
}

void mark_proxy(int state)
{
    g_cached = state;
    g_cached_at = now_seconds();
}

int timed_connect_addr(const sockaddr *address, socklen_t addressLength, int timeoutMs)
{
    // SOCK_CLOEXEC keeps the socket from leaking into child processes.
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // If the token was already aborted, the attempt fails here instead of blocking in connect.
    if (!socketAbortTrack(fd)) {
        socketAbortClose(fd);
        return -1;
    }
    // Non-blocking mode lets poll bound the connect by timeoutMs. The original flags are restored
    // afterwards, so later I/O blocks, limited by the send and receive time-outs set below.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    bool ok = false;
    if (::connect(fd, address, addressLength) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) > 0) {
            int pending = 0;
            socklen_t len = sizeof pending;
            // A writable socket only means the attempt has finished; SO_ERROR tells whether it
            // succeeded.
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending == 0;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (!ok) {
        socketAbortClose(fd);
        return -1;
    }
    timeval tv{};
    tv.tv_sec = netwaits::socketTimeoutSeconds();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

int timed_connect_host(const char *host, int port, int timeoutMs, char *err, size_t errSize)
{
    addrinfo hints{};
    // Only IPv4 addresses are requested; each result is tried in turn, each with the full
    // timeoutMs, until one connects.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo *results = nullptr;
    if (::getaddrinfo(host, service, &hints, &results) != 0 || !results) {
        if (results)
            ::freeaddrinfo(results);
        set_err(err, errSize, "DNS failed");
        return -1;
    }
    int fd = -1;
    for (addrinfo *ai = results; ai && fd < 0; ai = ai->ai_next)
        fd = timed_connect_addr(ai->ai_addr, ai->ai_addrlen, timeoutMs);
    ::freeaddrinfo(results);
    if (fd < 0)
        set_err(err, errSize, "TCP connect failed");
    return fd;
}

int timed_connect_ipv4(int timeoutMs)
{
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(kProxyPort);
    proxy.sin_addr.s_addr = htonl(kProxyAddress);
    return timed_connect_addr(reinterpret_cast<const sockaddr *>(&proxy), sizeof proxy, timeoutMs);
}

int proxy_is_up()
{
    const long long now = now_seconds();
    const int cached = g_cached.load();
    if (cached >= 0) {
        // Unsigned, so that a clock that went backwards forces a new probe.
        const unsigned long long age = static_cast<unsigned long long>(now - g_cached_at.load());
        // With "up" cached at 100: at 107 the age is 7 < 8 and 1 is returned, while at 108 a probe
        // runs. If the clock reads 95, -5 becomes a huge unsigned age.
        if (age < static_cast<unsigned long long>(cached == 1 ? kUpTrustSeconds : kDownTrustSeconds))
            return cached;
    }
    // The probe only checks that something accepts TCP on the port within 750 ms; the socket is
    // closed at once.
    const int fd = timed_connect_ipv4(kProbeTimeoutMs);
    if (fd >= 0)
        socketAbortClose(fd);
    const int state = fd >= 0 ? 1 : 0;
    g_cached = state;
    g_cached_at = now;
    return state;
}

// Returns 1 only after exactly size bytes have arrived; a closed peer, an error or a receive
// time-out gives 0. The context points at the descriptor, matching socks10808_recv_fn.
int recv_all(void *context, unsigned char *buffer, size_t size)
{
    const int fd = *static_cast<int *>(context);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, buffer + got, size - got, 0);
        if (n <= 0)
            return 0;
        got += static_cast<size_t>(n);
    }
    return 1;
}

int send_all(int fd, const unsigned char *data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return 0;
        sent += static_cast<size_t>(n);
    }
    return 1;
}

int socks5_connect(int fd, const char *host, int port, char *err, size_t errSize)
{
    // Offers a single authentication method. The reply must start with 0x05 and pick that method,
    // and 0xFF is reported apart from any other choice.
    static const unsigned char greeting[] = {0x05, 0x01, 0x00};
    if (!send_all(fd, greeting, sizeof greeting)) {
        set_err(err, errSize, "SOCKS5: greeting send failed");
        return 0;
    }
    unsigned char choice[2];
    if (!recv_all(&fd, choice, sizeof choice) || choice[0] != 0x05) {
        set_err(err, errSize, "SOCKS5: bad greeting reply");
        return 0;
    }
    if (choice[1] == 0xFF) {
        set_err(err, errSize, "SOCKS5: no acceptable auth method");
        return 0;
    }
    if (choice[1] != 0x00) {
        set_err(err, errSize, "SOCKS5: unsupported auth method");
        return 0;
    }
    unsigned char request[262];
    // The 262-byte buffer fits the largest request: three fixed bytes, the type byte, a length
    // byte, 255 name bytes and 2 port bytes.
    const size_t length = socks10808_build_connect_request(host, port, request);
    if (!send_all(fd, request, length)) {
        set_err(err, errSize, "SOCKS5: connect send failed");
        return 0;
    }
    return socks10808_read_connect_reply(recv_all, &fd, err, errSize);
}

struct MemoryReply
{
    const unsigned char *data;
    size_t size;
    size_t offset;
};

int recv_memory(void *context, unsigned char *buffer, size_t size)
{
    auto *reply = static_cast<MemoryReply *>(context);
    // A short buffer fails without consuming anything, like a peer that closed early.
    if (reply->size - reply->offset < size)
        return 0;
    std::memcpy(buffer, reply->data + reply->offset, size);
    reply->offset += size;
    return 1;
}

bool in_net(uint32_t address, uint32_t network, int prefixBits)
{
    // prefixBits 0 is handled apart because shifting a 32-bit value by 32 is undefined; for 12 the
    // mask is 0xFFF00000. network must already have its host bits zero.
    const uint32_t mask = prefixBits == 0 ? 0 : ~uint32_t(0) << (32 - prefixBits);
    return (address & mask) == network;
}
} // namespace

int socks10808_parse_ipv4(const char *text, uint32_t *value)
{
    if (!text)
        return 0;
    uint32_t result = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return 0;
            ++p;
        }
        // Each part must start with a digit, so "1..2.3" and ".1.2.3" fail.
        if (*p < '0' || *p > '9')
            return 0;
        unsigned number = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            number = number * 10 + unsigned(*p - '0');
            if (++digits > 3 || number > 255)
                return 0;
            ++p;
        }
        result = (result << 8) | number;
    }
    if (*p != '\0')
        return 0;
    if (value)
        *value = result;
    return 1;
}

int socks10808_host_is_direct(const char *host)
{
    if (!host || !*host)
        return 1;
    if (std::strcmp(host, "localhost") == 0)
        return 1;
    const size_t length = std::strlen(host);
    // The length check keeps the suffix compare inside the string, so "local" on its own does not
    // match.
    if (length >= 6 && std::strcmp(host + length - 6, ".local") == 0)
        return 1;
    uint32_t a = 0;
    // Any other name or non-literal goes through the proxy when the proxy is up.
    if (!socks10808_parse_ipv4(host, &a))
        return 0;
    return in_net(a, 0x7F000000, 8) || in_net(a, 0x0A000000, 8) || in_net(a, 0xAC100000, 12)
           || in_net(a, 0xC0A80000, 16) || in_net(a, 0xA9FE0000, 16) || in_net(a, 0x64400000, 10);
}

size_t socks10808_build_connect_request(const char *host, int port, unsigned char *out)
{
    size_t n = 0;
    out[n++] = 0x05;
    out[n++] = 0x01;
    out[n++] = 0x00;
    uint32_t address = 0;
    // An IPv4 literal is sent as four bytes, top byte first.
    if (socks10808_parse_ipv4(host, &address)) {
        out[n++] = 0x01;
        out[n++] = static_cast<unsigned char>(address >> 24);
        out[n++] = static_cast<unsigned char>(address >> 16);
        out[n++] = static_cast<unsigned char>(address >> 8);
        out[n++] = static_cast<unsigned char>(address);
    } else {
        // The length travels in one byte, so longer names are cut to 255 bytes, which also keeps
        // the request within 262 bytes.
        const size_t nameLength = std::min<size_t>(std::strlen(host), 255);
        out[n++] = 0x03;
        out[n++] = static_cast<unsigned char>(nameLength);
        std::memcpy(out + n, host, nameLength);
        n += nameLength;
    }
    // The port is written high byte first; the public entry point has already checked that it lies
    // in 1..65535.
    out[n++] = static_cast<unsigned char>((port >> 8) & 0xFF);
    out[n++] = static_cast<unsigned char>(port & 0xFF);
    return n;
}

int socks10808_read_connect_reply(socks10808_recv_fn recv, void *context, char *err, size_t errSize)
{
    unsigned char head[4];
    if (!recv(context, head, sizeof head) || head[0] != 0x05) {
        set_err(err, errSize, "SOCKS5: bad connect reply");
        return 0;
    }
    // Any nonzero status is reported together with its number.
    if (head[1] != 0x00) {
        char message[64];
        std::snprintf(message, sizeof message, "SOCKS5: proxy refused connection (code %u)", unsigned(head[1]));
        set_err(err, errSize, message);
        return 0;
    }
    size_t addressLength = 0;
    if (head[3] == 0x01) {
        addressLength = 4;
    } else if (head[3] == 0x04) {
        addressLength = 16;
    } else if (head[3] == 0x03) {
        // For a name, a length byte arrives first, followed by that many bytes.
        unsigned char nameLength = 0;
        if (!recv(context, &nameLength, 1)) {
            set_err(err, errSize, "SOCKS5: short reply");
            return 0;
        }
        addressLength = nameLength;
    } else {
        set_err(err, errSize, "SOCKS5: unknown reply address type");
        return 0;
    }
    // Has room for the longest name plus two port bytes; the bound address is read only to drain
    // it and is not kept.
    unsigned char bound[255 + 2];
    if (!recv(context, bound, addressLength + 2)) {
        set_err(err, errSize, "SOCKS5: short bind address");
        return 0;
    }
    return 1;
}

int socks10808_parse_connect_reply(const unsigned char *data, size_t size, char *err, size_t errSize)
{
    // A null data pointer is treated as empty, so the read fails with "bad connect reply" without
    // touching memory.
    MemoryReply reply{data, data ? size : 0, 0};
    return socks10808_read_connect_reply(recv_memory, &reply, err, errSize);
}

int socks10808_is_up(void)
{
    return proxy_is_up();
}

int socks10808_tcp_connect_timeout(const char *host, int port, int timeoutMs, char *err, size_t errSize)
{
    // The port must fit the two bytes that the request carries.
    if (!host || !*host || port < 1 || port > 65535) {
        set_err(err, errSize, "invalid host/port");
        return -1;
    }
    if (timeoutMs <= 0)
        timeoutMs = kDefaultTimeoutMs;
    if (!socks10808_host_is_direct(host) && proxy_is_up() == 1) {
        const int fd = timed_connect_ipv4(timeoutMs);
        if (fd < 0) {
            // The proxy seemed up but refused the connection. Marking it down makes calls in the
            // next 2 seconds go direct without probing, and this call falls through to a direct
            // connect.
            mark_proxy(0);
        } else {
            // A handshake failure does not fall back to a direct connect; err then holds the
            // proxy's reason.
            if (!socks5_connect(fd, host, port, err, errSize)) {
                socketAbortClose(fd);
                return -1;
            }
            // Clears any message left in the buffer on success.
            set_err(err, errSize, "");
            return fd;
        }
    }
    return timed_connect_host(host, port, timeoutMs, err, errSize);
}

int socks10808_tcp_connect(const char *host, int port, char *err, size_t errSize)
{
    return socks10808_tcp_connect_timeout(host, port, kDefaultTimeoutMs, err, errSize);
}

void socks10808_set_clock(long long (*nowSeconds)(void))
{
    g_clock = nowSeconds;
}

void socks10808_forget_proxy_state(void)
{
    // Setting g_cached to -1 makes the next proxy_is_up call probe, whatever g_cached_at holds.
    g_cached = -1;
    g_cached_at = 0;
}
