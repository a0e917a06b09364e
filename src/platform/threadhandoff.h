#pragma once

// Marks a hand-off of data between threads that Qt's event queue orders.
// The system's Qt is not built with ThreadSanitizer, which therefore cannot
// see the queue's own locking; in a ThreadSanitizer build these calls tell it
// about the ordering, elsewhere they are nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
// Before posting data for another thread; key names the hand-off.
inline void handOffRelease(const void *key) { __tsan_release(const_cast<void *>(key)); }
// When taking data posted with handOffRelease(key).
inline void handOffAcquire(const void *key) { __tsan_acquire(const_cast<void *>(key)); }
#else
inline void handOffRelease(const void *) {}
inline void handOffAcquire(const void *) {}
#endif
