// A simulated host's store in a fresh directory of the test's own, closed
// and removed with the object: also when an assertion ends the test early,
// so that no run leaves a database behind or finds an earlier run's.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "hostsim/host_store.h"

namespace qx::hostsim::testing {

class ScratchStore {
 public:
  // The directory is named `name` and this process's id.
  explicit ScratchStore(const std::string& name) : dir_(name) {}

  const std::string& dir() const { return dir_.path; }
  HostStore& store() { return store_; }

 private:
  struct Directory {
    explicit Directory(const std::string& name)
        : path((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
                   .string()) {
      std::filesystem::remove_all(path);
    }
    ~Directory() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::string path;
  };
  Directory dir_;  // made before the store, removed after it is closed
  HostStore store_;
};

}  // namespace qx::hostsim::testing
