// Preloaded into a test (LD_PRELOAD): pthread_create fails with EAGAIN while
// the test has called velora_fail_threads(1), as it does when the process
// runs out of threads or of memory for a stack.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<bool> failing{false};
std::atomic<CreateFn> real{nullptr};

}

extern "C" {

__attribute__((visibility("default"))) void velora_fail_threads(int on)
{
    failing.store(on != 0);
}

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                          void* (*start)(void*), void* arg)
{
    if (failing.load())
        return EAGAIN;
    CreateFn next = real.load();
    if (!next) {
        next = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
        real.store(next);
    }
    return next ? next(thread, attr, start, arg) : EAGAIN;
}
}
