#pragma once

#include <sys/resource.h>

// While alive, no file of this process (or of the programs it starts) can
// grow beyond maxBytes: writes past it fail with EFBIG, as on a full disk.
// The limit holds for root too, unlike permission bits.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t maxBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old;
    void (*m_oldHandler)(int);
};
