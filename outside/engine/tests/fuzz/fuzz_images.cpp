// libFuzzer target: image files as fpengine is handed them (a collection
// downloaded from elsewhere, a damaged copy). The reader gives an image of the
// size it states or an error; nothing may crash, overrun or hang.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);  // an exact-size copy: reads past it are caught
  fptool::GreyImage img;
  std::string err;
  if (fptool::decode_image(bytes.data(), bytes.size(), img, err)) {
    if (img.width < 1 || img.height < 1 || img.pixels.size() != size_t(img.width) * size_t(img.height)) std::abort();
  } else if (err.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
