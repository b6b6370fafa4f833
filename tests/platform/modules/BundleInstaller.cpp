// Another process installing into a store the test shares with it.
//
//   bundle_installer <package directory> <bundle 0> <signature 0> <bundle 1> <signature 1> [cycle]
//
// The data directory comes from XDG_DATA_HOME, as for the application.
// Without "cycle" it reads one line per installation from standard input,
// "0" or "1", installs that bundle and answers "ok" or "error: <why>"; it
// ends at the end of its input. With "cycle" it says "ready", then installs
// 0, 1, 0, 1, ... until it is killed.

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/modules/BundleUpdater.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s <package> <bundle 0> <signature 0> <bundle 1> <signature 1> [cycle]\n", argv[0]);
    return 2;
  }
  auto loaded = foundation::ApplicationPackage::load(argv[1]);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    std::fprintf(stderr, "bundle_installer: %s\n", error->c_str());
    return 1;
  }
  auto updater = modules::BundleUpdater::create(
      std::make_shared<const foundation::ApplicationPackage>(std::get<foundation::ApplicationPackage>(std::move(loaded))));
  modules::Bytes bundles[2];
  const std::string signatures[2] = {argv[3], argv[5]};
  for (int i = 0; i < 2; ++i) {
    auto bytes = modules::readRegularFile(argv[2 + 2 * i], updater->maximumBundleSize());
    if (!bytes) {
      std::fprintf(stderr, "bundle_installer: cannot read %s\n", argv[2 + 2 * i]);
      return 1;
    }
    bundles[i] = std::move(*bytes);
  }

  if (argc == 7) {
    std::cout << "ready" << std::endl;
    for (int i = 0;; i ^= 1) updater->installBytes(bundles[i], signatures[i]);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const int i = line == "1" ? 1 : 0;
    auto error = updater->installBytes(bundles[i], signatures[i]);
    std::cout << (error ? "error: " + error->message : std::string("ok")) << std::endl;
  }
  return 0;
}
