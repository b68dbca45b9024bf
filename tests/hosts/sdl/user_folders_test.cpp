// Where the window host keeps the user's things: screenshots in the pictures folder that
// user-dirs.dirs names (or ~/Pictures), under Korvessa, made when missing, numbered on from the
// highest there, two files a shot; the volume in the config folder's settings file. Tests.
#include "hosts/sdl/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/settings.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// $HOME, $ROOT (the test's folder) and $READONLY (a folder that cannot be written) written out.
std::string Expand(std::string text, const std::string& root, const std::string& readOnly) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"$ROOT", root},
                                    {"$READONLY", readOnly},
                                    {"$HOME", root + "/home"}}) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

struct FolderCase {
  const char* name;
  const char* userDirs;  // the file's text with $ROOT and $READONLY written out; null: no file
  bool configHomeSet;    // XDG_CONFIG_HOME is $ROOT/config, else ~/.config is the config folder
  const char* folder;    // where F12 saves
  bool saved;            // a shot can be written there
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class ScreenshotFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ScreenshotFolderTest, FollowsTheUserDirectoriesAndIsMadeWhenMissing) {
  const FolderCase& c = GetParam();
  const tests::TempDir scratch;
  const std::string root = scratch.Path().string();
  // A folder nobody may write in: root may write anywhere on a normal file system, but not in
  // sysfs.
  std::string readOnly = root + "/read-only";
  fs::create_directories(readOnly);
  chmod(readOnly.c_str(), 0555);
  if (geteuid() == 0) readOnly = "/sys";
  fs::create_directories(root + "/home");
  const hosts::sdl::UserEnvironment user{root + "/home", c.configHomeSet ? root + "/config" : ""};
  const std::string config = c.configHomeSet ? root + "/config" : root + "/home/.config";
  if (c.userDirs != nullptr) {
    fs::create_directories(config);
    WriteText(config + "/user-dirs.dirs", Expand(c.userDirs, root, readOnly));
  }
  const std::string expected = Expand(c.folder, root, readOnly);
  EXPECT_EQ(hosts::sdl::ScreenshotFolder(user), expected);

  // A shot in it: the folder is made, the two files written; or why not, and nothing written.
  std::vector<uint8_t> picture(320 * 200, 1);
  std::vector<uint8_t> dac(768, 63);
  hosts::sdl::ScreenshotFiles files;
  std::string error;
  const bool saved =
      hosts::sdl::SaveScreenshot(picture.data(), 320, 200, dac.data(), expected, files, error);
  EXPECT_EQ(saved, c.saved) << error;
  if (c.saved) {
    EXPECT_EQ(files.raw, expected + "/korvessa-0001.png");
    EXPECT_EQ(files.monitor, expected + "/korvessa-0001-4x3.png");
    EXPECT_TRUE(fs::is_regular_file(files.raw));
    EXPECT_TRUE(fs::is_regular_file(files.monitor));
  } else {
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(expected + "/korvessa-0001.png"));
  }
  chmod((root + "/read-only").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScreenshotFolderTest,
    ::testing::Values(
        FolderCase{"PicturesDirSet",
                   "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false,
                   "$HOME/Bilder/Korvessa", true},
        FolderCase{"AbsoluteInTheConfigHome", "XDG_PICTURES_DIR=\"$ROOT/pics\"\n", true,
                   "$ROOT/pics/Korvessa", true},
        FolderCase{"NoUserDirsFile", nullptr, false, "$HOME/Pictures/Korvessa", true},
        FolderCase{"PicturesDirUnset", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", true,
                   "$HOME/Pictures/Korvessa", true},
        // What xdg-user-dir answers for a folder that is not set.
        FolderCase{"PicturesDirIsHome", "XDG_PICTURES_DIR=\"$HOME/\"\n", false,
                   "$HOME/Pictures/Korvessa", true},
        FolderCase{"PicturesDirRelative", "XDG_PICTURES_DIR=\"Pictures\"\n", false,
                   "$HOME/Pictures/Korvessa", true},
        FolderCase{"CommentedOut", "# XDG_PICTURES_DIR=\"$HOME/Elsewhere\"\n", false,
                   "$HOME/Pictures/Korvessa", true},
        FolderCase{"Unwritable", "XDG_PICTURES_DIR=\"$READONLY\"\n", false, "$READONLY/Korvessa",
                   false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenshotNumberTest, GoesOnFromTheHighestThereAndWritesBothPictures) {
  const tests::TempDir folder;
  folder.Write("korvessa-0007.png", "older");
  folder.Write("korvessa-0003-4x3.png", "older");
  folder.Write("korvessa-12.png", "not a shot's name");
  folder.Write("korvessa-0042.jpg", "not a shot's name");
  const std::string path = folder.Path().string();
  EXPECT_EQ(hosts::sdl::NextScreenshotNumber(path), 8);

  // A picture of two colours in mode 13h: each pixel 5 x 6 in the monitor's picture.
  std::vector<uint8_t> picture(320 * 200);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = (i % 320 + i / 320) % 2;
  std::vector<uint8_t> dac(768, 0);
  dac[3] = 63;  // colour 1 is red
  for (const char* number : {"0008", "0009"}) {
    hosts::sdl::ScreenshotFiles files;
    std::string error;
    ASSERT_TRUE(
        hosts::sdl::SaveScreenshot(picture.data(), 320, 200, dac.data(), path, files, error))
        << error;
    EXPECT_EQ(files.raw, path + "/korvessa-" + number + ".png");
    int w = 0, h = 0;
    const std::vector<uint8_t> raw = tests::ReadPng(files.raw, w, h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    const std::vector<uint8_t> monitor = tests::ReadPng(files.monitor, w, h);
    ASSERT_EQ(w, 1600);
    ASSERT_EQ(h, 1200);
    size_t wrong = 0;
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1600; ++x) {
        const size_t at = (static_cast<size_t>(y) * 1600 + x) * 3;
        const uint8_t red = picture[(y / 6) * 320 + x / 5] == 1 ? 255 : 0;
        wrong += monitor[at] != red || monitor[at + 1] != 0 || monitor[at + 2] != 0;
      }
    }
    EXPECT_EQ(wrong, 0u) << files.monitor;
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[3], 255);
  }
  EXPECT_EQ(tests::ReadFile(folder.Path() / "korvessa-0007.png"), "older");
  EXPECT_EQ(tests::ReadFile(folder.Path() / "korvessa-0003-4x3.png"), "older");
}

