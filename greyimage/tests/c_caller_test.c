/* A C program binding Vistrel by name, as an outside program does: the public
 * header and the variant and bitmap headers it brings must build as C, and a
 * grey image must make the round trip through a bitmap. */
#include "vistrel/vistrel.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

#define EXPECT_EQ(got, want)                                                                          \
  do {                                                                                                \
    long got_ = (long)(got), want_ = (long)(want);                                                   \
    if (got_ != want_) {                                                                              \
      printf("%s:%d: %s is %ld, expected %ld\n", __FILE__, __LINE__, #got, got_, want_);            \
      failures++;                                                                                     \
    }                                                                                                 \
  } while (0)

typedef int32_t (*ImageToHandleFn)(int32_t, int32_t, const oa_variant *, bm_handle *, int32_t);
typedef int32_t (*HandleToImageFn)(bm_handle, int32_t *, int32_t *, oa_variant *);

int main(void) {
  void *lib = dlopen(VISTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ImageToHandleFn to_handle;
  HandleToImageFn to_image;
  oa_variant image, back;
  oa_array *pixels;
  void *data = NULL;
  bm_handle bitmap = 0;
  int32_t width = 0, height = 0;
  if (!lib) {
    printf("cannot load %s: %s\n", VISTREL_LIBRARY, dlerror());
    return 1;
  }
  /* ISO C has no object-to-function pointer cast; POSIX guarantees this copy. */
  *(void **)&to_handle = dlsym(lib, "VBImageToHandle");
  *(void **)&to_image = dlsym(lib, "VBHandleToImage");
  if (!to_handle || !to_image) {
    printf("exports missing\n");
    return 1;
  }

  oa_variant_init(&image);
  oa_variant_init(&back);
  pixels = oa_array_create(OA_UI1, 0, 6);
  EXPECT_EQ(oa_array_access(pixels, &data), OA_OK);
  memcpy(data, "\x00\x10\x20\x30\x40\x50", 6);
  oa_array_unaccess(pixels);
  oa_variant_set_array(&image, pixels);

  EXPECT_EQ(to_handle(3, 2, NULL, &bitmap, 1), VISTREL_MISSING);
  EXPECT_EQ(to_handle(3, 2, &image, NULL, 1), VISTREL_MISSING);
  EXPECT_EQ(to_handle(4, 2, &image, &bitmap, 1), VISTREL_NOT_BYTES); /* one pixel short */
  EXPECT_EQ(to_handle(3, 2, &image, &bitmap, 1), VISTREL_FAILED);    /* -1 when done: the handle tells */
  EXPECT_EQ(bitmap != 0, 1);
  EXPECT_EQ(to_image(bitmap, NULL, &height, &back), VISTREL_MISSING);
  EXPECT_EQ(to_image(bitmap, &width, &height, &back), VISTREL_OK);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(back.kind, OA_ARRAY | OA_UI1);
  if (back.kind == (OA_ARRAY | OA_UI1) && back.v.array->count == 6)
    EXPECT_EQ(memcmp(back.v.array->data, "\x00\x10\x20\x30\x40\x50", 6), 0);
  EXPECT_EQ(bm_delete(bitmap), BM_OK);
  EXPECT_EQ(to_image(bitmap, &width, &height, &back), VISTREL_FAILED); /* a handle already deleted */

  oa_variant_clear(&image);
  oa_variant_clear(&back);
  dlclose(lib);
  if (failures) printf("%d failures\n", failures);
  return failures != 0;
}
