// DOS file services over the host's file system. Platform layer.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/internal.h"
#include "platform/machine.h"

namespace pc {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The window's bytes, left uninitialised where the library can (they are written before they are
// read); a C++ library without make_unique_for_overwrite (emscripten's) zeroes them instead.
std::unique_ptr<uint8_t[]> MakeWindow(size_t bytes) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
  return std::make_unique_for_overwrite<uint8_t[]>(bytes);
#else
  return std::make_unique<uint8_t[]>(bytes);
#endif
}

// An open file and a window of its bytes in memory. The program reads a picture a sub-block at a
// time, some 250 reads of a few hundred bytes; served from the window, they cost a copy each rather
// than a call into the C library, and a file of up to 64 KiB is read from the host once.
struct OpenFile {
  static constexpr size_t kWindowBytes = 64 * 1024;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::unique_ptr<uint8_t[]> window = MakeWindow(kWindowBytes);
  size_t windowBytes = 0;     // how much of the window holds the file
  uint64_t windowStart = 0;   // file offset of window[0]
  bool windowAtEnd = false;   // the window reaches the end of the file
  uint64_t hostPosition = 0;  // where the host's file pointer stands
  uint64_t position = 0;      // the program's file pointer

  // Fills the window from `offset` on; false when the host cannot read the file.
  bool Fill(uint64_t offset) {
    std::FILE* f = file.get();
    windowBytes = 0;
    if (offset == hostPosition || std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) {
      windowBytes = std::fread(window.get(), 1, kWindowBytes, f);
    }
    hostPosition = offset + windowBytes;
    windowStart = offset;
    windowAtEnd = windowBytes < kWindowBytes;
    if (std::ferror(f)) {
      // Nothing is known of where the pointer stands after a failed read.
      hostPosition = UINT64_MAX;
      return false;
    }
    return true;
  }
};

std::map<int, OpenFile> openFiles;
int nextHandle = 5;  // DOS hands out 5 first: 0 to 4 are the standard devices

}  // namespace

namespace internal {
void ResetFiles() {
  openFiles.clear();
  nextHandle = 5;
}
}  // namespace internal

int FileOpen(const char* name) {
  // The program names its files relative to the folder it runs in: the machine's data folder.
  const std::string& dataDir = CurrentMachineConfig().dataDir;
  const std::string path =
      dataDir.empty() || name[0] == '/' ? std::string(name) : dataDir + "/" + name;
  std::error_code error;
  // DOS opens regular files only; a folder, or anything unreadable, is refused.
  if (!std::filesystem::is_regular_file(path, error)) {
    CurrentHost().FileFailed(name, error ? error.value() : 0);
    return -1;
  }
  OpenFile open;
  open.file.reset(std::fopen(path.c_str(), "rb"));
  if (open.file == nullptr) {
    CurrentHost().FileFailed(name, errno);
    return -1;
  }
  // The window is the only buffer the reads need.
  std::setvbuf(open.file.get(), nullptr, _IONBF, 0);
  // A file that opens but cannot be read (on some hosts, a folder) is refused as well.
  if (!open.Fill(0)) {
    CurrentHost().FileFailed(name, errno);
    return -1;
  }
  const int handle = nextHandle++;
  openFiles[handle] = std::move(open);
  return handle;
}

void FileSeek(int handle, uint32_t offset) {
  auto it = openFiles.find(handle);
  if (it != openFiles.end()) it->second.position = offset;
}

uint16_t FileRead(int handle, void* buffer, uint16_t count) {
  auto it = openFiles.find(handle);
  if (it == openFiles.end()) return 0;
  OpenFile& f = it->second;
  // A read before the window, or past its end where the file goes on, fills it from the pointer.
  const bool pastWindow = f.position + count > f.windowStart + f.windowBytes && !f.windowAtEnd;
  if ((f.position < f.windowStart || pastWindow) && !f.Fill(f.position)) return 0;
  const uint64_t end = f.windowStart + f.windowBytes;
  const auto n =
      static_cast<uint16_t>(f.position >= end ? 0 : std::min<uint64_t>(count, end - f.position));
  if (n > 0) std::memcpy(buffer, f.window.get() + (f.position - f.windowStart), n);
  f.position += n;
  return n;
}

void FileClose(int handle) { openFiles.erase(handle); }

}  // namespace pc
