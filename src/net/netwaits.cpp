/*
 * Holds the two wait settings in atomics, so setSeconds on one thread and reads on worker threads
 * do not race; each value is stored and read on its own.
 */
#include "net/netwaits.h"

#include <atomic>

namespace {
constexpr int kDefaultSocketTimeoutSeconds = 120;
constexpr int kDefaultReadyWaitSeconds = 40;
std::atomic<int> g_socketTimeoutSeconds{kDefaultSocketTimeoutSeconds};
std::atomic<int> g_readyWaitSeconds{kDefaultReadyWaitSeconds};
} // namespace

namespace netwaits {
int socketTimeoutSeconds() { return g_socketTimeoutSeconds.load(); }
int readyWaitSeconds() { return g_readyWaitSeconds.load(); }

void setSeconds(int socketTimeout, int readyWait)
{
    g_socketTimeoutSeconds = socketTimeout > 0 ? socketTimeout : kDefaultSocketTimeoutSeconds;
    g_readyWaitSeconds = readyWait > 0 ? readyWait : kDefaultReadyWaitSeconds;
}
} // namespace netwaits
