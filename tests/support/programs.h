// Programs a test starts from the system (Xvfb, openbox), found as a shell finds them. Tests.
#pragma once

#include <string>

namespace tests {

// The path of `name` on PATH (or /usr/bin:/bin when PATH is unset), empty when it is not there.
std::string FindProgram(const std::string& name);

}  // namespace tests
