// DOS file services over the host's file system. Platform layer.
#include "platform/files.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/internal.h"

namespace pc {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
std::map<int, std::unique_ptr<std::FILE, FileCloser>> openFiles;
int nextHandle = 5;  // DOS hands out 5 first: 0 to 4 are the standard devices

}  // namespace

namespace internal {
void ResetFiles() {
  openFiles.clear();
  nextHandle = 5;
}
}  // namespace internal

int FileOpen(const char* name) {
  std::error_code error;
  // DOS opens regular files only; a folder, or anything unreadable, is refused.
  if (!std::filesystem::is_regular_file(name, error)) return -1;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return -1;
  // A file that opens but cannot be read (on some hosts, a folder) is refused as well.
  if (std::fgetc(file) == EOF && std::ferror(file)) {
    std::fclose(file);
    return -1;
  }
  std::rewind(file);
  const int handle = nextHandle++;
  openFiles[handle].reset(file);
  return handle;
}

void FileSeek(int handle, uint32_t offset) {
  auto it = openFiles.find(handle);
  if (it != openFiles.end()) std::fseek(it->second.get(), static_cast<long>(offset), SEEK_SET);
}

uint16_t FileRead(int handle, void* buffer, uint16_t count) {
  auto it = openFiles.find(handle);
  if (it == openFiles.end()) return 0;
  return static_cast<uint16_t>(std::fread(buffer, 1, count, it->second.get()));
}

void FileClose(int handle) { openFiles.erase(handle); }

}  // namespace pc
