/* A library with a thread-local variable: loaded with dlopen, each thread's
 * copy is a block that __tls_get_addr allocates on first use. */
static __thread char area[40];

char *touch_area(void) {
  area[0] = 1;
  return area;
}
