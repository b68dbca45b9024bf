// The intro's data files, as the hosts need to know them: where they are, and to keep outputs off
// them. Host layer.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace hosts {

// The six files the intro reads from its folder: the module, then the five pictures.
inline constexpr std::array<const char*, 6> kDataFileNames = {
    "korvessa.001", "korvessa.002", "korvessa.003", "korvessa.004", "korvessa.005", "korvessa.006"};

// True when writing `path` would replace one of the data files in `dataDir` (empty: the current
// folder): the same name in the same folder (in any case, as DOS names match), or another name
// for the same file.
bool IsDataFile(const std::string& path, const std::string& dataDir);

// True when `folder` (empty: the current one) holds an entry named as any of the six data files.
bool HoldsAnyDataFile(const std::string& folder);

// The data folder a host runs the intro with (for pc::MachineConfig::dataDir): `given` when not
// empty; else the current folder ("") when it holds any of the six, so that a folder with some of
// them missing is used as it is; else the installed folder when that holds any: found from
// `programPath` through the install layout compiled in, or `installedDir` when the program's
// path is unknown (empty); else the current folder.
std::string FindDataDir(const std::string& given, const std::string& programPath,
                        const std::string& installedDir);

// FindDataDir with the installed data folder compiled in (KORVESSA_INSTALLED_DATA_DIR).
std::string FindDataDir(const std::string& given, const std::string& programPath);

// FindDataDir with the program's own file (/proc/self/exe), so that an installed tree moved or
// unpacked elsewhere still finds its data; where that cannot be read (no /proc), the installed
// folder compiled in. Hosts call this once, after reading their options.
std::string FindDataDir(const std::string& given);

// What a host tells the user when the program's file `name` could not be opened (`error`: errno,
// 0 when it exists but is no regular file), each line starting "PROGRAM: ": why it failed, and,
// the first time only (`hintGiven`), when `folder` (empty: the current one) holds none of the
// data files, which folder that is (the current one by its path), where to run `program` instead or
// that --dir names the folder.
std::vector<std::string> FileFailedLines(std::string_view program, std::string_view name, int error,
                                         const std::string& folder, bool& hintGiven);

}  // namespace hosts
