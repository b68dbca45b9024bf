// The intro's data files. Host layer.
#include "hosts/common/data_files.h"

#include <strings.h>
#include <sys/stat.h>

namespace hosts {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool IsDataFile(const std::string& path, const std::string& dataDir) {
  const std::string folder = dataDir.empty() ? std::string(".") : dataDir;
  const size_t slash = path.find_last_of('/');
  const std::string pathFolder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat dataStatus {};
  struct stat pathFolderStatus {};
  const bool sameFolder = stat(folder.c_str(), &dataStatus) == 0 &&
                          stat(pathFolder.c_str(), &pathFolderStatus) == 0 &&
                          SameFile(dataStatus, pathFolderStatus);
  struct stat target {};
  const bool exists = stat(path.c_str(), &target) == 0;
  for (const char* dataName : kDataFileNames) {
    if (sameFolder && strcasecmp(name.c_str(), dataName) == 0) return true;
    struct stat data {};
    if (exists && stat((folder + "/" + dataName).c_str(), &data) == 0 && SameFile(target, data)) {
      return true;
    }
  }
  return false;
}

}  // namespace hosts
