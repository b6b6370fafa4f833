/*
 * Describes the application package from its Info.plist, parsed with libplist. readList reads the
 * file up to a size bound, and load parses it, checks the required keys and builds the value.
 * main() loads the running program's package on its first call into a MainPackage that lives for
 * the whole process, keeping either the package or the error text under its mutex; mainLoadError
 * and setMain read and replace that same state.
 */
#include "platform/foundation/ApplicationPackage.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileDescriptor.h"

namespace foundation {

namespace {

// Lets a unique_ptr free the parsed tree with plist_free on every return path.
struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// The node's text when it is a string node.
std::optional<std::string> stringValue(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  // libplist hands back a malloc'd copy, which is freed once it has been copied into the
  // std::string.
  plist_get_string_val(node, &value);
  if (!value) return std::nullopt;
  std::string result(value);
  std::free(value);
  return result;
}

std::optional<std::string> stringFor(plist_t dict, const char* key) {
  return stringValue(plist_dict_get_item(dict, key));
}

// Entries that are not dictionaries, scheme lists that are not arrays, and schemes that are not
// strings or are empty are skipped; duplicates are kept.
std::vector<std::string> schemesIn(plist_t dict) {
  std::vector<std::string> schemes;
  plist_t types = plist_dict_get_item(dict, "CFBundleURLTypes");
  if (!types || plist_get_node_type(types) != PLIST_ARRAY) return schemes;
  for (uint32_t i = 0; i < plist_array_get_size(types); ++i) {
    plist_t type = plist_array_get_item(types, i);
    if (plist_get_node_type(type) != PLIST_DICT) continue;
    plist_t list = plist_dict_get_item(type, "CFBundleURLSchemes");
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) continue;
    for (uint32_t j = 0; j < plist_array_get_size(list); ++j) {
      auto scheme = stringValue(plist_array_get_item(list, j));
      if (scheme && !scheme->empty()) schemes.push_back(detail::lowercased(*scheme));
    }
  }
  return schemes;
}

std::filesystem::path executableDirectory() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // If /proc/self/exe cannot be resolved, the current working directory is used instead.
  return error ? std::filesystem::current_path() : exe.parent_path();
}

struct MainPackage {
  std::mutex mutex;
  bool loaded = false;
  std::shared_ptr<const ApplicationPackage> package;
  std::string error;
};

MainPackage& mainPackage() {
  // Never destroyed, so calls made while statics are being destroyed still find it.
  static MainPackage* state = new MainPackage();
  return *state;
}

}  // namespace

namespace {

// Far more than any real list; a bound on what a broken package can make us read.
constexpr std::size_t kLargestList = 1 << 20;

// The file's bytes, or what kept them from being read.
std::variant<std::string, std::string> readList(const std::filesystem::path& path) {
  using Failure = std::variant<std::string, std::string>;
  // Both alternatives are std::string, so in_place_index picks them: 0 holds the bytes, 1 the
  // failure text.
  auto failed = [&](const std::string& what) { return Failure(std::in_place_index<1>, path.string() + ": " + what); };
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // errno is read right after open, before anything else can change it.
  if (!fd) return failed(errno == ENOENT ? "missing" : std::string("cannot be read (") + std::strerror(errno) + ")");
  std::string data;
  char buffer[16384];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    // Checked after each append, so at most one buffer is read past 1 MiB (1 << 20 bytes) before
    // it gives up.
    if (data.size() > kLargestList) return failed("larger than 1 MiB, not a property list");
  }
  if (data.empty()) return failed("empty, not a property list");
  return Failure(std::in_place_index<0>, std::move(data));
}

}  // namespace

std::variant<ApplicationPackage, std::string> ApplicationPackage::load(const std::filesystem::path& directory) {
  const auto path = directory / "Info.plist";
  auto read = readList(path);
  if (read.index() == 1) return std::get<1>(read);
  const std::string& data = std::get<0>(read);

  plist_t root = nullptr;
  // Accepts XML or binary and leaves root null when parsing fails; the handle owns the tree for
  // every return below.
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  PlistHandle handle(root);
  if (!root) return path.string() + ": malformed, not a property list";
  if (plist_get_node_type(root) != PLIST_DICT) return path.string() + ": a property list, but not a dictionary";

  ApplicationPackage package;
  package.directory_ = directory;
  auto identifier = stringFor(root, "CFBundleIdentifier");
  auto version = stringFor(root, "CFBundleShortVersionString");
  // Example: "com.example.app" passes; "a/b", "." and ".." are rejected below.
  if (!identifier || identifier->empty()) return path.string() + ": no CFBundleIdentifier (a non-empty string)";
  // The identifier names the data directory, so it must be one plain name.
  if (*identifier == "." || *identifier == ".." || identifier->find('/') != std::string::npos)
    return path.string() + ": CFBundleIdentifier \"" + *identifier + "\" cannot name a directory";
  if (!version || version->empty())
    return path.string() + ": no CFBundleShortVersionString (a non-empty string)";
  package.bundleIdentifier_ = *identifier;
  package.shortVersion_ = *version;
  package.urlSchemes_ = schemesIn(root);
  auto key = stringFor(root, "BundleUpdaterPublicKey");
  // An empty key counts as no key.
  if (key && !key->empty()) package.updaterPublicKey_ = key;
  return package;
}

bool ApplicationPackage::registersScheme(const std::string& scheme) const {
  // The stored schemes are lower-cased, so "HTTPS" matches a registered "https".
  auto wanted = detail::lowercased(scheme);
  return std::find(urlSchemes_.begin(), urlSchemes_.end(), wanted) != urlSchemes_.end();
}

std::filesystem::path ApplicationPackage::dataDirectory() const {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored; with HOME unset the base becomes /.local/share.
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : "/") / ".local" / "share";
  }
  return base / bundleIdentifier_;
}

std::shared_ptr<const ApplicationPackage> ApplicationPackage::main() {
  auto& state = mainPackage();
  std::lock_guard lock(state.mutex);
  if (!state.loaded) {
    // Set before loading, so a failed load is not retried; the lock is held during the load, so
    // concurrent first callers wait and all see the same result.
    state.loaded = true;
    auto result = load(executableDirectory());
    if (auto* package = std::get_if<ApplicationPackage>(&result)) {
      state.package = std::make_shared<const ApplicationPackage>(std::move(*package));
    } else {
      state.error = std::get<std::string>(result);
    }
  }
  return state.package;
}

std::string ApplicationPackage::mainLoadError() {
  // Runs the load first so there is an error to report; main() has already released the lock when
  // it returns.
  main();
  auto& state = mainPackage();
  std::lock_guard lock(state.mutex);
  return state.error;
}

void ApplicationPackage::setMain(std::shared_ptr<const ApplicationPackage> package) {
  auto& state = mainPackage();
  std::lock_guard lock(state.mutex);
  state.loaded = true;
  state.package = std::move(package);
  // A null package gets an error text, so mainLoadError() is never empty while main() returns
  // null.
  state.error = state.package ? "" : "no application package";
}

}  // namespace foundation
