#pragma once

#include <cstdlib>

// Under a sanitizer the heap is the sanitizer's own: the C library's trim would walk arenas that
// were never set up, and two threads calling it first at once race on setting them up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LARKSPAN_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#ifndef LARKSPAN_SANITIZED_HEAP
#define LARKSPAN_SANITIZED_HEAP 1
#endif
#endif

#if defined(__GLIBC__) && !defined(LARKSPAN_SANITIZED_HEAP)
#include <malloc.h>
#endif

namespace larkspan {

// Gives back to the system the free pages the heap keeps after large frees (in every thread's
// arena); nothing where the C library's heap is not the one in use.
inline void trimHeap()
{
#if defined(__GLIBC__) && !defined(LARKSPAN_SANITIZED_HEAP)
    malloc_trim(0);
#endif
}

} // namespace larkspan
