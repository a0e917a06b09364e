/*
 * Keeps the current thread's abort token in a thread-local pointer that Scope sets and restores,
 * so nested scopes unwind to the outer token. Changes to the fd list and the flag all take the
 * token's mutex, so abort() cannot miss a socket being registered.
 */
#include "net/socketabort.h"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace {
thread_local SocketAbort *t_current = nullptr;
} // namespace

void SocketAbort::abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    for (int fd : m_fds)
        ::shutdown(fd, SHUT_RDWR);
}

bool SocketAbort::isAborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

SocketAbort::Scope::Scope(SocketAbort &token)
    : m_previous(t_current)
{
    t_current = &token;
}

SocketAbort::Scope::~Scope()
{
    t_current = m_previous;
}

bool socketAbortTrack(int fd)
{
    SocketAbort *token = t_current;
    if (!token)
        return true;
    std::lock_guard<std::mutex> lock(token->m_mutex);
    if (token->m_aborted) {
        ::shutdown(fd, SHUT_RDWR);
        return false;
    }
    token->m_fds.push_back(fd);
    return true;
}

void socketAbortClose(int fd)
{
    if (fd < 0)
        return;
    if (SocketAbort *token = t_current) {
        std::lock_guard<std::mutex> lock(token->m_mutex);
        // The close happens under the lock, so a concurrent abort() cannot shut down this number
        // after it has been freed and reused.
        token->m_fds.erase(std::remove(token->m_fds.begin(), token->m_fds.end(), fd), token->m_fds.end());
        ::close(fd);
        return;
    }
    ::close(fd);
}
