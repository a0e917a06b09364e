#include "diag/crashguard.h"

#include "platform/devicepaths.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

// Everything reached from the handlers is async-signal-safe: fixed static
// buffers, plain system calls on a descriptor, no allocation, no locks.
namespace {

char g_crashPath[512];
volatile sig_atomic_t g_inCrash = 0;
const int kMaxFrames = 48;
const char kCrashFileName[] = "/kestrova-crash.log";
const char kTerminateRecord[] = "std::terminate (exception not caught)";

void wrStr(int fd, const char *s)
{
    const size_t n = strlen(s);
    if (n > 0) {
        ssize_t ignored = write(fd, s, n);
        (void)ignored;
    }
}

void wrDigits(int fd, unsigned long long v, unsigned base)
{
    static const char digits[] = "0123456789abcdef";
    char buf[24];
    int pos = sizeof(buf) - 1;
    buf[pos] = '\0';
    do {
        buf[--pos] = digits[v % base];
        v /= base;
    } while (v != 0 && pos > 0);
    wrStr(fd, buf + pos);
}

void wrNum(int fd, unsigned long long v) { wrDigits(fd, v, 10); }

void wrHex(int fd, unsigned long long v)
{
    wrStr(fd, "0x");
    wrDigits(fd, v, 16);
}

void writeHeader(int fd, const char *name, const void *faultAddr, bool withAddr)
{
    wrStr(fd, "\n===== ");
    wrStr(fd, name);
    wrStr(fd, " unix_time=");
    wrNum(fd, static_cast<unsigned long long>(time(nullptr)));
    if (withAddr) {
        wrStr(fd, " fault_addr=");
        wrHex(fd, reinterpret_cast<unsigned long long>(faultAddr));
    }
    wrStr(fd, " =====\n");
}

// Reads /proc/self/maps into buf; the length read, 0 when unavailable.
size_t loadMemoryMap(char *buf, size_t size)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = read(fd, buf + used, size - 1 - used);
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    buf[used] = '\0';
    while (used > 0 && buf[used - 1] == '\n')
        buf[--used] = '\0';
    return used;
}

void dumpBacktrace(int fd)
{
    static char mapText[8192];
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    if (count <= 0) {
        wrStr(fd, "(bt_get_backtrace failed)\n");
    } else {
        wrStr(fd, "backtrace frames=");
        wrNum(fd, static_cast<unsigned>(count));
        wrStr(fd, "\n");
        // One symbolised entry per line, then the closing line feed.
        backtrace_symbols_fd(frames, count, fd);
        wrStr(fd, "\n");
    }
    if (loadMemoryMap(mapText, sizeof(mapText)) > 0) {
        wrStr(fd, "memmap:\n");
        wrStr(fd, mapText);
        wrStr(fd, "\n");
    }
}

int openCrashFile()
{
    if (g_crashPath[0] == '\0')
        return -1;
    return open(g_crashPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

const char *recordName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
    }
}

void crashHandler(int sig, siginfo_t *info, void *)
{
    if (g_inCrash)
        _exit(128 + sig);
    g_inCrash = 1;

    const int fd = openCrashFile();
    if (fd >= 0) {
        const bool withAddr = sig != SIGABRT && info != nullptr;
        writeHeader(fd, recordName(sig), withAddr ? info->si_addr : nullptr, withAddr);
        dumpBacktrace(fd);
        fsync(fd);
        close(fd);
    }

    struct sigaction dfl;
    memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void terminateHandler()
{
    const int fd = openCrashFile();
    if (fd >= 0) {
        writeHeader(fd, kTerminateRecord, nullptr, false);
        dumpBacktrace(fd);
        fsync(fd);
        close(fd);
    }
    abort();
}

bool setCrashPath(const char *folder)
{
    const size_t folderLen = strlen(folder);
    if (folderLen + sizeof(kCrashFileName) > sizeof(g_crashPath))
        return false;
    memcpy(g_crashPath, folder, folderLen);
    memcpy(g_crashPath + folderLen, kCrashFileName, sizeof(kCrashFileName));
    return true;
}

} // namespace

namespace CrashGuard {

void install()
{
    g_crashPath[0] = '\0';

    const QByteArray logDir =
        devicePath(QStringLiteral("/accounts/1000/shared/misc/Fernquarry")).toLocal8Bit();
    // On the phone the parents exist; under a fresh device root they may not.
    QDir().mkpath(QString::fromLocal8Bit(logDir));
    if (access(logDir.constData(), W_OK) != 0 || !setCrashPath(logDir.constData())) {
        g_crashPath[0] = '\0';
        const char *home = getenv("HOME");
        if (home && home[0] != '\0' && strlen(home) < 480)
            setCrashPath(home);
    }

    // backtrace() loads its unwinder on first use; do that now, not in a handler.
    void *warmUp[1];
    backtrace(warmUp, 1);

    const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int sig : fatalSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_sigaction = crashHandler;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    std::set_terminate(terminateHandler);
}

} // namespace CrashGuard
