// talvenox-regsvr [-u] LIBRARY...: registers (or with -u unregisters) the
// classes of component server libraries in the registry file.
#include "component/component.h"
#include "component/registry.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <vector>

int main(int argc, char **argv) {
  // A write past a file size limit (ulimit -f, LimitFSIZE) must fail with
  // EFBIG and be reported like a full disk; SIGXFSZ's default would kill us
  // mid-write, with half a line or record left on disk.
  std::signal(SIGXFSZ, SIG_IGN);
  bool unregister = false;
  std::vector<const char *> libraries;
  bool wrong = false;
  // Options are read before any library is loaded: a -u after the library
  // would otherwise register it, the opposite of what was asked.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0) unregister = true;
    else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s [-u] LIBRARY...\nregistry file: %s\n", argv[0], component::registryPath().c_str());
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      wrong = true;
    } else libraries.push_back(argv[i]);
  }
  if (wrong || libraries.empty()) {
    std::fprintf(stderr, "usage: %s [-u] LIBRARY...\nregistry file: %s\n", argv[0],
                 component::registryPath().c_str());
    return 2;
  }
  int failures = 0;
  for (const char *library : libraries) {
    std::error_code ec;
    const std::string path = std::filesystem::absolute(library, ec).string();
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "%s: %s\n", library, dlerror());
      ++failures;
      continue;
    }
    const char *name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<int32_t (*)()>(dlsym(h, name));
    const int32_t rc = fn ? fn() : component::kExportNotFound;
    if (rc < 0) {
      std::fprintf(stderr, "%s: %s: %s\n", library, name, component::resultText(rc));
      ++failures;
    } else {
      std::printf("%s: %s in %s\n", library, unregister ? "unregistered" : "registered",
                  component::registryPath().c_str());
    }
    dlclose(h);
  }
  return failures ? 1 : 0;
}
