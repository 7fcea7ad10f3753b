#include "big_process.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { HeapBytes = 40 << 20, IdleThreads = 4 };

// An idle thread as quelt has them (the command server's workers, the log sender): it blocks until
// the process ends.
static void* Idle(void* Unused) {
  (void)Unused;
  for (;;) pause();
  return NULL;
}

void MakeProcessLikeQuelt(void) {
  // Kept for the life of the process, as quelt keeps its picture and its toolkit's memory.
  char* heap = malloc(HeapBytes);
  if (heap == NULL) {
    fprintf(stderr, "cannot have %d bytes\n", HeapBytes);
    exit(2);
  }
  memset(heap, 1, HeapBytes);
  for (int i = 0; i < IdleThreads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, Idle, NULL) != 0) {
      fprintf(stderr, "cannot start a thread\n");
      exit(2);
    }
    pthread_detach(thread);
  }
}

// A number of /proc/self/status, such as VmRSS (in kB) or Threads; 0 when it is not there.
static long StatusNumber(const char* Name) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return 0;
  const size_t length = strlen(Name);
  char line[256];
  long number = 0;
  while (fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, Name, length) == 0 && line[length] == ':') number = strtol(line + length + 1, NULL, 10);
  fclose(status);
  return number;
}

void PrintProcessSize(void) {
  printf("rss_kb %ld threads %ld\n", StatusNumber("VmRSS"), StatusNumber("Threads"));
}

long long NowNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}
