/*
 * Checks identity parsing, value coercion, the registry file and the host, using a companion
 * server library built beside the test binary. The RegistryFile fixture points each test at a
 * private registry path through the environment variable registryPath reads first, and removes
 * that folder afterwards. registerTestServer fills the file through the library's own
 * DllRegisterServer. The host tests create objects by identity, call members by number, and follow
 * event sinks and unload counts. Forked children exercise concurrent registrations and a lock file
 * that belongs to another user.
 */
#include "component/host.h"
#include "component/registry.h"
#include "component/values.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace component;
namespace fs = std::filesystem;

namespace {

constexpr Guid kEco = makeGuid("{0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D01}");
// The server exposes this class but refuses to create it, so it must never appear in the registry.
constexpr Guid kInterno = makeGuid("{0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D04}");

// /proc/self/exe names the running binary, so the server library is found beside it whatever the
// working directory is.
fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string readAll(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private registry file per test, named by TALVENOX_COMPONENTS.
class RegistryFile : public ::testing::Test {
protected:
  // The folder name joins the pid and the test name so tests never share a file, and remove_all
  // clears what an earlier run left behind. The file sits one level down, in "sub", so registering
  // must create that folder itself.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("component_test." + std::to_string(::getpid()) + "." +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    file = dir / "sub" / "components.ini";
    setenv("TALVENOX_COMPONENTS", file.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TALVENOX_COMPONENTS");
    fs::remove_all(dir);
  }
  fs::path dir, file;
};

} // namespace

TEST(Guid, ParsesAndFormatsRoundTrip) {
  Guid g{};
  // Lower-case text with braces and upper-case text without them give the same value; formatGuid
  // writes it back upper-case and braced.
  ASSERT_TRUE(parseGuid("{7545d7fa-3bfd-4688-8f75-e12b6cbc5410}", &g));
  EXPECT_EQ(g.data1, 0x7545D7FAu);
  EXPECT_EQ(g.data2, 0x3BFD);
  EXPECT_EQ(g.data4[0], 0x8F);
  EXPECT_EQ(g.data4[7], 0x10);
  EXPECT_EQ(formatGuid(g), "{7545D7FA-3BFD-4688-8F75-E12B6CBC5410}");
  Guid h{};
  ASSERT_TRUE(parseGuid("7545D7FA-3BFD-4688-8F75-E12B6CBC5410", &h));
  EXPECT_TRUE(g == h);
}

TEST(Guid, RefusesMalformedTexts) {
  // In order: empty, empty braces, one digit short, a non-hex digit, a wrong separator, wrong
  // brackets and trailing text.
  for (const char *bad : {"", "{}", "{7545D7FA-3BFD-4688-8F75-E12B6CBC541}", "{7545D7FA-3BFD-4688-8F75-E12B6CBC541G}",
                          "{7545D7FA+3BFD-4688-8F75-E12B6CBC5410}", "(7545D7FA-3BFD-4688-8F75-E12B6CBC5410)",
                          "{7545D7FA-3BFD-4688-8F75-E12B6CBC5410}x"}) {
    Guid g{};
    EXPECT_FALSE(parseGuid(bad, &g)) << bad;
  }
}

TEST(Coerce, ConvertsLikeADispatchCall) {
  struct Case {
    const char *name;
    Value in;
    uint16_t kind;
    int32_t rc;
    int64_t number;  // expected value for numeric kinds
  };
  int32_t longStore = 41;
  // True is -1 in every numeric kind. 40000 is past the Integer maximum of 32767. Text is trimmed
  // before parsing. Empty becomes 0, and a reference is read through its pointer.
  Case cases[] = {
      {"Long 40000 into Integer", Value::long32(40000), OA_I2, kOverflow, 0},
      {"Long 30000 into Integer", Value::long32(30000), OA_I2, kOk, 30000},
      {"Integer 300 into Byte", Value::integer(300), OA_UI1, kOverflow, 0},
      {"Integer -1 into Byte", Value::integer(-1), OA_UI1, kOverflow, 0},
      {"Integer 2 into Byte", Value::integer(2), OA_UI1, kOk, 2},
      {"Boolean true into Long", Value::boolean(true), OA_I4, kOk, -1},
      {"Byte 0 into Boolean", Value::byte(0), OA_BOOL, kOk, 0},
      {"Long 5 into Boolean", Value::long32(5), OA_BOOL, kOk, -1},
      {"text 12 into Integer", Value::utf8(" 12 "), OA_I2, kOk, 12},
      {"text abc into Integer", Value::utf8("abc"), OA_I2, kTypeMismatch, 0},
      {"text 70000 into Integer", Value::utf8("70000"), OA_I2, kOverflow, 0},
      {"empty into Long", Value(), OA_I4, kOk, 0},
      {"Long by reference into Integer", Value::ref(OA_I4, &longStore), OA_I2, kOk, 41},
      {"array into Long", Value::array(oa_array_create(OA_UI1, 0, 3)), OA_I4, kTypeMismatch, 0},
  };
  for (auto &c : cases) {
    Value out;
    EXPECT_EQ(coerce(c.in.get(), c.kind, out.get()), c.rc) << c.name;
    if (c.rc != kOk) continue;
    ASSERT_EQ(out.kind(), c.kind) << c.name;
    // Reads the union member that matches the target kind, widened so that all kinds compare
    // against one number.
    int64_t got = c.kind == OA_UI1 ? out.get()->v.u1
                : c.kind == OA_I2  ? out.get()->v.i2
                : c.kind == OA_I4  ? out.get()->v.i4
                                   : out.get()->v.boolean;
    EXPECT_EQ(got, c.number) << c.name;
  }
}

TEST(Coerce, NumbersAndBooleansBecomeText) {
  Value out;
  ASSERT_EQ(coerce(Value::long32(-5).get(), OA_STR, out.get()), kOk);
  EXPECT_EQ(toUtf8(out.get()), "-5");
  ASSERT_EQ(coerce(Value::boolean(true).get(), OA_STR, out.get()), kOk);
  EXPECT_EQ(toUtf8(out.get()), "True");
  ASSERT_EQ(coerce(Value::utf8("Usuário").get(), OA_STR, out.get()), kOk);
  EXPECT_EQ(toUtf8(out.get()), "Usuário");
}

TEST(Coerce, EmptyBecomesEmptyTextAndNullReferencesAreRefused) {
  Value out;
  ASSERT_EQ(coerce(Value().get(), OA_STR, out.get()), kOk);
  EXPECT_EQ(out.kind(), OA_STR);
  EXPECT_EQ(toUtf8(out.get()), "");
  // A reference whose pointer is null is refused with kInvalidArg for every source kind and both
  // targets.
  for (int kind : {int(OA_UI1), int(OA_I2), int(OA_I4), int(OA_BOOL), int(OA_STR)}) {
    for (int target : {int(OA_STR), int(OA_I4)}) {
      Value ref = Value::ref(uint16_t(kind), nullptr);
      EXPECT_EQ(coerce(ref.get(), uint16_t(target), out.get()), kInvalidArg) << "kind " << kind << " into " << target;
    }
  }
}

TEST_F(RegistryFile, PathFollowsTheEnvironment) {
  EXPECT_EQ(registryPath(), file.string());
  // Each variable is unset before the next one is set, so every step checks the next source in the
  // lookup order.
  unsetenv("TALVENOX_COMPONENTS");
  setenv("TALVENOX_HOME", "/srv/relogio", 1);
  EXPECT_EQ(registryPath(), "/srv/relogio/components.ini");
  unsetenv("TALVENOX_HOME");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(registryPath(), "/xdg/talvenox/components.ini");
  unsetenv("XDG_DATA_HOME");
}

// Without HOME the registry is the account's own, never one in a folder that
// every user may write (another user could plant a library to be loaded).
TEST_F(RegistryFile, WithoutHomeItIsTheAccountsOwnNeverASharedFolder) {
  const char *was = std::getenv("HOME");
  const std::string saved = was ? was : "";
  unsetenv("TALVENOX_COMPONENTS");
  unsetenv("TALVENOX_HOME");
  unsetenv("XDG_DATA_HOME");
  const passwd *pw = getpwuid(geteuid());
  // Both an unset and an empty HOME must fall back to the account's password entry.
  for (const char *home : {static_cast<const char *>(nullptr), ""}) {
    if (home) setenv("HOME", home, 1);
    else unsetenv("HOME");
    const std::string path = registryPath();
    // rfind with start position 0 matches only a prefix, so this fails only when the path begins
    // with /tmp.
    EXPECT_NE(path.rfind("/tmp", 0), 0u) << path;
    if (pw && pw->pw_dir && *pw->pw_dir) {
      EXPECT_EQ(path, (fs::path(pw->pw_dir) / ".local/share/talvenox/components.ini").string());
    }
  }
  if (was) setenv("HOME", saved.c_str(), 1);
}

TEST_F(RegistryFile, KeepsUnknownKeysAndSkipsGarbage) {
  fs::create_directories(file.parent_path());
  // An orphan key before any section, a section that is not an identity along with its key, CRLF
  // endings, spaces around '=', and a line without '=' are all dropped. Threading is kept as an
  // extra key.
  std::ofstream(file) << "; comment\n"
                         "Library=/orphan/before/any/section.so\n"
                         "[not a guid]\nLibrary=/ignored.so\n"
                         "[{0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D01}]\r\n"
                         "Name=Teste.Eco\r\n"
                         "Library = /opt/lib/libeco.so \r\n"
                         "no equals sign here\n"
                         "Threading=Apartment\n";
  std::map<Guid, RegistryEntry> all;
  std::string error;
  ASSERT_TRUE(readRegistry(file.string(), &all, &error)) << error;
  ASSERT_EQ(all.size(), 1u);
  const RegistryEntry &e = all.at(kEco);
  EXPECT_EQ(e.name, "Teste.Eco");
  EXPECT_EQ(e.library, "/opt/lib/libeco.so");
  ASSERT_EQ(e.extra.size(), 1u);
  EXPECT_EQ(e.extra[0].first, "Threading");

  RegistryEntry other;
  other.clsid = kInterno;
  other.library = "/opt/lib/other.so";
  // registerEntries reads the file again before writing it, so Eco's extra key survives the
  // rewrite.
  ASSERT_TRUE(registerEntries(file.string(), {other}, &error)) << error;
  ASSERT_TRUE(readRegistry(file.string(), &all, &error));
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(kEco).extra.at(0).second, "Apartment");

