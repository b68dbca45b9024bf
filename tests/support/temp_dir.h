// A temporary folder that a test works in: made on construction, entered, left and removed on
// destruction. Tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tests {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes `bytes` into the file `name` inside the folder.
  void Write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The names in `folder`, sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder);
// Every path under `folder`, relative to it, sorted.
std::vector<std::string> TreeListing(const std::filesystem::path& folder);

// The bytes of a file, or an empty string when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace tests
