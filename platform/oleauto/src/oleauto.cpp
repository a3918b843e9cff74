/*
 * Implements the header's strings, arrays and variants in C++ behind the extern "C" interface.
 * Each string is one malloc block holding a 32-bit byte count, the UTF-16 units and a NUL; the
 * oa_str pointer sits just past the count, so oa_str_len and oa_str_free step back to reach it.
 * Arrays are a header plus a calloc'd element block; destroy, redim and copy switch on elem_kind
 * to free or deep-copy owned strings and variants. Variant functions first follow by-reference
 * chains through oa_variant_deref, and lock counts block destroy, redim and set_array.
 */
#include "oleauto/oleauto.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sits directly before the first unit; bytes is twice the unit count and excludes the NUL.
struct StrHeader {
  uint32_t bytes;
};

// Gives false for any kind an array cannot hold, including OA_EMPTY and kinds carrying flags;
// string elements are pointers and variant elements whole variants.
bool element_size(uint16_t kind, uint32_t *size) {
  switch (kind) {
  case OA_UI1: *size = 1; return true;
  case OA_I2:
  case OA_BOOL: *size = 2; return true;
  case OA_I4: *size = 4; return true;
  case OA_STR: *size = sizeof(oa_str *); return true;
  case OA_VARIANT: *size = sizeof(oa_variant); return true;
  default: return false;
  }
}

// Callers build arrays by hand over their own storage: before reading one,
// its header must agree with itself, or its count and element size would
// walk off the storage.
bool consistent(const oa_array *a) {
  uint32_t size = 0;
  if (!a || !element_size(a->elem_kind, &size) || a->elem_size != size) return false;
  if (a->count && !a->data) return false;
  // Computed in 64 bits so the sum cannot wrap: lower 2147483640 with count 10 gives a last index
  // of 2147483649, so the array is refused.
  return !a->count || int64_t(a->lower) + int64_t(a->count) - 1 <= INT32_MAX;
}

// Frees the owned elements in [from, to); numeric kinds own nothing, so nothing is done for them.
void free_elements(oa_array *a, uint32_t from, uint32_t to) {
  if (a->elem_kind == OA_STR) {
    auto **s = static_cast<oa_str **>(a->data);
    for (uint32_t i = from; i < to; ++i) oa_str_free(s[i]);
  } else if (a->elem_kind == OA_VARIANT) {
    auto *v = static_cast<oa_variant *>(a->data);
    for (uint32_t i = from; i < to; ++i) oa_variant_clear(&v[i]);
  }
}

} // namespace

extern "C" {

oa_str *oa_str_alloc(const char16_t *units, uint32_t count) {
  // Keeps count * 2 within the 32-bit byte field and keeps the block size from wrapping.
  if (count > (UINT32_MAX - sizeof(StrHeader) - 2) / 2) return nullptr;
  auto *block = static_cast<unsigned char *>(std::malloc(sizeof(StrHeader) + (size_t(count) + 1) * 2));
  if (!block) return nullptr;
  reinterpret_cast<StrHeader *>(block)->bytes = count * 2;
  auto *s = reinterpret_cast<oa_str *>(block + sizeof(StrHeader));
  // With null units the string is count zero units; either way s[count] = 0 supplies the
  // terminator.
  if (units && count) std::memcpy(s, units, size_t(count) * 2);
  else if (count) std::memset(s, 0, size_t(count) * 2);
  s[count] = 0;
  return s;
}

// Decodes UTF-8. A stray continuation byte becomes U+FFFD, and a cut-short sequence becomes U+FFFD
// with the byte that broke it decoded again. Example: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9. U+1F600
// becomes 0xF600 after subtracting 0x10000, then units D83D and DE00. Null text still yields an
// allocated empty string.
oa_str *oa_str_from_utf8(const char *text) {
  std::u16string out;
  if (text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
      uint32_t c = *p++;
      int extra = 0;
      if (c >= 0xF0) { c &= 0x07; extra = 3; }
      else if (c >= 0xE0) { c &= 0x0F; extra = 2; }
      else if (c >= 0xC0) { c &= 0x1F; extra = 1; }
      else if (c >= 0x80) { c = 0xFFFD; }
      for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80) { c = 0xFFFD; break; }
        c = (c << 6) | (*p++ & 0x3F);
      }
      if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
      } else {
        out.push_back(char16_t(c));
      }
    }
  }
  return oa_str_alloc(out.data(), uint32_t(out.size()));
}

