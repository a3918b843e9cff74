// The exported functions as the control library binds them: by name from the
// shared library, with variants and arrays.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppvbp42/ppvbp42.h"
#include "synthetic.h"
#include "template.h"

namespace {

// A byte array variant that owns a copy of `bytes`.
struct ByteVariant {
  // Once an array is set, the variant owns it: the destructor's clear frees it, so a ByteVariant
  // can't be copied without freeing the same array twice.
  oa_variant v;
  explicit ByteVariant(const std::vector<uint8_t> &bytes, int32_t lower = 0) {
    oa_variant_init(&v);
    oa_array *a = oa_array_create(OA_UI1, lower, uint32_t(bytes.size()));
    // An empty vector may have no storage to copy from, so the copy is skipped; the array is still
    // made with count 0, which is the empty_array the bad-argument test passes.
    if (!bytes.empty()) std::memcpy(a->data, bytes.data(), bytes.size());
    oa_variant_set_array(&v, a);
  }
  // A variant with no array at all; VBPPExtract is expected to give such a features variant its
  // own 10,001-byte array.
  ByteVariant() { oa_variant_init(&v); }
  ~ByteVariant() { oa_variant_clear(&v); }
  // Null if the variant holds no array of bytes; bytes() reads through it, so call it only once an
  // array is held.
  oa_array *array() { return oa_variant_array(&v, OA_UI1); }
  std::vector<uint8_t> bytes() {
    oa_array *a = array();
    const uint8_t *d = static_cast<const uint8_t *>(a->data);
    // Copies the array's whole count, not the template's used size; extract() trims the result to
    // the size the engine reports.
    return std::vector<uint8_t>(d, d + a->count);
  }
};

// A Long (OA_I4) or Integer (OA_I2) variant.
oa_variant number_value(uint16_t kind, int32_t x) {
  oa_variant v;
  oa_variant_init(&v);
  v.kind = kind;
  // An Integer keeps only the low 16 bits of x; the other kinds take the full value in i4.
  if (kind == OA_I2) v.v.i2 = int16_t(x);
  else v.v.i4 = x;
  return v;
}
oa_variant long_value(int32_t x) { return number_value(OA_I4, x); }
oa_variant integer_value(int16_t x) { return number_value(OA_I2, x); }

// The touches as VBPPGeneralize takes them: an array of 10,001-byte arrays.
oa_variant list_of(const std::vector<std::vector<uint8_t>> &touches) {
  // Each element of the outer array is itself an oa_variant, which is why its data is cast to
  // oa_variant* below.
  oa_array *a = oa_array_create(OA_VARIANT, 0, uint32_t(touches.size()));
  for (size_t i = 0; i < touches.size(); ++i) {
    oa_array *b = oa_array_create(OA_UI1, 0, 10001);
    // Only the touch's own bytes are copied into a 10,001-byte array, so each touch must fit in
    // 10,001 bytes.
    std::memcpy(b->data, touches[i].data(), touches[i].size());
    oa_variant_set_array(static_cast<oa_variant *>(a->data) + i, b);
  }
  oa_variant v;
  oa_variant_init(&v);
  // The returned variant owns the whole tree; callers clear it with oa_variant_clear when done.
  oa_variant_set_array(&v, a);
  return v;
}

// Each test gets an initialised library and one context set up as the controls set it. Parameter
// 200 holds the score threshold that the tests compare against (48).
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VBPPInitialize(), 0);
    ctx = VBPPCreateContext();
    ASSERT_GT(ctx, 0);
    // The order the controls use.
    oa_variant a = integer_value(100), b = long_value(48), c = integer_value(256);
    // Parameter 1000 takes an Integer and 200 and 300 a Long; b is passed for both 200 and 300.
    ASSERT_EQ(VBPPSetParameter(1000, &a, ctx), 0);
    ASSERT_EQ(VBPPSetParameter(200, &b, ctx), 0);
    ASSERT_EQ(VBPPSetParameter(300, &b, ctx), 0);
    ASSERT_EQ(VBPPSetParameter(220, &c, ctx), 0);
  }
  void TearDown() override {
    // The context is freed before Finalize, though Contexts.AreIndependentAndOutliveFinalize shows
    // a context also outlives Finalize.
    EXPECT_EQ(VBPPFreeContext(ctx), 0);
    EXPECT_EQ(VBPPFinalize(), 0);
  }
  // Extracts a synthetic print into a 10,001-byte features array.
  std::vector<uint8_t> extract(const synth::Pattern &p, double rot = 0, double dx = 0, double dy = 0) {
    // The output starts as 10,001 zero bytes, the size the controls pass; rot, dx and dy move the
    // rendered print so that copies of one pattern differ.
    ByteVariant image(synth::render(p, rot, dx, dy)), features(std::vector<uint8_t>(10001, 0));
    int32_t size = 0;
    EXPECT_EQ(VBPPExtract(p.width, p.height, &image.v, 500, &features.v, &size, ctx), 0);
    EXPECT_GT(size, 14);
    std::vector<uint8_t> f = features.bytes();
    EXPECT_EQ(f.size(), 10001u);
    // Trimmed to the reported size, so a ByteVariant made from the result holds exactly the
    // template and nothing after it.
    f.resize(size_t(size));
    return f;
  }
  int32_t ctx = 0;
};

