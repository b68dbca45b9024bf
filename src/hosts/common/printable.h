// Text from the user (names, options) as the hosts show it in their messages. Host layer, shared
// by every host.
#pragma once

#include <string>
#include <string_view>

namespace hosts {

// `text` with what a terminal would act on or garble written out: each control character (the
// code points U+0000 to U+001F and U+007F) as \xNN, each of U+0080 to U+009F as \uNNNN, and each
// byte that is not part of well-formed UTF-8 as \xNN (two lowercase hex digits). Everything else,
// the backslash included, is kept as it is, so that showing shown text changes nothing.
std::string Printable(std::string_view text);

}  // namespace hosts
