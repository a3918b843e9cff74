// libFuzzer target: template bytes as the store hands them to the engine (a
// damaged database row, an edited export). They are decoded, re-encoded, laid
// out as the caller's record, split into views, compared as candidate (full
// and compact) and as probe against a real template, and generalised with
// it. Nothing may crash, overrun or hang.
//
// TEMPLATE_FUZZ_REFERENCE names the real template. With
// TEMPLATE_FUZZ_WRITE_VIEWS set as well, the binary only writes a template of
// two views of it to that path (a seed) and stops.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine.h"
#include "template.h"

namespace {

std::vector<uint8_t> g_reference;

void check_score(int v) {
  if (v < -1 || v > 1000) std::abort();  // a score is -1 (not ours) or 0..1000
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *path = std::getenv("TEMPLATE_FUZZ_REFERENCE");
  if (!path) {
    std::fprintf(stderr, "fuzz_templates: TEMPLATE_FUZZ_REFERENCE must name a template file\n");
    std::exit(2);
  }
  std::ifstream in(path, std::ios::binary);
  g_reference.assign(std::istreambuf_iterator<char>(in), {});
  ppvbp::Features f;
  if (!ppvbp::decode_template(g_reference.data(), g_reference.size(), f)) {
    std::fprintf(stderr, "fuzz_templates: %s is not a template\n", path);
    std::exit(2);
  }
  if (const char *views = std::getenv("TEMPLATE_FUZZ_WRITE_VIEWS")) {
    std::vector<uint8_t> out;
    if (!ppvbp::encode_views({g_reference, g_reference}, out, 10001)) std::exit(2);
    std::ofstream(views, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);  // an exact-size copy: reads past it are caught
  ppvbp::Features f;
  if (ppvbp::decode_template(bytes.data(), bytes.size(), f)) {
    std::vector<uint8_t> again;
    ppvbp::encode_template(f, again, 10001);
    std::vector<uint8_t> record(ppvbp::kRecordBytes);
    ppvbp::fill_record(f, record.data());
  }
  ppvbp::View views[ppvbp::kMaxViews];
  ppvbp::template_views(bytes.data(), bytes.size(), views, ppvbp::kMaxViews);

  // As a candidate: prepared in full, and in the compact form a large gallery
  // keeps; by a plain comparator and by a search's. (Prepared once: their
  // caches keep what earlier inputs left, as a search's does.)
  static ppvbp::Comparator *comparators = [] {
    static ppvbp::Comparator c[4] = {{1 << 20, 4 << 20}, {1 << 20, 4 << 20}, {0, 4 << 20}, {0, 4 << 20}};
    for (int i = 0; i < 4; ++i) {
      if (!c[i].prepare(g_reference.data(), g_reference.size())) std::abort();
      c[i].filter_strangers(i % 2 == 1);
    }
    return c;
  }();
  for (int i = 0; i < 4; ++i) check_score(comparators[i].score(bytes.data(), bytes.size()));
  // As a probe.
  ppvbp::Comparator probe;
  if (probe.prepare(bytes.data(), bytes.size())) check_score(probe.score(g_reference.data(), g_reference.size()));
  // As one touch of an enrolment.
  std::vector<uint8_t> out;
  ppvbp::generalize({g_reference, bytes}, 36, ppvbp::Settings{}, out);
  return 0;
}