  ASSERT_TRUE(unregisterClasses(file.string(), {kEco}, &error));
  ASSERT_TRUE(readRegistry(file.string(), &all, &error));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.begin()->second.library, "/opt/lib/other.so");
}

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistry) {
  std::map<Guid, RegistryEntry> all;
  std::string error;
  EXPECT_TRUE(readRegistry(file.string(), &all, &error));
  EXPECT_TRUE(all.empty());
  Ref<Object> o;
  // A missing file is an empty registry, not an unreadable one, so the host reports
  // kClassNotRegistered.
  EXPECT_EQ(createInstance(kEco, &o, &error), kClassNotRegistered);
  EXPECT_NE(error.find("not registered"), std::string::npos);
}

TEST_F(RegistryFile, RegisteredLibraryThatIsGoneFailsCleanly) {
  RegistryEntry e;
  e.clsid = kEco;
  e.library = (dir / "nowhere" / "libgone.so").string();
  std::string error;
  ASSERT_TRUE(registerEntries(file.string(), {e}, &error));
  Ref<Object> o;
  // The lookup succeeds, so the failure comes from dlopen. The output stays empty and the error
  // names the library.
  EXPECT_EQ(createInstance(kEco, &o, &error), kLibraryNotFound);
  EXPECT_FALSE(o);
  EXPECT_NE(error.find("libgone.so"), std::string::npos);
}

