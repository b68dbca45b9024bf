// Where the window host keeps what belongs to the user: its settings in the user's config folder
// and its screenshots in the user's pictures folder, as the XDG base and user directories name
// them. Host layer.
#pragma once

#include <string>
#include <string_view>

namespace hosts::sdl {

// What the folders are found from: the environment as the process has it.
struct UserEnvironment {
  std::string home;        // $HOME
  std::string configHome;  // $XDG_CONFIG_HOME, empty when not set
  // The environment of this process.
  static UserEnvironment FromProcess();
};

// The user's config folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty
// when neither can be named (no $HOME).
std::string ConfigHome(const UserEnvironment& environment);
// The folder of the window host's settings: ConfigHome()/korvessa, empty when there is none.
std::string SettingsFolder(const UserEnvironment& environment);

// XDG_PICTURES_DIR as `userDirs` (the text of user-dirs.dirs) sets it, with $HOME written out;
// empty when it is not set there, not an absolute path or $HOME itself (which xdg-user-dir
// answers for a folder that is not set).
std::string PicturesDirFromUserDirs(std::string_view userDirs, const std::string& home);
// Where F12 saves: XDG_PICTURES_DIR/Korvessa from ConfigHome()/user-dirs.dirs, else
// ~/Pictures/Korvessa; empty without $HOME.
std::string ScreenshotFolder(const UserEnvironment& environment);

}  // namespace hosts::sdl