uint32_t oa_str_len(const oa_str *s) {
  if (!s) return 0;
  const auto *h = reinterpret_cast<const StrHeader *>(reinterpret_cast<const unsigned char *>(s) - sizeof(StrHeader));
  return h->bytes / 2;
}

// A high surrogate followed by a low one is joined into one code point; a lone surrogate is
// written as its own three-byte form.
size_t oa_str_to_utf8(const oa_str *s, char *buf, size_t size) {
  std::string out;
  const uint32_t n = oa_str_len(s);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) { out.push_back(char(0xC0 | (c >> 6))); out.push_back(char(0x80 | (c & 0x3F))); }
    else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  if (buf && size) {
    // Example: size 4 for text that needs 6 bytes copies 3 bytes and a NUL, then returns 6, so a
    // result >= size means the buffer was too small.
    const size_t n8 = out.size() < size - 1 ? out.size() : size - 1;
    std::memcpy(buf, out.data(), n8);
    buf[n8] = 0;
  }
  return out.size();
}

void oa_str_free(oa_str *s) {
  if (s) std::free(reinterpret_cast<unsigned char *>(s) - sizeof(StrHeader));
}

oa_array *oa_array_create(uint16_t elem_kind, int32_t lower, uint32_t count) {
  uint32_t size = 0;
  if (!element_size(elem_kind, &size)) return nullptr;
  // Refuses counts whose byte size would overflow size_t.
  if (count && size_t(count) > SIZE_MAX / size) return nullptr;
  // The last index must stay representable.
  if (count && int64_t(lower) + int64_t(count) - 1 > INT32_MAX) return nullptr;
  // calloc leaves locks at zero and data null, which is what an array with count 0 keeps.
  auto *a = static_cast<oa_array *>(std::calloc(1, sizeof(oa_array)));
  if (!a) return nullptr;
  a->elem_kind = elem_kind;
  a->elem_size = size;
  a->lower = lower;
  a->count = count;
  if (count) {
    a->data = std::calloc(count, size);
    if (!a->data) {
      std::free(a);
      return nullptr;
    }
  }
  return a;
}

// Null counts as success. A locked array is left untouched.
int oa_array_destroy(oa_array *a) {
  if (!a) return OA_OK;
  if (a->locks) return OA_E_LOCKED;
  free_elements(a, 0, a->count);
  std::free(a->data);
  std::free(a);
  return OA_OK;
}

int oa_array_lock(oa_array *a) {
  if (!a) return OA_E_INVALIDARG;
  ++a->locks;
  return OA_OK;
}

int oa_array_unlock(oa_array *a) {
  if (!a) return OA_E_INVALIDARG;
  if (!a->locks) return OA_E_NOTLOCKED;
  --a->locks;
  return OA_OK;
}

// *data is nulled before the check and the lock is taken only after it, so a failed access needs
// no unaccess.
int oa_array_access(oa_array *a, void **data) {
  if (!data) return OA_E_INVALIDARG;
  *data = nullptr;
  if (!consistent(a)) return OA_E_INVALIDARG;
  ++a->locks;
  *data = a->data;
  return OA_OK;
}

int oa_array_unaccess(oa_array *a) { return oa_array_unlock(a); }

int oa_array_bounds(const oa_array *a, int32_t *lower, int32_t *upper) {
  if (!a) return OA_E_INVALIDARG;
  if (lower) *lower = a->lower;
  // Example: lower 1 with count 0 gives upper 0.
  if (upper) *upper = int32_t(int64_t(a->lower) + int64_t(a->count) - 1);
  return OA_OK;
}

