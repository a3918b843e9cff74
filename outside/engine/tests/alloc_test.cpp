// The exported functions when memory runs out part way through a call: the
// call fails with VBPP_E_NOMEM and the context stays sound, so the next calls
// give what they would have given anyway. Every allocation of the call is made
// to fail in turn (this binary replaces operator new).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ppvbp42/ppvbp42.h"
#include "synthetic.h"

namespace {
long g_fail_in = -1;  // allocations left before one fails; -1: none fails
}

void *operator new(size_t n) {
  if (g_fail_in == 0) {
    g_fail_in = -1;
    throw std::bad_alloc();
  }
  if (g_fail_in > 0) --g_fail_in;
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
// The nothrow forms (std::stable_sort's buffer) must pair with the free below,
// or a sanitizer build reports a mismatch.
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

struct ByteVariant {
  oa_variant v;
  explicit ByteVariant(const std::vector<uint8_t> &bytes) {
    oa_variant_init(&v);
    oa_array *a = oa_array_create(OA_UI1, 0, uint32_t(bytes.size()));
    std::memcpy(a->data, bytes.data(), bytes.size());
    oa_variant_set_array(&v, a);
  }
  ByteVariant(const ByteVariant &) = delete;
  ~ByteVariant() { oa_variant_clear(&v); }
};

class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VBPPCreateContext();
    ASSERT_GT(ctx, 0);
    for (unsigned seed = 41; seed < 44; ++seed) {
      synth::Pattern p = synth::make_pattern(seed, 20);
      for (double shift : {0.0, 9.0}) {
        std::vector<uint8_t> pixels = synth::render(p, shift / 50, shift, -shift);
        ByteVariant image(pixels), features(std::vector<uint8_t>(10001, 0));
        int32_t size = 0;
        ASSERT_EQ(VBPPExtract(p.width, p.height, &image.v, 500, &features.v, &size, ctx), 0);
        const uint8_t *d = static_cast<const uint8_t *>(oa_variant_array(&features.v, OA_UI1)->data);
        gallery.emplace_back(d, d + size);
      }
    }
  }
  void TearDown() override { EXPECT_EQ(VBPPFreeContext(ctx), 0); }
  // Scores of `probe` against the gallery in a fresh context, by a search
  // (strangers score 0 there) or by verification.
  std::vector<int32_t> reference(const std::vector<uint8_t> &probe, bool search = true) {
    const int32_t other = VBPPCreateContext();
    ByteVariant pv(probe);
    if (search) {
      EXPECT_EQ(VBPPIdentifyStart(&pv.v, other), 0);
    }
    std::vector<int32_t> out;
    for (const auto &t : gallery) {
      ByteVariant tv(t);
      int32_t d[5] = {20, -1, 0, 0, 0};
      EXPECT_EQ(search ? VBPPIdentifyNext(&tv.v, d, other) : VBPPVerify(&tv.v, &pv.v, d, other), 0);
      out.push_back(d[1]);
    }
    EXPECT_EQ(VBPPFreeContext(other), 0);
    return out;
  }
  int32_t ctx = 0;
  std::vector<std::vector<uint8_t>> gallery;
};

TEST_F(OutOfMemory, AFailedSearchStartLeavesNoSearchOpen) {
  ByteVariant first(gallery[0]), second(gallery[3]);
  for (long k = 0;; ++k) {
    ASSERT_EQ(VBPPIdentifyStart(&first.v, ctx), 0);
    g_fail_in = k;
    const int32_t r = VBPPIdentifyStart(&second.v, ctx);
    const bool failed = g_fail_in < 0;
    g_fail_in = -1;
    if (!failed) break;  // every allocation of the call has failed once
    ASSERT_EQ(r, VBPP_E_NOMEM) << "allocation " << k;
    ByteVariant tv(gallery[1]);
    int32_t d[5] = {20, -1, 0, 0, 0};
    ASSERT_EQ(VBPPIdentifyNext(&tv.v, d, ctx), VBPP_E_STATE) << "a half-prepared probe was searched, allocation " << k;
  }
}

TEST_F(OutOfMemory, AFailedVerifyIsRetriedInFull) {
  const std::vector<int32_t> want = reference(gallery[2], false);
  ByteVariant probe(gallery[2]), cand(gallery[4]);
  for (long k = 0;; ++k) {
    g_fail_in = k;
    int32_t d[5] = {20, -1, 0, 0, 0};
    const int32_t r = VBPPVerify(&cand.v, &probe.v, d, ctx);
    const bool failed = g_fail_in < 0;
    g_fail_in = -1;
    if (failed) {
      ASSERT_EQ(r, VBPP_E_NOMEM) << "allocation " << k;
    }
    // The same probe again: it must not be taken as prepared if it was not.
    ASSERT_EQ(VBPPVerify(&cand.v, &probe.v, d, ctx), 0) << "allocation " << k;
    ASSERT_EQ(d[1], want[4]) << "allocation " << k;
    if (!failed) break;
  }
}

TEST_F(OutOfMemory, ACandidateFailingToBeKeptLeavesTheSearchSound) {
  const std::vector<int32_t> want = reference(gallery[0]);
  ByteVariant probe(gallery[0]);
  std::vector<ByteVariant *> cands;
  for (const auto &t : gallery) cands.push_back(new ByteVariant(t));
  // Each round meets one more candidate for the first time, and that call runs
  // out of memory at allocation k; then the whole gallery is searched again.
  for (size_t fresh = 0; fresh < gallery.size(); ++fresh)
    for (long k = 0;; ++k) {
      const int32_t other = VBPPCreateContext();
      ASSERT_EQ(VBPPIdentifyStart(&probe.v, other), 0);
      int32_t d[5] = {20, -1, 0, 0, 0};
      for (size_t i = 0; i < fresh; ++i) ASSERT_EQ(VBPPIdentifyNext(&cands[i]->v, d, other), 0);
      g_fail_in = k;
      const int32_t r = VBPPIdentifyNext(&cands[fresh]->v, d, other);
      const bool failed = g_fail_in < 0;
      g_fail_in = -1;
      if (failed) {
        ASSERT_EQ(r, VBPP_E_NOMEM) << "candidate " << fresh << ", allocation " << k;
      }
      for (int round = 0; round < 2; ++round) {
        if (round) {
          ASSERT_EQ(VBPPIdentifyStart(&probe.v, other), 0);
        }
        for (size_t i = 0; i < gallery.size(); ++i) {
          d[1] = -1;
          ASSERT_EQ(VBPPIdentifyNext(&cands[i]->v, d, other), 0) << "candidate " << fresh << ", allocation " << k;
          ASSERT_EQ(d[1], want[i]) << "candidate " << fresh << ", allocation " << k << ", against " << i;
        }
      }
      EXPECT_EQ(VBPPFreeContext(other), 0);
      if (!failed) break;
    }
  for (ByteVariant *c : cands) delete c;
}

}  // namespace