TEST(Exports, EveryFunctionIsFoundByName) {
  const char *lib = std::getenv("ENGINE_LIBRARY");
  // ENGINE_LIBRARY can point at a build elsewhere; RTLD_LOCAL keeps this copy's symbols out of the
  // global namespace.
  void *h = dlopen(lib ? lib : "libPPVBP42.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  // The twelve names the controls bind; each must be exported.
  for (const char *name : {"VBPPInitialize", "VBPPFinalize", "VBPPCreateContext", "VBPPFreeContext", "VBPPSetParameter",
                           "VBPPExtract", "VBPPDecompressFeatures", "VBPPIdentifyStart", "VBPPIdentifyNext",
                           "VBPPIdentifyEnd", "VBPPVerify", "VBPPGeneralize"})
    EXPECT_NE(dlsym(h, name), nullptr) << name;
  // The helpers linked inside stay inside.
  EXPECT_EQ(dlsym(h, "oa_array_create"), nullptr);
  dlclose(h);
}

TEST_F(Engine, ExtractLeavesTheBinarisedImageAndAnEmptyVariantGetsAnArray) {
  synth::Pattern p = synth::make_pattern(1);
  ByteVariant image(synth::render(p)), features;
  int32_t size = 0;
  ASSERT_EQ(VBPPExtract(p.width, p.height, &image.v, 500, &features.v, &size, ctx), 0);
  ASSERT_NE(features.array(), nullptr);
  EXPECT_EQ(features.array()->count, 10001u);
  EXPECT_LE(size, 10001);
  // Extraction writes the binarised image back into the input array, so after the call every pixel
  // is 0 or 255.
  std::vector<uint8_t> bin = image.bytes();
  size_t ridge = 0;
  for (uint8_t v : bin) {
    ASSERT_TRUE(v == 0 || v == 255);
    ridge += v == 0;
  }
  // Ridges are the 0 pixels; more than a fifth of the image must be ridge.
  EXPECT_GT(ridge, bin.size() / 5);
  // The record of the template, through the full 10,001-byte array.
  std::vector<uint8_t> record(VBPP_RECORD_BYTES, 0);
  ASSERT_EQ(VBPPDecompressFeatures(&features.v, record.data()), 0);
  int32_t n;
  // The 32-bit value at byte 4 of the record, copied out with memcpy since the offset need not be
  // aligned for int32_t.
  std::memcpy(&n, &record[4], 4);
  EXPECT_GE(n, 8);
}

TEST_F(Engine, ArraysPassedByReferenceAreFilledInPlace) {
  // The controls hand over their own arrays by reference.
  synth::Pattern p = synth::make_pattern(6);
  std::vector<uint8_t> pixels = synth::render(p);
  oa_array *img = oa_array_create(OA_UI1, 0, uint32_t(pixels.size()));
  std::memcpy(img->data, pixels.data(), pixels.size());
  oa_array *feat = oa_array_create(OA_UI1, 0, 10001);
  oa_variant image_ref, feat_ref;
  oa_variant_init(&image_ref);
  oa_variant_init(&feat_ref);
  // By-reference kind: p_array points at the caller's own oa_array pointer, so the engine must
  // fill those arrays and not new ones.
  image_ref.kind = OA_BYREF | OA_ARRAY | OA_UI1;
  image_ref.v.p_array = &img;
  feat_ref.kind = OA_BYREF | OA_ARRAY | OA_UI1;
  feat_ref.v.p_array = &feat;
  int32_t size = 0;
  ASSERT_EQ(VBPPExtract(p.width, p.height, &image_ref, 500, &feat_ref, &size, ctx), 0);
  const uint8_t *f = static_cast<const uint8_t *>(feat->data);
  // The first byte of a template is 0xA7, and bytes 2 and 3 hold its size, low byte first.
  EXPECT_EQ(f[0], 0xA7);
  EXPECT_EQ(int32_t(f[2] | (f[3] << 8)), size);
  const uint8_t *b = static_cast<const uint8_t *>(img->data);
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_TRUE(b[i] == 0 || b[i] == 255);
  // A variant that refers to a variant holding the array works the same.
  oa_variant holder, outer;
  oa_variant_init(&holder);
  oa_variant_init(&outer);
  oa_variant_set_array(&holder, feat);
  outer.kind = OA_BYREF | OA_VARIANT;
  // Two levels of indirection: outer refers to holder, and holder holds the array.
  outer.v.p_variant = &holder;
  std::vector<uint8_t> record(VBPP_RECORD_BYTES);
  EXPECT_EQ(VBPPDecompressFeatures(&outer, record.data()), 0);
  EXPECT_EQ(VBPPIdentifyStart(&outer, ctx), 0);
  oa_variant_clear(&holder);  // frees feat
  // No variant owns img, so it is destroyed directly.
  oa_array_destroy(img);
}

TEST_F(Engine, SearchVerifyAndScoresAgainstTheThreshold) {
  synth::Pattern p = synth::make_pattern(2), q = synth::make_pattern(7);
  std::vector<uint8_t> probe = extract(p, 0.2, 10, -10), mate = extract(p), other = extract(q);
  ByteVariant pv(probe), mv(mate), ov(other);
  // details[0] is 20 in every call (0 there is refused); the score comes back in details[1], and
  // this test checks that details[2] and details[4] keep what was passed in.
  int32_t details[5] = {20, -5, 7, 7, 7};
  ASSERT_EQ(VBPPIdentifyStart(&pv.v, ctx), 0);
  ASSERT_EQ(VBPPIdentifyNext(&ov.v, details, ctx), 0);
  EXPECT_LT(details[1], 48);
  EXPECT_GE(details[1], 0);
  ASSERT_EQ(VBPPIdentifyNext(&mv.v, details, ctx), 0);
  EXPECT_GE(details[1], 48);
  EXPECT_EQ(details[0], 20);
  EXPECT_EQ(details[2], 7);
  EXPECT_EQ(details[4], 7);
  int32_t in_search = details[1];
  ASSERT_EQ(VBPPIdentifyEnd(ctx), 0);
  // After IdentifyEnd no search is open, so IdentifyNext fails with VBPP_E_STATE.
  EXPECT_EQ(VBPPIdentifyNext(&mv.v, details, ctx), VBPP_E_STATE);
  // Verify gives the same score as the search.
  details[1] = 0;
  ASSERT_EQ(VBPPVerify(&mv.v, &pv.v, details, ctx), 0);
  EXPECT_EQ(details[1], in_search);
  ASSERT_EQ(VBPPVerify(&ov.v, &pv.v, details, ctx), 0);
  EXPECT_LT(details[1], 48);
}

TEST_F(Engine, ASearchGivesStrangersZeroUnlessALowThresholdIsSet) {
  // Copies of a few patterns, each searched against all: a search's score is
  // verification's, or 0 for a stranger below the filter's safe score.
  std::vector<std::vector<uint8_t>> prints;
  // Two copies of each of six patterns: prints 2k and 2k+1 share a pattern, which is why i / 2 ==
  // j / 2 below marks a pair of copies.
  for (int seed = 11; seed < 17; ++seed) {
    synth::Pattern p = synth::make_pattern(unsigned(seed), 20);
    prints.push_back(extract(p));
    prints.push_back(extract(p, -0.25, 12, 6));
  }
  // Sets the threshold, searches with every print against all of them, then verifies each pair,
  // and counts the pairs whose search score differs from verification's.
  auto search_against_verify = [&](int32_t threshold) {
    oa_variant t = long_value(threshold);
    EXPECT_EQ(VBPPSetParameter(200, &t, ctx), 0);
    int zeroed = 0;
    for (size_t i = 0; i < prints.size(); ++i) {
      ByteVariant probe(prints[i]);
      std::vector<int32_t> searched;
      EXPECT_EQ(VBPPIdentifyStart(&probe.v, ctx), 0);
      for (const auto &c : prints) {
        ByteVariant cv(c);
        int32_t d[5] = {20, -1, 0, 0, 0};
        EXPECT_EQ(VBPPIdentifyNext(&cv.v, d, ctx), 0);
        searched.push_back(d[1]);
      }
      EXPECT_EQ(VBPPIdentifyEnd(ctx), 0);
      for (size_t j = 0; j < prints.size(); ++j) {
        ByteVariant cv(prints[j]);
        int32_t d[5] = {20, -1, 0, 0, 0};
        EXPECT_EQ(VBPPVerify(&cv.v, &probe.v, d, ctx), 0);
        // A search may only differ by giving 0, and only to a pair that verification also scores
        // below 48.
        if (searched[j] != d[1]) {
          EXPECT_EQ(searched[j], 0) << i << " against " << j;
          EXPECT_LT(d[1], 48) << i << " against " << j;
          ++zeroed;
        }
        if (i / 2 == j / 2) {
          EXPECT_GE(searched[j], 72) << "a copy of the same pattern, " << i << " against " << j;
        }
      }
    }
    return zeroed;
  };
  EXPECT_GT(search_against_verify(48), 0) << "no stranger was filtered";
  EXPECT_GT(search_against_verify(0), 0) << "unset, every score is a match anyway: the filter stays on";
  // The last call leaves the threshold at 30 for the rest of the test.
  EXPECT_EQ(search_against_verify(30), 0) << "below the filter's safe score, searches score in full";
}

TEST_F(Engine, GeneralizeCombinesThreeTouchesOrRefusesStrangers) {
  synth::Pattern p = synth::make_pattern(3), q = synth::make_pattern(8);
  oa_variant same = list_of({extract(p, 0, -20, 0), extract(p, 0.1, 0, 5), extract(p, 0, 20, 0)});
  ByteVariant out(std::vector<uint8_t>(10001, 0));
  int32_t size = 0;
  int32_t r = VBPPGeneralize(3, &same, &out.v, &size, ctx);
  // On success the result is between 0 and 2.
  EXPECT_GE(r, 0);
  EXPECT_LE(r, 2);
  EXPECT_GT(size, 14);
  std::vector<uint8_t> record(VBPP_RECORD_BYTES);
  EXPECT_EQ(VBPPDecompressFeatures(&out.v, record.data()), 0);
  oa_variant mixed = list_of({extract(p), extract(p, 0.1, 5, 5), extract(q)});
  int32_t size2 = -1;
  EXPECT_EQ(VBPPGeneralize(3, &mixed, &out.v, &size2, ctx), VBPP_E_DIFFERENT);
  // A refused generalisation must leave the size where the caller set it.
  EXPECT_EQ(size2, -1);
  oa_variant_clear(&same);
  oa_variant_clear(&mixed);
}

TEST_F(Engine, GeneralizeReadsAMultiViewTouchByItsMainView) {
  // A touch is one template, read like a probe: by its main view. Its other
  // views must not be scored in its place, or their alignment would carry the
  // main view's minutiae to wrong places.
  synth::Pattern p = synth::make_pattern(3), q = synth::make_pattern(8);
  // Packs several templates into one multi-view template no larger than 10,001 bytes; the first
  // one passed is the main view.
  auto views = [](const std::vector<std::vector<uint8_t>> &v) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(ppvbp::encode_views(v, out, 10001));
    return out;
  };
  auto generalize = [&](const std::vector<std::vector<uint8_t>> &touches, std::vector<uint8_t> *tpl) {
    oa_variant list = list_of(touches);
    ByteVariant out(std::vector<uint8_t>(10001, 0));
    int32_t size = -1;
    const int32_t r = VBPPGeneralize(int32_t(touches.size()), &list, &out.v, &size, ctx);
    oa_variant_clear(&list);
    // On success the template is kept, trimmed to its reported size; on failure tpl is left alone.
    if (tpl && r >= 0) *tpl = out.bytes(), tpl->resize(size_t(size));
    return r;
  };
  const std::vector<uint8_t> a = extract(p), b = extract(p, 0.1, 5, 5), c = extract(p, 0, 20, 0), other = extract(q);

  // Main view of another finger, a further view of this one: another finger.
  EXPECT_EQ(generalize({a, b, views({other, extract(p, 0, 10, 0)})}, nullptr), VBPP_E_DIFFERENT);

  // Main view of this finger: combined exactly as that view alone.
  std::vector<uint8_t> alone, multi;
  const int32_t base = generalize({a, b, c}, &alone);
  ASSERT_GE(base, 0);
  EXPECT_EQ(generalize({a, b, views({c, other})}, &multi), base);
  // The multi-view touch must give the same bytes as its main view alone, not just the same
  // result.
  EXPECT_EQ(multi, alone);
}

