// The intro's data files. Host layer.
#include "hosts/common/data_files.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "hosts/common/printable.h"
#include "korvessa_build.h"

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

bool HoldsAnyDataFile(const std::string& folder) {
  const std::filesystem::path base =
      folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
  for (const char* dataName : kDataFileNames) {
    std::error_code error;
    // Any entry counts, even one that cannot be read: the intro then meets it as it is.
    if (std::filesystem::exists(std::filesystem::symlink_status(base / dataName, error))) {
      return true;
    }
  }
  return false;
}

std::string FindDataDir(const std::string& given, const std::string& programPath,
                        const std::string& installedDir) {
  if (!given.empty()) return given;
  if (HoldsAnyDataFile("")) return "";
  const std::string installed =
      programPath.empty()
          ? installedDir
          : (std::filesystem::path(programPath).parent_path() / KORVESSA_DATA_FROM_BIN)
                .lexically_normal()
                .string();
  if (!installed.empty() && HoldsAnyDataFile(installed)) return installed;
  return "";
}

std::string FindDataDir(const std::string& given, const std::string& programPath) {
  return FindDataDir(given, programPath, KORVESSA_INSTALLED_DATA_DIR);
}

std::vector<std::string> FileFailedLines(std::string_view program, std::string_view name, int error,
                                         const std::string& folder, bool& hintGiven) {
  const std::string prefix = std::string(program) + ": ";
  const std::string why = error != 0 ? std::strerror(error) : "it is not a regular file";
  std::vector<std::string> lines = {prefix + "cannot open " + std::string(name) + ": " + why};
  if (hintGiven || HoldsAnyDataFile(folder)) return lines;
  hintGiven = true;
  // The folder is named whatever it is, the current one by its path, so that a program started
  // from a menu or a script says where it looked.
  std::string named = "'" + hosts::Printable(folder) + "'";
  if (folder.empty()) {
    std::error_code cwdError;
    const std::filesystem::path here = std::filesystem::current_path(cwdError);
    named = cwdError ? std::string("this folder")
                     : "this folder ('" + hosts::Printable(here.string()) + "')";
  }
  lines.push_back(prefix + named +
                  " holds none of the data files (korvessa.001 to korvessa.006): run " +
                  std::string(program) + " in the folder that holds them, or pass --dir");
  return lines;
}

std::string FindDataDir(const std::string& given) {
  std::error_code error;
  // Without /proc (a container, a chroot) the path cannot be read: the compiled-in folder then.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return FindDataDir(given, error ? std::string() : self.string());
}

}  // namespace hosts
