#pragma once

#include <cstddef>
#include <cstdint>

// TCP connections for the exchange engine: direct, or through the local
// SOCKS5 proxy on 127.0.0.1:10808 when it runs and the host is not local.
// Plain procedural interface: NUL-terminated texts, caller-owned message
// buffers (at most size - 1 characters are written, nothing when the buffer
// is null or the size is 0), connected blocking socket descriptors with send
// and receive time-outs (netwaits::socketTimeoutSeconds()).

// Connects with a 15000 ms time-out. Returns the socket or -1 with a message.
int socks10808_tcp_connect(const char *host, int port, char *err, size_t errSize);
// The same with its own time-out (0 or less means 15000 ms).
int socks10808_tcp_connect_timeout(const char *host, int port, int timeoutMs, char *err, size_t errSize);
// 1 when the local proxy is running, else 0 (cached: 8 s when up, 2 s when down).
int socks10808_is_up(void);
// 1 when the host never goes through the proxy (empty, "localhost", *.local,
// loopback, private, link-local and shared-address IPv4 literals).
int socks10808_host_is_direct(const char *host);

// Pure pieces of the handshake, callable on their own.

// Exactly four dotted decimal numbers below 256; 1 with the value (first
// number in the top byte), else 0.
int socks10808_parse_ipv4(const char *text, uint32_t *value);
// The CONNECT request for host:port (IPv4 literal as type 1, else the name,
// cut to 255 bytes, as type 3). out must hold 262 bytes; returns the length.
size_t socks10808_build_connect_request(const char *host, int port, unsigned char *out);
// Reads exactly size bytes into buffer; 1 on success, 0 on end or failure.
typedef int (*socks10808_recv_fn)(void *context, unsigned char *buffer, size_t size);
// Reads and checks the proxy's CONNECT reply, bound address included.
// 1 on success, 0 with a message.
int socks10808_read_connect_reply(socks10808_recv_fn recv, void *context, char *err, size_t errSize);
// The same over a reply already held in memory.
int socks10808_parse_connect_reply(const unsigned char *data, size_t size, char *err, size_t errSize);

// For tests: the clock of the proxy-state cache (null restores the wall
// clock), and forgetting the cached state.
void socks10808_set_clock(long long (*nowSeconds)(void));
void socks10808_forget_proxy_state(void);
