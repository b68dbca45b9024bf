// The outputs of one run checked side by side before any is opened. Host layer.
#include "hosts/common/output_plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "hosts/common/output_file.h"

namespace hosts {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Where one output lands.
struct Place {
  std::string folder;  // resolved (the folders that exist), made whole
  std::string name;    // as given
  bool folderExists = false;
  struct stat folderStatus {};
  bool exists = false;  // something stands at the name (not followed)
  struct stat status {};
};

Place Locate(std::string path, bool folder) {
  // A folder's name may end in slashes; without them a link there is seen, not followed.
  while (folder && path.size() > 1 && path.back() == '/') path.pop_back();
  Place place;
  std::error_code ignored;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(FolderOf(path), ignored);
  place.folder = ignored || resolved.empty() ? FolderOf(path) : resolved.string();
  place.name = NameOf(path);
  place.folderExists = stat(place.folder.c_str(), &place.folderStatus) == 0;
  place.exists = lstat(path.c_str(), &place.status) == 0;
  return place;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class CaseFolding {
 public:
  bool Folds(const std::string& folder) {
    const auto known = folds_.find(folder);
    if (known != folds_.end()) return known->second;
    return folds_[folder] = FolderFoldsCase(folder);
  }

 private:
  std::map<std::string, bool> folds_;
};

bool SameFolder(const Place& a, const Place& b) {
  if (a.folderExists && b.folderExists) return SameInode(a.folderStatus, b.folderStatus);
  return a.folder == b.folder;
}

bool SameFile(const Place& a, const Place& b, CaseFolding& folding) {
  if (a.exists && b.exists && SameInode(a.status, b.status)) return true;
  if (!SameFolder(a, b)) return false;
  if (a.name == b.name) return true;
  return strcasecmp(a.name.c_str(), b.name.c_str()) == 0 && a.folderExists &&
         folding.Folds(a.folder);
}

// Whether `inner`'s folder is `folder` (a pictures folder) or lies under it.
bool Inside(const Place& inner, const Place& folder, CaseFolding& folding) {
  const std::string whole =
      folder.folder == "/" ? "/" + folder.name : folder.folder + "/" + folder.name;
  for (std::filesystem::path at = inner.folder;; at = at.parent_path()) {
    struct stat status {};
    if (folder.exists && stat(at.c_str(), &status) == 0 && SameInode(status, folder.status)) {
      return true;
    }
    const std::string text = at.string();
    if (text == whole) return true;
    if (strcasecmp(text.c_str(), whole.c_str()) == 0 && folder.folderExists &&
        folding.Folds(folder.folder)) {
      return true;
    }
    if (!at.has_relative_path() || at.parent_path() == at) return false;
  }
}

bool WritableFolder(const std::string& folder) {
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Empty when the file at `path` (absent, or a regular file) can be made and put in place.
std::string CheckFile(const PlannedOutput& output, const Place& place) {
  std::string error = CheckOutputPath(output.path);
  if (!error.empty()) return error;
  if (!WritableFolder(place.folder)) {
    return "cannot write " + Quoted(output.path) + ": its folder " + Quoted(place.folder) + ": " +
           std::strerror(errno);
  }
  if (!place.exists) return {};
  // The file is replaced by a new one renamed over it: in a sticky folder (such as /tmp) only the
  // file's owner or the folder's may do that.
  const uid_t user = geteuid();
  if ((place.folderStatus.st_mode & S_ISVTX) != 0 && user != 0 && user != place.status.st_uid &&
      user != place.folderStatus.st_uid) {
    return "will not replace " + Quoted(output.path) +
           ": it belongs to someone else, in a folder where only its owner may replace it";
  }
  if (faccessat(AT_FDCWD, output.path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return "will not replace " + Quoted(output.path) + ": " + std::strerror(errno);
  }
  return {};
}

bool LooksLikePicture(const std::string& name, const std::string& prefix) {
  constexpr std::string_view kEnding = ".png";
  return name.size() >= prefix.size() + kEnding.size() &&
         strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0 &&
         strcasecmp(name.c_str() + name.size() - kEnding.size(), kEnding.data()) == 0;
}

// Empty when the pictures folder is new or one the pictures may fill: a real folder, writable,
// holding no picture by the names they take.
std::string CheckFolder(const PlannedOutput& output, const Place& place) {
  if (output.path.empty()) return output.what + " needs a name";
  if (!place.exists) {
    if (!place.folderExists || !S_ISDIR(place.folderStatus.st_mode)) {
      return "cannot make " + output.what + " " + Quoted(output.path) + ": its folder " +
             Quoted(FolderOf(output.path)) + ": " +
             (place.folderExists ? std::strerror(ENOTDIR) : std::strerror(ENOENT));
    }
    if (!WritableFolder(place.folder)) {
      return "cannot make " + output.what + " " + Quoted(output.path) + ": " + std::strerror(errno);
    }
    return {};
  }
  if (!S_ISDIR(place.status.st_mode)) {
    return output.what + " " + Quoted(output.path) + " is " +
           (S_ISLNK(place.status.st_mode) ? "a symbolic link" : "not a folder") +
           "; pictures go only into a real folder";
  }
  if (!WritableFolder(place.folder + "/" + place.name)) {
    return "cannot write into " + output.what + " " + Quoted(output.path) + ": " +
           std::strerror(errno);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(
      opendir((place.folder + "/" + place.name).c_str()), closedir);
  if (folder == nullptr) {
    return "cannot read " + output.what + " " + Quoted(output.path) + ": " + std::strerror(errno);
  }
  while (const dirent* entry = readdir(folder.get())) {
    if (LooksLikePicture(entry->d_name, output.picturePrefix)) {
      return output.what + " " + Quoted(output.path) + " already holds pictures (" + entry->d_name +
             "): give an empty or new folder, so that none is mixed in with this run's or "
             "replaced";
    }
  }
  return {};
}

}  // namespace

bool FolderFoldsCase(const std::string& folder) {
  // Two names alike but for the case of their letters: the second can be made beside the first
  // only where case counts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string stem = folder + "/.korvessa-case-probe-" + std::to_string(getpid()) + "-" +
                             std::to_string(attempt) + "-";
    const std::string lower = stem + "a";
    const std::string upper = stem + "A";
    const int first =
        open(lower.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (first < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    close(first);
    const int second =
        open(upper.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool folds = second < 0 && errno == EEXIST;
    if (second >= 0) {
      close(second);
      unlink(upper.c_str());
    }
    unlink(lower.c_str());
    return folds;
  }
  return false;
}

std::string CheckPlannedOutputs(const std::vector<PlannedOutput>& outputs) {
  std::vector<Place> places;
  places.reserve(outputs.size());
  for (const PlannedOutput& output : outputs) {
    places.push_back(Locate(output.path, !output.picturePrefix.empty()));
    const std::string error = output.picturePrefix.empty() ? CheckFile(output, places.back())
                                                           : CheckFolder(output, places.back());
    if (!error.empty()) return error;
  }
  CaseFolding folding;
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = 0; j < outputs.size(); ++j) {
      if (i == j) continue;
      if (j > i && SameFile(places[i], places[j], folding)) {
        return Quoted(outputs[i].path) + " (" + outputs[i].what + ") and " +
               Quoted(outputs[j].path) + " (" + outputs[j].what + ") name the same " +
               (outputs[i].picturePrefix.empty() ? "file" : "folder");
      }
      if (!outputs[j].picturePrefix.empty() && Inside(places[i], places[j], folding)) {
        return "will not write " + outputs[i].what + " " + Quoted(outputs[i].path) + " into " +
               outputs[j].what + " " + Quoted(outputs[j].path) +
               ": that folder holds its pictures alone";
      }
    }
  }
  return {};
}

}  // namespace hosts
