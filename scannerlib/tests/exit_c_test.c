/* An outside C program that initialises Plexar over the real reader stack and
 * returns from main without PXFinalize: it must exit normally, its buffered
 * output written, instead of aborting or crashing at exit. With the argument
 * "capture" it first waits for an image from the first reader and leaves with
 * that capture still running. */
#define _DEFAULT_SOURCE
#include "plexar/plexar.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static volatile int images = 0;

static void onImage(const char *id, intptr_t width, intptr_t height, intptr_t pixels, int32_t resolution,
                    int32_t user) {
  (void)id, (void)width, (void)height, (void)pixels, (void)resolution, (void)user;
  images++;
}

int main(int argc, char **argv) {
  char id[256];
  int i;
  if (PXInitialize() != 0) {
    printf("PXInitialize failed\n");
    return 1;
  }
  printf("scanners: %d\n", (int)PXGetScannerCount());
  if (argc < 2 || strcmp(argv[1], "capture") != 0) return 0;
  if (PXGetScannerId(0, id, sizeof id) <= 0 || PXStartCapturing(id, onImage, NULL, 0) != 0) {
    printf("no capture\n");
    return 1;
  }
  printf("capturing\n");
  fflush(stdout);
  for (i = 0; i < 1200 && images == 0; ++i) usleep(50000);
  printf("images: %d\n", images);
  return images > 0 ? 0 : 1;
}
