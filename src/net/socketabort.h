#pragma once

#include <mutex>
#include <vector>

// Lets one thread break off the blocking socket work of another. The working
// thread enters a Scope; every socket it then opens is registered, and abort()
// (from any thread) shuts those sockets down so that blocked connects, reads
// and writes return at once. Sockets opened after abort() are shut down as
// soon as they are registered.
class SocketAbort
{
public:
    void abort();
    bool isAborted() const;

    // Binds this token to the current thread for the scope's lifetime.
    class Scope
    {
    public:
        explicit Scope(SocketAbort &token);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SocketAbort *m_previous;
    };

private:
    friend bool socketAbortTrack(int fd);
    friend void socketAbortClose(int fd);

    mutable std::mutex m_mutex;
    std::vector<int> m_fds;
    bool m_aborted = false;
};

// Registers a freshly created socket with the current thread's token (no-op
// without one). False when the token is already aborted: the caller must
// give up on the socket and close it.
bool socketAbortTrack(int fd);

// Unregisters and closes a socket; every socket of the connector and the
// exchange engine is closed through here, so abort() never touches a
// descriptor number that was already reused.
void socketAbortClose(int fd);