int oa_array_redim(oa_array *a, uint32_t count) {
  if (!a) return OA_E_INVALIDARG;
  if (a->locks) return OA_E_LOCKED;
  if (count == a->count) return OA_OK;
  if (count && size_t(count) > SIZE_MAX / a->elem_size) return OA_E_NOMEM;
  if (count && int64_t(a->lower) + int64_t(count) - 1 > INT32_MAX) return OA_E_NOMEM;
  // Dropped elements are freed before the block shrinks, while they can still be reached.
  if (count < a->count) free_elements(a, count, a->count);
  if (count == 0) {
    std::free(a->data);
    a->data = nullptr;
    a->count = 0;
    return OA_OK;
  }
  // realloc keeps the common prefix; the memset zeroes the new tail, so new strings are null and
  // new variants are empty.
  void *data = std::realloc(a->data, size_t(count) * a->elem_size);
  if (!data) return OA_E_NOMEM;
  if (count > a->count)
    std::memset(static_cast<unsigned char *>(data) + size_t(a->count) * a->elem_size, 0,
                size_t(count - a->count) * a->elem_size);
  a->data = data;
  a->count = count;
  return OA_OK;
}

// The new array starts zero-filled, so null source strings stay null and oa_array_destroy on
// failure frees only the copies made so far.
int oa_array_copy(const oa_array *src, oa_array **out) {
  if (!src || !out) return OA_E_INVALIDARG;
  if (!consistent(src)) return OA_E_INVALIDARG;
  oa_array *a = oa_array_create(src->elem_kind, src->lower, src->count);
  if (!a) return OA_E_NOMEM;
  if (src->elem_kind == OA_STR) {
    oa_str *const *from = static_cast<oa_str *const *>(src->data);
    auto **to = static_cast<oa_str **>(a->data);
    for (uint32_t i = 0; i < src->count; ++i) {
      if (!from[i]) continue;
      to[i] = oa_str_alloc(from[i], oa_str_len(from[i]));
      if (!to[i]) { oa_array_destroy(a); return OA_E_NOMEM; }
    }
  } else if (src->elem_kind == OA_VARIANT) {
    auto *from = static_cast<const oa_variant *>(src->data);
    auto *to = static_cast<oa_variant *>(a->data);
    for (uint32_t i = 0; i < src->count; ++i) {
      int rc = oa_variant_copy(&to[i], &from[i]);
      if (rc != OA_OK) { oa_array_destroy(a); return rc; }
    }
  } else if (src->count) {
    std::memcpy(a->data, src->data, size_t(src->count) * src->elem_size);
  }
  *out = a;
  return OA_OK;
}

void *oa_array_element(oa_array *a, int32_t index) {
  if (!consistent(a)) return nullptr;
  // In 64 bits, index minus lower cannot wrap. Example: lower -5 and index 0 give offset 5.
  const int64_t i = int64_t(index) - a->lower;
  if (i < 0 || i >= int64_t(a->count)) return nullptr;
  return static_cast<unsigned char *>(a->data) + size_t(i) * a->elem_size;
}

void oa_variant_init(oa_variant *v) {
  if (v) std::memset(v, 0, sizeof *v);
}

// A by-reference variant only points, so it frees nothing. A locked array makes the clear fail and
// leaves the variant as it was.
int oa_variant_clear(oa_variant *v) {
  if (!v) return OA_E_INVALIDARG;
  if (!(v->kind & OA_BYREF)) {
    if (v->kind & OA_ARRAY) {
      int rc = oa_array_destroy(v->v.array);
      if (rc != OA_OK) return rc;
    } else if (v->kind == OA_STR) {
      oa_str_free(v->v.str);
    }
  }
  oa_variant_init(v);
  return OA_OK;
}

oa_variant *oa_variant_deref(oa_variant *v) {
  // A chain longer than a few links is a cycle or garbage.
  for (int depth = 0; v && depth < 8; ++depth) {
    // Returns the first variant that is not a plain reference to a variant. A null link, or more
    // than eight hops, gives null.
    if (v->kind != (OA_BYREF | OA_VARIANT)) return v;
    v = v->v.p_variant;
  }
  return nullptr;
}

