// Replies of a SOCKS5 proxy to the connect request.
#include "net/socks10808.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char error[256];
    socks10808_parse_connect_reply(data, size, error, sizeof(error));
    return 0;
}