TEST(ScreenshotNumberTest, TheTextScreenAtFourToThreeThroughTheAreaScaler) {
  const tests::TempDir folder;
  // Columns alternating black and white: 720 across do not divide 1600, so edges blend.
  std::vector<uint8_t> picture(720 * 400);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = i % 2 == 0 ? 15 : 0;
  std::vector<uint8_t> dac(768, 0);
  for (int c = 0; c < 3; ++c) dac[15 * 3 + c] = 63;
  hosts::sdl::ScreenshotFiles files;
  std::string error;
  ASSERT_TRUE(hosts::sdl::SaveScreenshot(picture.data(), 720, 400, dac.data(),
                                         folder.Path().string(), files, error))
      << error;
  int w = 0, h = 0;
  EXPECT_EQ(tests::ReadPng(files.raw, w, h).size(), 720u * 400 * 3);
  const std::vector<uint8_t> monitor = tests::ReadPng(files.monitor, w, h);
  ASSERT_EQ(w, 1600);
  ASSERT_EQ(h, 1200);
  // Every output row is the same (400 rows to 1200 is 3 each), and its mean is the source's: grey.
  uint64_t sum = 0;
  for (int x = 0; x < 1600; ++x) sum += monitor[x * 3];
  EXPECT_NEAR(static_cast<double>(sum) / 1600, 127.5, 2.0);
  EXPECT_EQ(std::vector<uint8_t>(monitor.begin(), monitor.begin() + 1600 * 3),
            std::vector<uint8_t>(monitor.end() - 1600 * 3, monitor.end()));
}

struct ConfigCase {
  const char* name;
  const char* home;
  const char* configHome;
  const char* settings;  // the folder of the settings file, empty for none
};

class SettingsFolderTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(SettingsFolderTest, IsTheConfigHomesKorvessa) {
  const ConfigCase& c = GetParam();
  EXPECT_EQ(hosts::sdl::SettingsFolder({c.home, c.configHome}), c.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsFolderTest,
    ::testing::Values(ConfigCase{"ConfigHomeSet", "/home/u", "/cfg", "/cfg/korvessa"},
                      ConfigCase{"ConfigHomeWithSlash", "/home/u", "/cfg/", "/cfg/korvessa"},
                      ConfigCase{"ConfigHomeUnset", "/home/u", "", "/home/u/.config/korvessa"},
                      ConfigCase{"ConfigHomeRelative", "/home/u", "cfg",
                                 "/home/u/.config/korvessa"},
                      ConfigCase{"NoHome", "", "", ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SettingsTest, TheVolumeIsKeptThroughTheOutputWriter) {
  const tests::TempDir scratch;
  const std::string folder = (scratch.Path() / "config" / "korvessa").string();
  EXPECT_EQ(hosts::sdl::LoadSettings(folder).volume, hosts::sdl::kVolumeSteps);  // no file yet
  EXPECT_EQ(hosts::sdl::SaveSettings(folder, {7}), "");
  EXPECT_EQ(tests::ReadFile(folder + "/settings"), "volume=7\n");
  EXPECT_EQ(hosts::sdl::LoadSettings(folder).volume, 7);
  // Nothing but the file is left: the temporary was renamed over it.
  EXPECT_EQ(tests::Listing(folder), std::vector<std::string>{"settings"});
  for (const char* wrong : {"volume=11\n", "volume=-1\n", "volume=\n", "volume=5x\n", "junk"}) {
    WriteText(folder + "/settings", wrong);
    EXPECT_EQ(hosts::sdl::LoadSettings(folder).volume, hosts::sdl::kVolumeSteps) << wrong;
  }
  // A folder that cannot be made: why, in one line.
  scratch.Write("file", "");
  const std::string failed =
      hosts::sdl::SaveSettings((scratch.Path() / "file" / "k").string(), {3});
  EXPECT_NE(failed.find("cannot make"), std::string::npos) << failed;
}

}  // namespace
