// Linked into every test program: a peer that goes away mid-write must end
// that write with an error, never the test process. The store's network
// code ignores SIGPIPE when it first connects, but only while the signal
// has its default action, and the test framework's crash handler would
// otherwise have taken it by then; set before main, the framework keeps it.
#include <csignal>

namespace {
const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();
} // namespace
