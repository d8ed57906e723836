// Preloaded into a program under test: every open with O_TMPFILE fails as
// on a file system that lacks it, so the named temporary file is used.

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool refused(int flags)
{
    // On Linux O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; testing for
    // a nonzero overlap would also refuse a plain directory open.
    if ((flags & O_TMPFILE) != O_TMPFILE)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

int modeArgument(int flags, va_list args)
{
    // Callers pass a mode just with these flags. Reading an argument that was not passed is
    // undefined, so other opens get 0.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

template <typename Fn>
Fn next(const char* name)
{
    // RTLD_NEXT continues the symbol search after this library and so finds the real function;
    // calling it by name would come back here and recurse.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeArgument(flags, args);
    va_end(args);
    // A refused call returns -1 with errno set by refused(), and the real open is not reached.
    return refused(flags) ? -1 : next<OpenFn>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeArgument(flags, args);
    va_end(args);
    return refused(flags) ? -1 : next<OpenFn>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeArgument(flags, args);
    va_end(args);
    return refused(flags) ? -1 : next<OpenAtFn>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeArgument(flags, args);
    va_end(args);
    return refused(flags) ? -1 : next<OpenAtFn>("openat64")(dir, path, flags, mode);
}

} // extern "C"
