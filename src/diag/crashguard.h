#pragma once

// Appends a record (signal, time, fault address, backtrace, memory map) to
// kestrova-crash.log when the process dies from a fatal signal or an
// exception nobody caught. Install first thing in main.
namespace CrashGuard {
void install();
}
