// The standard streams of a host program. Host layer, shared by every host.
#pragma once

namespace hosts {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file or connection
// opened later takes a standard stream's number and receives the console text or its errors.
// Call it first in main, before anything opens a file. False when one could not be opened.
bool OpenClosedStandardStreams();

}  // namespace hosts