TEST_F(Engine, BadArgumentsFailBelowZero) {
  synth::Pattern p = synth::make_pattern(1);
  std::vector<uint8_t> good = extract(p);
  ByteVariant tpl(good), image(synth::render(p)), features(std::vector<uint8_t>(10001, 0)), empty_array(std::vector<uint8_t>{});
  ByteVariant nothing, garbage(std::vector<uint8_t>(300, 0x5A)), tiny(std::vector<uint8_t>(100, 128));
  oa_variant number = long_value(5);
  int32_t size = 0, details[5] = {20, 0, 0, 0, 0}, short_details[5] = {0, 0, 0, 0, 0};
  std::vector<uint8_t> record(VBPP_RECORD_BYTES);
  // Taken to be a number that no context has; 0 is never one, since contexts are created above 0.
  const int32_t unknown = ctx + 1000;

  // Contexts.
  EXPECT_LT(VBPPFreeContext(unknown), 0);
  EXPECT_LT(VBPPFreeContext(0), 0);
  oa_variant v = long_value(100);
  EXPECT_LT(VBPPSetParameter(1000, &v, unknown), 0);
  EXPECT_LT(VBPPExtract(p.width, p.height, &image.v, 500, &features.v, &size, unknown), 0);
  EXPECT_LT(VBPPIdentifyStart(&tpl.v, unknown), 0);
  EXPECT_LT(VBPPIdentifyNext(&tpl.v, details, unknown), 0);
  EXPECT_LT(VBPPIdentifyEnd(unknown), 0);
  EXPECT_LT(VBPPVerify(&tpl.v, &tpl.v, details, unknown), 0);

  // Parameters.
  oa_variant big = long_value(100000), text;
  oa_variant_init(&text);
  text.kind = OA_STR;
  EXPECT_LT(VBPPSetParameter(999, &v, ctx), 0);
  EXPECT_LT(VBPPSetParameter(1000, &big, ctx), 0);
  EXPECT_LT(VBPPSetParameter(220, &big, ctx), 0);
  EXPECT_LT(VBPPSetParameter(200, nullptr, ctx), 0);
  EXPECT_LT(VBPPSetParameter(200, &text, ctx), 0);

  // Extraction.
  EXPECT_LT(VBPPExtract(p.width, p.height, &empty_array.v, 500, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(p.width, p.height, &nothing.v, 500, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(p.width, p.height, &number, 500, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(p.width, p.height, nullptr, 500, &features.v, &size, ctx), 0);
  // One more column makes width times height larger than the image array.
  EXPECT_LT(VBPPExtract(p.width + 1, p.height, &image.v, 500, &features.v, &size, ctx), 0);  // array too short
  EXPECT_LT(VBPPExtract(10, 10, &tiny.v, 500, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(4096, 4096, &image.v, 500, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(-5, p.height, &image.v, 500, &features.v, &size, ctx), 0);
  // Only 500 is accepted as the resolution here; 300 is refused.
  EXPECT_LT(VBPPExtract(p.width, p.height, &image.v, 300, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(p.width, p.height, &image.v, 500, &number, &size, ctx), 0);
  EXPECT_LT(VBPPExtract(p.width, p.height, &image.v, 500, &features.v, nullptr, ctx), 0);
  ByteVariant flat(std::vector<uint8_t>(size_t(p.width) * p.height, 200));
  // A flat grey image is a valid argument, so it fails with its own code, VBPP_E_IMAGE, not with a
  // general argument error.
  EXPECT_EQ(VBPPExtract(p.width, p.height, &flat.v, 500, &features.v, &size, ctx), VBPP_E_IMAGE);

  // Templates that are not ours, and missing pieces.
  EXPECT_EQ(VBPPDecompressFeatures(&garbage.v, record.data()), VBPP_E_TEMPLATE);
  EXPECT_LT(VBPPDecompressFeatures(&empty_array.v, record.data()), 0);
  EXPECT_LT(VBPPDecompressFeatures(&number, record.data()), 0);
  EXPECT_LT(VBPPDecompressFeatures(&tpl.v, nullptr), 0);
  EXPECT_EQ(VBPPIdentifyStart(&garbage.v, ctx), VBPP_E_TEMPLATE);
  EXPECT_LT(VBPPIdentifyStart(&nothing.v, ctx), 0);
  ASSERT_EQ(VBPPIdentifyStart(&tpl.v, ctx), 0);
  EXPECT_EQ(VBPPIdentifyNext(&garbage.v, details, ctx), VBPP_E_TEMPLATE);
  EXPECT_LT(VBPPIdentifyNext(&empty_array.v, details, ctx), 0);
  EXPECT_LT(VBPPIdentifyNext(&tpl.v, nullptr, ctx), 0);
  // details[0] is 0 here, not 20, so the call is refused.
  EXPECT_LT(VBPPIdentifyNext(&tpl.v, short_details, ctx), 0);
  // The failed calls above leave the search open and usable.
  EXPECT_EQ(VBPPIdentifyNext(&tpl.v, details, ctx), 0);
  EXPECT_EQ(VBPPIdentifyEnd(ctx), 0);
  EXPECT_EQ(VBPPVerify(&garbage.v, &tpl.v, details, ctx), VBPP_E_TEMPLATE);
  EXPECT_EQ(VBPPVerify(&tpl.v, &garbage.v, details, ctx), VBPP_E_TEMPLATE);
  EXPECT_LT(VBPPVerify(&tpl.v, &number, details, ctx), 0);
  EXPECT_LT(VBPPVerify(&tpl.v, &tpl.v, nullptr, ctx), 0);

  // Generalisation.
  oa_variant list;
  oa_variant_init(&list);
  oa_array *items = oa_array_create(OA_VARIANT, 0, 3);
  oa_variant_set_array(&list, items);
  // Copies, so that clearing the list later doesn't free tpl's array.
  oa_variant_copy(static_cast<oa_variant *>(items->data) + 0, &tpl.v);
  oa_variant_copy(static_cast<oa_variant *>(items->data) + 1, &tpl.v);
  EXPECT_LT(VBPPGeneralize(3, &list, &features.v, &size, ctx), 0);  // third touch empty
  oa_variant_copy(static_cast<oa_variant *>(items->data) + 2, &garbage.v);
  EXPECT_EQ(VBPPGeneralize(3, &list, &features.v, &size, ctx), VBPP_E_TEMPLATE);
  EXPECT_LT(VBPPGeneralize(5, &list, &features.v, &size, ctx), 0);  // more than the list holds
  EXPECT_LT(VBPPGeneralize(0, &list, &features.v, &size, ctx), 0);
  // tpl is a byte array, not an array of variants.
  EXPECT_LT(VBPPGeneralize(3, &tpl.v, &features.v, &size, ctx), 0);  // not a list of variants
  EXPECT_LT(VBPPGeneralize(3, nullptr, &features.v, &size, ctx), 0);
  EXPECT_LT(VBPPGeneralize(3, &list, &features.v, &size, unknown), 0);
  oa_variant_clear(&list);

  // A failed call leaves the caller's values alone.
  std::vector<uint8_t> before = features.bytes();
  size = 1234;
  EXPECT_LT(VBPPExtract(p.width, p.height, &flat.v, 500, &features.v, &size, ctx), 0);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(features.bytes(), before);
}

TEST(Contexts, AreIndependentAndOutliveFinalize) {
  // No fixture here, so these contexts are made before any Initialize, as the sensor makes its
  // context.
  int32_t a = VBPPCreateContext(), b = VBPPCreateContext();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  // The sensor makes its context before the first Initialize, and a control's
  // Finalize must not take it away.
  EXPECT_EQ(VBPPInitialize(), 0);
  EXPECT_EQ(VBPPFinalize(), 0);
  EXPECT_EQ(VBPPFinalize(), 0);  // an extra Finalize is harmless
  oa_variant v = long_value(36);
  EXPECT_EQ(VBPPSetParameter(300, &v, a), 0);
  EXPECT_EQ(VBPPFreeContext(a), 0);
  EXPECT_LT(VBPPFreeContext(a), 0);  // twice
  EXPECT_EQ(VBPPSetParameter(300, &v, b), 0);
  EXPECT_EQ(VBPPFreeContext(b), 0);
}

}  // namespace