namespace {

struct RecordingSink : EventSink {
  struct Event {
    int32_t dispid;
    std::vector<int32_t> longs;
  };
  std::vector<Event> events;
  void onEvent(int32_t dispid, oa_variant *args, uint32_t argc) override {
    Event e{dispid, {}};
    // Reads each argument as a 32-bit long, which holds for the events the server's method 3
    // raises.
    for (uint32_t i = 0; i < argc; ++i) e.longs.push_back(args[i].v.i4);
    events.push_back(e);
  }
};

// Registers the test server through its own export, as an installer would.
void registerTestServer() {
  const fs::path lib = binDir() / "libcomponent_testserver.so";
  void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto reg = reinterpret_cast<int32_t (*)()>(dlsym(h, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), kOk);
  dlclose(h);
}

} // namespace

TEST_F(RegistryFile, ServerRegistersItsCreatableClassesOnly) {
  // The fixture's environment variable has already been set, so the server's own registration
  // writes into the private file.
  registerTestServer();
  const std::string text = readAll(file);
  EXPECT_NE(text.find("[{0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D01}]"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=TesteServidor.Eco"), std::string::npos) << text;
  // The library is recorded by its absolute, weakly canonical path.
  EXPECT_NE(text.find("Library=" + (fs::weakly_canonical(binDir() / "libcomponent_testserver.so")).string()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("TypeLib={0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D00}"), std::string::npos);
  EXPECT_EQ(text.find("9D04"), std::string::npos) << "a class hosts may not create was registered";

  void *h = dlopen((binDir() / "libcomponent_testserver.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  auto unreg = reinterpret_cast<int32_t (*)()>(dlsym(h, "DllUnregisterServer"));
  EXPECT_EQ(unreg(), kOk);
  dlclose(h);
  EXPECT_EQ(readAll(file).find("9D01"), std::string::npos);
}

TEST_F(RegistryFile, HostCreatesByIdentityAndCallsByIdentifier) {
  registerTestServer();
  Ref<Object> eco;
  std::string error;
  ASSERT_EQ(createInstance(kEco, &eco, &error), kOk) << error;
  EXPECT_STREQ(eco->classInfo()->name, "Eco");
  EXPECT_EQ(eco->view(), nullptr);

  Value v;
  ASSERT_EQ(getProperty(eco.get(), 1, &v), kOk);
  EXPECT_EQ(v.get()->v.i4, 7);
  // A Byte 200 put into property 1 is converted and reads back as a Long, 200.
  ASSERT_EQ(putProperty(eco.get(), 1, Value::byte(200)), kOk);
  ASSERT_EQ(getProperty(eco.get(), 1, &v), kOk);
  EXPECT_EQ(v.get()->v.i4, 200);
  ASSERT_EQ(putProperty(eco.get(), 2, Value::utf8("Olá")), kOk);
  ASSERT_EQ(getProperty(eco.get(), 2, &v), kOk);
  EXPECT_EQ(toUtf8(v.get()), "Olá");

  ErrorInfo err;
  // Text that is not a number fails the put, and the same code is copied into err.
  EXPECT_EQ(putProperty(eco.get(), 1, Value::utf8("sete"), &err), kTypeMismatch);
  EXPECT_EQ(err.code, kTypeMismatch);
  EXPECT_EQ(getProperty(eco.get(), 99, &v, &err), kMemberNotFound);
  EXPECT_EQ(callMethod(eco.get(), 4, {}, nullptr, &err), kFail);
  EXPECT_EQ(err.text, "falhou de propósito");

  RecordingSink sink, other;
  uint32_t cookie = 0, otherCookie = 0;
  ASSERT_EQ(eco->advise(&sink, &cookie), kOk);
  ASSERT_EQ(eco->advise(&other, &otherCookie), kOk);
  int32_t x = 21;
  Value ref = Value::ref(OA_I4, &x);
  // Method 3 doubles the long it receives by reference (21 to 42) and raises event 1 with 42 on
  // every advised sink.
  ASSERT_EQ(callMethod(eco.get(), 3, {ref.get()}), kOk);
  EXPECT_EQ(x, 42) << "by-reference argument not written back";
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].dispid, 1);
  EXPECT_EQ(sink.events[0].longs, std::vector<int32_t>{42});
  EXPECT_EQ(other.events.size(), 1u);

  ASSERT_EQ(eco->unadvise(cookie), kOk);
  // A cookie already released is refused, and after that only the other sink receives events.
  EXPECT_EQ(eco->unadvise(cookie), kInvalidArg);
  ASSERT_EQ(callMethod(eco.get(), 3, {ref.get()}), kOk);
  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(other.events.size(), 2u);
  eco->unadvise(otherCookie);
}

TEST_F(RegistryFile, LibraryStaysLoadedWhileObjectsLive) {
  registerTestServer();
  const fs::path lib = binDir() / "libcomponent_testserver.so";
  void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto canUnload = reinterpret_cast<int32_t (*)()>(dlsym(h, "DllCanUnloadNow"));
  auto getClass = reinterpret_cast<int32_t (*)(const cp_guid *, const cp_guid *, void **)>(
      dlsym(h, "DllGetClassObject"));
  {
    Ref<Object> eco;
    std::string error;
    ASSERT_EQ(createInstance(kEco, &eco, &error), kOk) << error;
    // The library reports kFalse while any object lives, including a copied Ref after the first
    // one is reset.
    EXPECT_EQ(canUnload(), kFalse);
    Ref<Object> second = eco;
    eco.reset();
    EXPECT_EQ(canUnload(), kFalse);
  }
  EXPECT_EQ(canUnload(), kOk);

  void *f = nullptr;
  // Three refusals: a class that cannot be created, an interface identity other than the factory,
  // and an unknown class.
  EXPECT_EQ(getClass(&kInterno, &kIidClassFactory, &f), kNotCreatable);
  EXPECT_EQ(getClass(&kEco, &kEco, &f), kNoInterface);
  constexpr Guid unknown = makeGuid("{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(getClass(&unknown, &kIidClassFactory, &f), kClassNotAvailable);
  ASSERT_EQ(getClass(&kEco, &kIidClassFactory, &f), kOk);
  auto *factory = static_cast<ClassFactory *>(f);
  // lockServer(true) keeps the library loaded even with no objects until it is released.
  factory->lockServer(true);
  EXPECT_EQ(canUnload(), kFalse);
  factory->lockServer(false);
  EXPECT_EQ(canUnload(), kOk);
  // Drops this test's own dlopen reference; freeUnusedLibraries then closes the host's cached one,
  // which is allowed by the kOk just checked.
  dlclose(h);
  freeUnusedLibraries();
}

// Hostile registry files: random bytes and mangled valid text read without
// crashing, and what they yield writes back and reads again the same.
TEST_F(RegistryFile, HostileFilesNeverCrashTheReader) {
  const std::string valid =
      "[{0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D01}]\nName=Teste.Eco\nLibrary=/opt/lib/libeco.so\nTypeLib=x\n"
      "[{0B1F4C2E-6A55-4C1D-9E0A-7A6C2B1E9D04}]\r\nLibrary=/a\r\n";
  fs::create_directories(file.parent_path());
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // Odd rounds write up to 299 random bytes; even rounds change 6 characters of the valid text to
  // delimiters. Whatever was parsed must survive a write and a second read with the same number of
  // entries.
  for (int round = 0; round < 400; ++round) {
    std::string text = valid;
    if (round % 2) {
      text.assign(next() % 300, '\0');
      for (char &c : text) c = char(next() >> 16);
    } else {
      for (int k = 0; k < 6; ++k) text[next() % text.size()] = "[]{}=\n\r\0x-"[next() % 11];
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    std::map<Guid, RegistryEntry> all, again;
    std::string error;
    ASSERT_TRUE(readRegistry(file.string(), &all, &error)) << error;
    ASSERT_TRUE(writeRegistry(file.string(), all, &error)) << error;
    ASSERT_TRUE(readRegistry(file.string(), &again, &error));
    EXPECT_EQ(all.size(), again.size()) << "round " << round;
  }
}

// A registry that is there but cannot be read is an error, not an empty
// registry: taken as empty, a registration would write it over with only
// its own classes, and a lookup would report a class as not registered.
TEST_F(RegistryFile, UnreadableRegistryIsAnErrorNotAnEmptyOne) {
  const struct {
    const char *name;
    void (*make)(const fs::path &);
  } cases[] = {
      {"a folder", [](const fs::path &p) { fs::create_directories(p / "x"); }},
      {"a link to itself", [](const fs::path &p) { fs::create_symlink(p.filename(), p); }},
  };
  for (const auto &c : cases) {
    // Each case starts from an empty folder, so the second case is not affected by the first one's
    // leftovers.
    fs::remove_all(dir);
    fs::create_directories(file.parent_path());
    c.make(file);
    std::map<Guid, RegistryEntry> all;
    std::string error;
    EXPECT_FALSE(readRegistry(file.string(), &all, &error)) << c.name;
    EXPECT_NE(error.find(file.string()), std::string::npos) << c.name << ": " << error;
    RegistryEntry e;
    e.clsid = kEco;
    e.library = "/opt/lib/libeco.so";
    error.clear();
    // The registration must fail instead of writing over the file with only its own class.
    EXPECT_FALSE(registerEntries(file.string(), {e}, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    RegistryEntry found;
    error.clear();
    EXPECT_FALSE(lookupClass(kEco, &found, &error)) << c.name;
    EXPECT_EQ(error.find("not registered"), std::string::npos) << c.name << ": " << error;
    // A host creating the class is told the registry failed, not that the class is unknown.
    Ref<Object> o;
    error.clear();
    EXPECT_EQ(createInstance(kEco, &o, &error), kRegistryError) << c.name << ": " << error;
    EXPECT_FALSE(o) << c.name;
  }
}

// Programs sharing a home register at the same moment (the station at its
// start, talvenox-regsvr, the enrollment command): each read, change and
// write of the file must keep what the others wrote meanwhile.
TEST_F(RegistryFile, RegistrationsAtTheSameMomentAreAllKept) {
  constexpr int kProcesses = 6;
  constexpr int kEach = 25;
  auto classOf = [](int process, int i) {
    char text[40];
    // The last 12 hex digits hold the process and the index: process 2, index 1000 becomes
    // 0002000003E8. The passing classes, at 1000 and up, therefore never collide with the kept
    // ones.
    std::snprintf(text, sizeof text, "{0B1F4C2E-6A55-4C1D-9E0A-%04X%08X}", process, i);
    Guid g{};
    parseGuid(text, &g);
    return g;
  };
  const std::string go = (dir / "go").string();
  fs::create_directories(dir);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // All start together once the parent says so.
      while (!fs::exists(go)) usleep(1000);
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        RegistryEntry e;
        e.clsid = classOf(p, i);
        e.library = "/opt/lib/lib" + std::to_string(p) + ".so";
        // The call comes before && ok, so every registration still runs after an earlier one has
        // failed.
        ok = registerEntries(file.string(), {e}, nullptr) && ok;
        // A class registered and taken out again: removals race with additions too.
        RegistryEntry passing;
        passing.clsid = classOf(p, 1000 + i);
        passing.library = "/opt/lib/passing.so";
        ok = registerEntries(file.string(), {passing}, nullptr) && ok;
        ok = unregisterClasses(file.string(), {passing.clsid}, nullptr) && ok;
      }
      // _exit skips atexit handlers and static destructors, so the child ends without running the
      // parent's test teardown.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::ofstream(go) << "go";
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a registration reported a failure";
  }
  std::map<Guid, RegistryEntry> all;
  std::string error;
  ASSERT_TRUE(readRegistry(file.string(), &all, &error)) << error;
  int lost = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kEach; ++i) {
      const auto it = all.find(classOf(p, i));
      if (it == all.end()) ++lost;
      else EXPECT_EQ(it->second.library, "/opt/lib/lib" + std::to_string(p) + ".so");
    }
  EXPECT_EQ(lost, 0) << "registrations lost";
  // Exactly 6 × 25 = 150 entries: every kept class is present and no passing class has come back.
  EXPECT_EQ(all.size(), size_t(kProcesses * kEach)) << "an unregistered class came back";
}

// A lock file another user left (talvenox-regsvr run with sudo on the user's
// home) does not stop the user's own registrations.
TEST_F(RegistryFile, ALockFileOfAnotherUserStillLetsTheOwnerRegister) {
  fs::create_directories(file.parent_path());
  // The folders are opened to everyone so another user can create the temporary file and rename
  // it. The read-only lock file can then only be opened for reading, which is the fallback under
  // test.
  fs::permissions(dir, fs::perms::all);
  fs::permissions(file.parent_path(), fs::perms::all);
  std::ofstream(file.string() + ".lock").close();
  fs::permissions(file.string() + ".lock", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root writes any file: the registering user is another one then.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    RegistryEntry e;
    e.clsid = kEco;
    e.library = "/opt/lib/libeco.so";
    std::string error;
    const bool ok = registerEntries(file.string(), {e}, &error);
    if (!ok) fprintf(stderr, "%s\n", error.c_str());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 3) << "cannot become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::map<Guid, RegistryEntry> all;
  std::string error;
  ASSERT_TRUE(readRegistry(file.string(), &all, &error)) << error;
  EXPECT_EQ(all.count(kEco), 1u);
}
