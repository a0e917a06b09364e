// Installs the crash guard, then dies the way argv[1] says.
#include "diag/crashguard.h"

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {
// The null write is the point: the undefined-behaviour checks of a sanitizer
// build must let it reach the crash guard.
__attribute__((no_sanitize("undefined"))) void writeThroughNull()
{
    volatile int *p = nullptr;
    *p = 1;
}
} // namespace

int main(int argc, char **argv)
{
    CrashGuard::install();
    const char *how = argc > 1 ? argv[1] : "";
    if (strcmp(how, "segv") == 0) {
        writeThroughNull();
    } else if (strcmp(how, "throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else if (strcmp(how, "abort") == 0) {
        raise(SIGABRT);
    }
    return 0;
}
