// A stranger's module of the window's name: loading it ends the program
// with status 42, which no run of the real one gives.
#include <unistd.h>

__attribute__((constructor)) static void EndAtOnce() { ::_exit(42); }
