#pragma once

// How long blocking socket work may wait. The defaults are the program's;
// tests shorten them so that a stalled peer ends an exchange in seconds.
namespace netwaits {
// Send and receive time-out of every connected socket (default 120 s).
int socketTimeoutSeconds();
// Extra wait for a socket to become ready after a time-out (default 40 s).
int readyWaitSeconds();
// Process-wide; values below 1 restore the defaults.
void setSeconds(int socketTimeoutSeconds, int readyWaitSeconds);
} // namespace netwaits
