// The intro's data files, as the hosts need to know them: to keep outputs off them. Host layer.
#pragma once

#include <array>
#include <string>

namespace hosts {

// The six files the intro reads from its folder: the module, then the five pictures.
inline constexpr std::array<const char*, 6> kDataFileNames = {
    "korvessa.001", "korvessa.002", "korvessa.003", "korvessa.004", "korvessa.005", "korvessa.006"};

// True when writing `path` would replace one of the data files in `dataDir` (empty: the current
// folder): the same name in the same folder (in any case, as DOS names match), or another name
// for the same file.
bool IsDataFile(const std::string& path, const std::string& dataDir);

}  // namespace hosts
