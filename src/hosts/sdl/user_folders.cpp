// The user's config and pictures folders. Host layer.
#include "hosts/sdl/user_folders.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hosts::sdl {
namespace {

constexpr const char* kProgramFolder = "korvessa";
constexpr const char* kScreenshotsFolder = "Korvessa";

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The folder without the slashes at its end ("/" stays "/").
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

UserEnvironment UserEnvironment::FromProcess() {
  return {Variable("HOME"), Variable("XDG_CONFIG_HOME")};
}

std::string ConfigHome(const UserEnvironment& environment) {
  // The base directory rules: a relative path in the variable is to be ignored.
  if (!environment.configHome.empty() && environment.configHome.front() == '/') {
    return WithoutTrailingSlashes(environment.configHome);
  }
  if (environment.home.empty()) return {};
  return WithoutTrailingSlashes(environment.home) + "/.config";
}

std::string SettingsFolder(const UserEnvironment& environment) {
  const std::string config = ConfigHome(environment);
  return config.empty() ? config : config + "/" + kProgramFolder;
}

std::string PicturesDirFromUserDirs(std::string_view userDirs, const std::string& home) {
  // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures" or ="/absolute/path"; the last one counts,
  // as when the shell reads the file.
  std::string found;
  std::istringstream lines{std::string(userDirs)};
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
    if (line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(start + kKey.size());
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
      found.clear();
      continue;
    }
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) {
        found.clear();
        continue;
      }
      value = WithoutTrailingSlashes(home) + value.substr(5);
    }
    found = value;
  }
  if (found.empty() || found.front() != '/') return {};
  found = WithoutTrailingSlashes(found);
  if (!home.empty() && found == WithoutTrailingSlashes(home)) return {};
  return found;
}

std::string ScreenshotFolder(const UserEnvironment& environment) {
  const std::string config = ConfigHome(environment);
  std::string pictures;
  if (!config.empty()) {
    pictures = PicturesDirFromUserDirs(ReadText(config + "/user-dirs.dirs"), environment.home);
  }
  if (pictures.empty()) {
    if (environment.home.empty()) return {};
    pictures = WithoutTrailingSlashes(environment.home) + "/Pictures";
  }
  return pictures + "/" + kScreenshotsFolder;
}

}  // namespace hosts::sdl
