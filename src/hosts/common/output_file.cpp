// Outputs written beside their target and renamed over it when complete. Host layer.
#include "hosts/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace hosts {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// A file name may hold 255 bytes: the temporary keeps at most this much of the target's name, so
// that a legal target name always leaves room for the suffix.
constexpr size_t kKeptNameBytes = 200;
constexpr int kNameAttempts = 100;

// The target's folder as written in it, with its final slash: empty for a bare name.
std::string Prefix(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Six characters that differ from one call to the next and from one process to another.
std::string Suffix() {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t mixed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                   static_cast<uint64_t>(now.tv_nsec) ^
                   counter.fetch_add(1) * 0xBF58476D1CE4E5B9ULL;
  mixed ^= mixed >> 31;
  mixed *= 0x94D049BB133111EBULL;
  mixed ^= mixed >> 29;
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(6, ' ');
  for (char& c : text) {
    c = kDigits[mixed % 36];
    mixed /= 36;
  }
  return text;
}

std::string Describe(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Empty when nothing but a regular file stands at `path`; otherwise why it may not be replaced.
std::string CheckTarget(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    return "cannot write '" + path + "': " + std::strerror(errno);
  }
  if (S_ISREG(status.st_mode)) return {};
  return "will not replace '" + path + "': it is " + Describe(status.st_mode) +
         ", and only a regular file is ever replaced";
}

}  // namespace

std::string CheckOutputPath(const std::string& path) {
  if (path.empty()) return "an output needs a name";
  if (path.back() == '/') return "'" + path + "' names a folder, not a file";
  const std::string folder = FolderOf(path);
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    return "cannot write '" + path + "': its folder '" + folder + "': " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return "cannot write '" + path + "': '" + folder + "' is not a folder";
  }
  return CheckTarget(path);
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string& error) {
  error = CheckOutputPath(path);
  if (!error.empty()) return nullptr;
  const std::string kept = NameOf(path).substr(0, kKeptNameBytes);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = Prefix(path) + kept + "." + Suffix() + ".partial";
    // O_EXCL with O_NOFOLLOW: only a file made here and now, never one that was there, never
    // the target of a link.
    const int fd =
        open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<OutputFile>(new OutputFile(path, temporary, fd));
    if (errno != EEXIST) {
      error = "cannot write '" + path + "': " + std::strerror(errno);
      return nullptr;
    }
  }
  error = "cannot write '" + path + "': no free temporary name beside it";
  return nullptr;
}

OutputFile::OutputFile(std::string path, std::string temporary, int fd)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

OutputFile::~OutputFile() { Abandon(); }

std::FILE* OutputFile::Stream() {
  if (stream_ == nullptr && fd_ >= 0) stream_ = fdopen(fd_, "w+b");
  return stream_;
}

bool OutputFile::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool OutputFile::Close() {
  bool ok = true;
  if (stream_ != nullptr) {
    ok = std::fclose(stream_) == 0;  // closes fd_ too
  } else if (fd_ >= 0) {
    ok = close(fd_) == 0;
  }
  stream_ = nullptr;
  fd_ = -1;
  return ok;
}

bool OutputFile::Commit(std::string& error) {
  if (done_) {
    error = "'" + path_ + "' was already finished";
    return false;
  }
  // A file replaced keeps its permissions (read, write and run for each class; the set-id bits
  // are not carried over to the new content).
  struct stat target {};
  if (lstat(path_.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
      fchmod(fd_, target.st_mode & 0777) != 0) {
    error = "cannot give '" + path_ + "' its permissions again: " + std::strerror(errno);
    Abandon();
    return false;
  }
  if (!Close()) {
    error = "writing '" + path_ + "' failed: " + std::strerror(errno);
    Abandon();
    return false;
  }
  // Whatever took the target's name during the run is checked again: only a regular file is
  // replaced.
  error = CheckTarget(path_);
  if (error.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot rename '" + temporary_ + "' to '" + path_ + "': " + std::strerror(errno);
  }
  if (!error.empty()) {
    Abandon();
    return false;
  }
  done_ = true;
  return true;
}

void OutputFile::Abandon() {
  if (done_) return;
  Close();
  unlink(temporary_.c_str());
  done_ = true;
}

}  // namespace hosts
