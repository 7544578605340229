// Counts the fsync and fdatasync calls of a process by the file they sync, for the receipt
// benchmark: LD_PRELOAD=libtamblo-fsync-count.so TAMBLO_FSYNC_COUNT=out.txt program ...
// At exit the file gets one line per kind of file: "<kind> <count>". Kinds: "database" (the
// SQLite file and its WAL), "registrars" (the emulated devices), "logs", "result" (anything
// else under the data folder, the result and archive folders) and "other".
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

enum { kDatabase, kRegistrars, kLogs, kResult, kOther, kKinds };
const char* const kNames[kKinds] = {"database", "registrars", "logs", "result", "other"};
std::atomic<long> counts[kKinds];

void count(int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    int kind = kOther;
    if (strstr(path, "db.sqlite"))
        kind = kDatabase;
    else if (strstr(path, "/registrars"))
        kind = kRegistrars;
    else if (strstr(path, "/logs"))
        kind = kLogs;
    else if (n > 0 && path[0] == '/')
        kind = kResult;
    counts[kind].fetch_add(1);
}

} // namespace

extern "C" {

int fsync(int fd) {
    static int (*real)(int);
    if (!real)
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    count(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real)
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    count(fd);
    return real(fd);
}

__attribute__((destructor)) static void report() {
    const char* out = getenv("TAMBLO_FSYNC_COUNT");
    if (!out)
        return;
    FILE* file = fopen(out, "w");
    if (!file)
        return;
    for (int i = 0; i < kKinds; ++i)
        fprintf(file, "%s %ld\n", kNames[i], counts[i].load());
    fclose(file);
}

} // extern "C"
