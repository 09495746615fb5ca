/* A preload library for crash tests: counts the calls that change files
 * (write, pwrite, ftruncate, fsync, fdatasync, rename, link, unlink and
 * their *at forms) and kills the process at the Nth one, before it runs.
 *
 *   QUIRE_CRASH_AT=N          exit with status 99 at call N (1-based)
 *   QUIRE_CRASH_COUNT_FILE=F  write the number of calls made to F at exit
 *
 * _exit skips every buffer and destructor of the process, as a kill -9
 * would; what the kernel already has stays, so this models a process crash
 * (not a power loss).  Output of stdio goes through glibc's internal entry
 * points and is not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static long g_calls = 0;
static long g_crash_at = -1;
static int g_ready = 0;

static void setup(void) {
  if (g_ready) return;
  g_ready = 1;
  const char* at = getenv("QUIRE_CRASH_AT");
  if (at && *at) g_crash_at = atol(at);
}

static void count_call(void) {
  setup();
  ++g_calls;
  if (g_crash_at > 0 && g_calls == g_crash_at) _exit(99);
}

__attribute__((destructor)) static void report(void) {
  const char* file = getenv("QUIRE_CRASH_COUNT_FILE");
  if (!file) return;
  FILE* f = fopen(file, "w");
  if (!f) return;
  fprintf(f, "%ld\n", g_calls);
  fclose(f);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buf, size_t n) { count_call(); return REAL(write)(fd, buf, n); }
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) { count_call(); return REAL(pwrite)(fd, buf, n, off); }
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { count_call(); return REAL(pwrite64)(fd, buf, n, off); }
int ftruncate(int fd, off_t len) { count_call(); return REAL(ftruncate)(fd, len); }
int ftruncate64(int fd, off_t len) { count_call(); return REAL(ftruncate64)(fd, len); }
int fsync(int fd) { count_call(); return REAL(fsync)(fd); }
int fdatasync(int fd) { count_call(); return REAL(fdatasync)(fd); }
int rename(const char* a, const char* b) { count_call(); return REAL(rename)(a, b); }
int renameat(int d1, const char* a, int d2, const char* b) { count_call(); return REAL(renameat)(d1, a, d2, b); }
int renameat2(int d1, const char* a, int d2, const char* b, unsigned flags) {
  count_call();
  return REAL(renameat2)(d1, a, d2, b, flags);
}
int link(const char* a, const char* b) { count_call(); return REAL(link)(a, b); }
int linkat(int d1, const char* a, int d2, const char* b, int flags) { count_call(); return REAL(linkat)(d1, a, d2, b, flags); }
int unlink(const char* a) { count_call(); return REAL(unlink)(a); }
int unlinkat(int d, const char* a, int flags) { count_call(); return REAL(unlinkat)(d, a, flags); }
