// The outputs of one run checked side by side before any is opened: no two land on one file, none
// lands in another's pictures folder, no pictures folder holds pictures already, and each can be
// written and put in place, so that a write that fails later is the write itself. Host layer,
// shared by every host.
#pragma once

#include <string>
#include <vector>

namespace hosts {

struct PlannedOutput {
  std::string path;
  // For a folder of pictures, the start of their names ("frame-" for frame-000000.png, ...);
  // empty for a file.
  std::string picturePrefix;
  // What the output is, for the messages ("the frames folder").
  std::string what;
};

// Empty when every output in `outputs` may be written; else why not, one line. Names are
// compared by where they land: each one's folder is resolved (".", "..", links to folders), the
// last part of the name never is, so that a link there is refused as it is, never followed. Two
// names land on one file when they name the same entry of the same folder (in any case, in a
// folder whose file system folds case: a pair of probe files there says so), or the same file
// under two links.
std::string CheckPlannedOutputs(const std::vector<PlannedOutput>& outputs);

// Whether the file system of `folder` (which exists) takes names that differ in case alone for
// one name: a probe file made there is looked for under its name in the other case. False when
// the probe cannot be made.
bool FolderFoldsCase(const std::string& folder);

}  // namespace hosts
