// Outputs of the hosts: a file is written under a temporary name beside its target and renamed
// over the target only when complete, and only when the target is absent or a regular file.
// Host layer, shared by every host.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace hosts {

// The folder of an output's name as written: "." for a bare name, "/" for one at the root.
std::string FolderOf(const std::string& path);
// The name after its folder, as written.
std::string NameOf(const std::string& path);

// An empty string when `path` may be written as an output: it names nothing yet, or a regular
// file (not through a symlink), in a folder that exists. Otherwise why not, one line.
std::string CheckOutputPath(const std::string& path);

// One output under way: an exclusively created temporary in the target's folder, never a file
// that was there before, never through a symlink.
class OutputFile {
 public:
  // Checks `path` (CheckOutputPath) and creates the temporary beside it. Null with `error` set
  // (one line) when either fails; nothing is then left behind.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::string& error);
  ~OutputFile();  // closes and removes the temporary unless Commit succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary's descriptor, open for reading and writing.
  int Descriptor() const { return fd_; }
  // A stdio stream over the descriptor, made on first use and closed by Commit or Abandon.
  std::FILE* Stream();
  // The target's name, as given.
  const std::string& Path() const { return path_; }
  // The temporary's name.
  const std::string& TemporaryPath() const { return temporary_; }

  // Writes all `size` bytes at the descriptor's position; false with errno set on failure.
  bool Write(const void* data, size_t size);
  // Flushes and closes the temporary, then renames it over the target, which must still be absent
  // or a regular file; a file replaced keeps its permission bits (0777). False with `error` set
  // (one line, naming the target), the temporary gone.
  bool Commit(std::string& error);
  // Closes and removes the temporary; the target is left as it was.
  void Abandon();

 private:
  OutputFile(std::string path, std::string temporary, int fd);
  bool Close();

  std::string path_;
  std::string temporary_;
  int fd_;
  std::FILE* stream_ = nullptr;
  bool done_ = false;
};

}  // namespace hosts
