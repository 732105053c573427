/* Loads libwarden alone (no libmpibind, no MPI, no JVM), resolves its two
 * natives, calls them many times in mixed orders, and checks that no signal
 * disposition changed.
 *   warden_probe <libwarden.so>
 * Exit status 0 when all holds; otherwise a message says what did not. */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

typedef void (*native_fn)(void *env, void *cls);

static void on_usr1(int sig) { (void)sig; }

/* The dispositions of every signal, as sigaction reports them. */
static void snapshot(struct sigaction *out) {
  for (int sig = 1; sig < NSIG; sig++) {
    memset(&out[sig], 0, sizeof out[sig]);
    sigaction(sig, NULL, &out[sig]);
  }
}

/* Same handler, flags and mask. The masks are compared signal by signal:
 * sigaction fills only the kernel's part of a sigset_t. */
static int same(const struct sigaction *a, const struct sigaction *b) {
  if (a->sa_handler != b->sa_handler || a->sa_flags != b->sa_flags) {
    return 0;
  }
  for (int sig = 1; sig < NSIG; sig++) {
    if (sigismember(&a->sa_mask, sig) != sigismember(&b->sa_mask, sig)) {
      return 0;
    }
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: warden_probe <libwarden.so>\n");
    return 2;
  }
  /* Some dispositions that are not the defaults, so a reset would show. */
  struct sigaction usr1;
  memset(&usr1, 0, sizeof usr1);
  usr1.sa_handler = on_usr1;
  usr1.sa_flags = SA_RESTART;
  sigaddset(&usr1.sa_mask, SIGUSR2);
  sigaction(SIGUSR1, &usr1, NULL);
  signal(SIGPIPE, SIG_IGN);

  static struct sigaction before[NSIG], after[NSIG];
  snapshot(before);

  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "warden_probe: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  native_fn save = (native_fn)dlsym(lib, "Java_mpi_MPI_saveSignalHandlers");
  native_fn restore = (native_fn)dlsym(lib, "Java_mpi_MPI_restoreSignalHandlers");
  if (save == NULL || restore == NULL) {
    fprintf(stderr, "warden_probe: a symbol does not resolve: save %p, restore %p\n",
            (void *)save, (void *)restore);
    return 1;
  }
  if (dlopen("libmpibind.so", RTLD_NOW | RTLD_NOLOAD) != NULL ||
      dlopen("libmpi.so.40", RTLD_NOW | RTLD_NOLOAD) != NULL) {
    fprintf(stderr, "warden_probe: loading libwarden brought in libmpibind or MPI\n");
    return 1;
  }

  /* Any number of calls in any order: save only, restore only, alternating,
   * restore before save. */
  for (int i = 0; i < 1000; i++) save(NULL, NULL);
  for (int i = 0; i < 1000; i++) restore(NULL, NULL);
  for (int i = 0; i < 1000; i++) {
    if (i % 3 == 0) restore(NULL, NULL);
    save(NULL, NULL);
  }
  snapshot(after);
  for (int sig = 1; sig < NSIG; sig++) {
    if (!same(&before[sig], &after[sig])) {
      fprintf(stderr, "warden_probe: the disposition of signal %d changed (handler %p to %p, flags %#x to %#x)\n", sig,
              (void *)before[sig].sa_handler, (void *)after[sig].sa_handler, (unsigned)before[sig].sa_flags,
              (unsigned)after[sig].sa_flags);
      return 1;
    }
  }
  dlclose(lib);
  printf("warden_probe: both natives resolve alone and change no signal disposition\n");
  return 0;
}