int oa_variant_copy(oa_variant *dst, const oa_variant *src) {
  if (!dst || !src) return OA_E_INVALIDARG;
  oa_variant *s = oa_variant_deref(const_cast<oa_variant *>(src));
  if (!s) return OA_E_INVALIDARG;
  oa_variant out;
  oa_variant_init(&out);
  // The copy keeps the kind without OA_BYREF, because it owns its own value.
  const uint16_t kind = s->kind & uint16_t(~OA_BYREF);
  const bool byref = s->kind & OA_BYREF;
  if (byref && !s->v.ptr) return OA_E_INVALIDARG;  // a reference to nothing
  out.kind = kind;
  if (kind & OA_ARRAY) {
    // A by-reference slot that holds no array copies as an array-kind variant with a null array.
    oa_array *a = byref ? (s->v.p_array ? *s->v.p_array : nullptr) : s->v.array;
    // The copy's kind is the variant's: an array of another kind under it
    // would be read with the wrong element size.
    if (a && a->elem_kind != (kind & OA_KIND_MASK)) return OA_E_BADKIND;
    if (a) {
      int rc = oa_array_copy(a, &out.v.array);
      if (rc != OA_OK) return rc;
    }
  } else {
    switch (kind) {
    case OA_EMPTY: break;
    case OA_UI1: out.v.u1 = byref ? *s->v.p_u1 : s->v.u1; break;
    case OA_I2: out.v.i2 = byref ? *s->v.p_i2 : s->v.i2; break;
    case OA_BOOL: out.v.boolean = byref ? *s->v.p_boolean : s->v.boolean; break;
    case OA_I4: out.v.i4 = byref ? *s->v.p_i4 : s->v.i4; break;
    case OA_STR: {
      const oa_str *str = byref ? *s->v.p_str : s->v.str;
      if (str && !(out.v.str = oa_str_alloc(str, oa_str_len(str)))) return OA_E_NOMEM;
      break;
    }
    default: return OA_E_BADKIND;
    }
  }
  // dst is cleared only once out is complete, so every earlier failure leaves dst unchanged.
  int rc = oa_variant_clear(dst);
  if (rc != OA_OK) {
    oa_variant_clear(&out);
    return rc;
  }
  *dst = out;
  return OA_OK;
}

// The kind must match exactly: for OA_UI1 only 0x2011 or 0x6011 is accepted.
oa_array *oa_variant_array(oa_variant *v, uint16_t elem_kind) {
  v = oa_variant_deref(v);
  if (!v) return nullptr;
  oa_array *a = nullptr;
  if (v->kind == (OA_ARRAY | elem_kind)) a = v->v.array;
  else if (v->kind == (OA_BYREF | OA_ARRAY | elem_kind)) a = v->v.p_array ? *v->v.p_array : nullptr;
  // Its caller reads count elements of elem_kind's size: the array must hold them.
  return a && a->elem_kind == elem_kind && consistent(a) ? a : nullptr;
}

int oa_variant_set_array(oa_variant *v, oa_array *a) {
  v = oa_variant_deref(v);
  if (!v || !a) return OA_E_INVALIDARG;
  // The slot keeps the variant's kind, so the new array must have that element kind. On any
  // failure the caller still owns a.
  if ((v->kind & OA_BYREF) && (v->kind & OA_ARRAY)) {
    if ((v->kind & OA_KIND_MASK) != a->elem_kind || !v->v.p_array) return OA_E_BADKIND;
    oa_array *old = *v->v.p_array;
    // Checked here because oa_array_destroy's result is ignored on the next line: a locked old
    // array would otherwise stay allocated while the slot is overwritten.
    if (old && old->locks) return OA_E_LOCKED;
    oa_array_destroy(old);
    *v->v.p_array = a;
    return OA_OK;
  }
  // A failed clear, such as a held array that is locked, leaves v unchanged and a with the caller.
  int rc = oa_variant_clear(v);
  if (rc != OA_OK) return rc;
  v->kind = uint16_t(OA_ARRAY | a->elem_kind);
  v->v.array = a;
  return OA_OK;
}

} // extern "C"
