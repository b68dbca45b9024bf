// The settings file: lines of name=value. Host layer.
#include "hosts/sdl/settings.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "hosts/common/output_file.h"

namespace hosts::sdl {
namespace {

constexpr const char* kFileName = "settings";
constexpr const char* kVolumeKey = "volume=";

}  // namespace

Settings LoadSettings(const std::string& folder) {
  Settings settings;
  if (folder.empty()) return settings;
  std::ifstream file(folder + "/" + kFileName);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind(kVolumeKey, 0) != 0) continue;
    const std::string value = line.substr(std::string(kVolumeKey).size());
    // A whole number of steps, nothing else on the line.
    if (value.empty() || value.size() > 2 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const int volume = std::stoi(value);
    if (volume <= kVolumeSteps) settings.volume = volume;
  }
  return settings;
}

std::string SaveSettings(const std::string& folder, const Settings& settings) {
  if (folder.empty()) return "no settings folder ($HOME is not set)";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot make " + folder + ": " + error.message();
  std::string why;
  std::unique_ptr<OutputFile> file = OutputFile::Create(folder + "/" + kFileName, why);
  if (file == nullptr) return why;
  const std::string text = std::string(kVolumeKey) + std::to_string(settings.volume) + "\n";
  if (!file->Write(text.data(), text.size())) {
    const std::string failed = file->Path() + ": could not be written";
    file->Abandon();
    return failed;
  }
  if (!file->Commit(why)) return why;
  return {};
}

}  // namespace hosts::sdl
