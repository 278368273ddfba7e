/* Preloaded into the program by the start-up cost test: counts its
 * file-status calls (stat, lstat, fstatat, statx and their 64-bit names) in
 * an 8-byte counter file that MARDOTEL_STAT_COUNT_FILE names. The file is
 * mapped shared, so the count holds however the process ends (the program
 * ends some runs with _exit). Without the variable it only passes calls on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long long* g_count;

__attribute__((constructor)) static void OpenCounter(void) {
    const char* path = getenv("MARDOTEL_STAT_COUNT_FILE");
    if (!path) return;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* p = mmap(NULL, sizeof *g_count, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) g_count = (unsigned long long*)p;
}

static void Count(void) {
    if (g_count) __atomic_fetch_add(g_count, 1, __ATOMIC_RELAXED);
}

#define NEXT(name) ((name##_fn)dlsym(RTLD_NEXT, #name))

typedef int (*stat_fn)(const char*, struct stat*);
typedef int (*lstat_fn)(const char*, struct stat*);
typedef int (*fstatat_fn)(int, const char*, struct stat*, int);
typedef int (*stat64_fn)(const char*, struct stat64*);
typedef int (*lstat64_fn)(const char*, struct stat64*);
typedef int (*fstatat64_fn)(int, const char*, struct stat64*, int);
typedef int (*statx_fn)(int, const char*, int, unsigned int, struct statx*);

int stat(const char* path, struct stat* out) {
    Count();
    return NEXT(stat)(path, out);
}
int lstat(const char* path, struct stat* out) {
    Count();
    return NEXT(lstat)(path, out);
}
int fstatat(int dir, const char* path, struct stat* out, int flags) {
    Count();
    return NEXT(fstatat)(dir, path, out, flags);
}
int stat64(const char* path, struct stat64* out) {
    Count();
    return NEXT(stat64)(path, out);
}
int lstat64(const char* path, struct stat64* out) {
    Count();
    return NEXT(lstat64)(path, out);
}
int fstatat64(int dir, const char* path, struct stat64* out, int flags) {
    Count();
    return NEXT(fstatat64)(dir, path, out, flags);
}
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* out) {
    Count();
    return NEXT(statx)(dir, path, flags, mask, out);
}
