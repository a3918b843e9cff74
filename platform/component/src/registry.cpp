#include "component/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace component {

namespace fs = std::filesystem;

std::string registryPath() {
  if (const char *p = std::getenv("TALVENOX_COMPONENTS"); p && *p) return p;
  if (const char *h = std::getenv("TALVENOX_HOME"); h && *h) return (fs::path(h) / "components.ini").string();
  if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x)
    return (fs::path(x) / "talvenox" / "components.ini").string();
  const char *home = std::getenv("HOME");
  // Without HOME (a service, cron, env -i) the account's own home folder: a
  // shared folder such as /tmp would let another user plant a registry that
  // names his library, which we would then load.
  std::string own = home && *home ? home : "";
  if (own.empty()) {
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
      own = found->pw_dir;
  }
  // No home at all: a path that is never there, so no class is found.
  if (own.empty()) own = "/nonexistent";
  return (fs::path(own) / ".local/share/talvenox/components.ini").string();
}

namespace {

std::string trim(const std::string &s) {
  size_t i = 0, j = s.size();
  while (i < j && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  while (j > i && (s[j - 1] == ' ' || s[j - 1] == '\t' || s[j - 1] == '\r')) --j;
  return s.substr(i, j - i);
}

} // namespace

bool readRegistry(const std::string &path, std::map<Guid, RegistryEntry> *out, std::string *error) {
  out->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int why = errno;
    // Only a file that is not there is an empty registry; any other failure
    // (a loop of links, no permission) is reported, and never thrown.
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) return true;
    if (error) *error = "cannot read " + path + ": " + (ec ? ec.message() : std::strerror(why));
    return false;
  }
  std::string line;
  RegistryEntry *cur = nullptr;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      cur = nullptr;
      if (line.back() != ']') continue;
      Guid g{};
      if (!parseGuid(line.substr(1, line.size() - 2), &g)) continue;
      cur = &(*out)[g];
      *cur = RegistryEntry{};
      cur->clsid = g;
      continue;
    }
    if (!cur) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    if (key == "Name") cur->name = value;
    else if (key == "Library") cur->library = value;
    else if (key == "TypeLib") cur->typeLib = value;
    else if (key == "Version") cur->version = value;
    else cur->extra.emplace_back(key, value);
  }
  // A read that broke off (a folder, an I/O error) is not the whole registry.
  if (in.bad()) {
    out->clear();
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

bool writeRegistry(const std::string &path, const std::map<Guid, RegistryEntry> &entries, std::string *error) {
  std::ostringstream text;
  text << "; Talvenox component registry: class identity -> server library\n";
  for (const auto &[clsid, e] : entries) {
    text << "\n[" << formatGuid(clsid) << "]\n";
    if (!e.name.empty()) text << "Name=" << e.name << '\n';
    text << "Library=" << e.library << '\n';
    if (!e.typeLib.empty()) text << "TypeLib=" << e.typeLib << '\n';
    if (!e.version.empty()) text << "Version=" << e.version << '\n';
    for (const auto &[k, v] : e.extra) text << k << '=' << v << '\n';
  }
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << text.str();
    o.flush();
    if (!o) {
      if (error) *error = "cannot write " + tmp + ": " + std::strerror(errno);
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    if (error) *error = "cannot replace " + path + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

namespace {

// Held across a read, change and write of the file: the station,
// talvenox-registry and talvenox-regsvr may register at the
// same moment, and without it the later rename drops the earlier one's classes.
class ChangeLock {
public:
  ChangeLock(const std::string &path, std::string *error) {
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string lock = path + ".lock";
    m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // One left by another user (talvenox-regsvr under sudo) still locks when read only.
    if (m_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
      m_fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
      if (error) *error = "cannot lock " + path + ": " + lock + ": " + std::strerror(errno);
      return;
    }
    int rc;
    while ((rc = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      if (error) *error = "cannot lock " + path + ": " + std::strerror(errno);
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~ChangeLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ChangeLock(const ChangeLock &) = delete;
  ChangeLock &operator=(const ChangeLock &) = delete;
  bool held() const { return m_fd >= 0; }

private:
  int m_fd = -1;
};

} // namespace

bool registerEntries(const std::string &path, const std::vector<RegistryEntry> &entries, std::string *error) {
  const ChangeLock lock(path, error);
  if (!lock.held()) return false;
  std::map<Guid, RegistryEntry> all;
  if (!readRegistry(path, &all, error)) return false;
  for (const auto &e : entries) all[e.clsid] = e;
  return writeRegistry(path, all, error);
}

bool unregisterClasses(const std::string &path, const std::vector<Guid> &classes, std::string *error) {
  const ChangeLock lock(path, error);
  if (!lock.held()) return false;
  std::map<Guid, RegistryEntry> all;
  if (!readRegistry(path, &all, error)) return false;
  for (const auto &g : classes) all.erase(g);
  return writeRegistry(path, all, error);
}

bool lookupClass(const Guid &clsid, RegistryEntry *out, std::string *error, bool *unreadable) {
  if (unreadable) *unreadable = false;
  std::map<Guid, RegistryEntry> all;
  const std::string path = registryPath();
  if (!readRegistry(path, &all, error)) {
    if (unreadable) *unreadable = true;
    return false;
  }
  auto it = all.find(clsid);
  if (it == all.end() || it->second.library.empty()) {
    if (error) *error = "class " + formatGuid(clsid) + " is not registered in " + path;
    return false;
  }
  *out = it->second;
  return true;
}

} // namespace component
