// korvessa.001: the song, "Velvet Static", in A minor at 125 BPM, speed 6 (16 rows a bar, four
// bars a pattern): intro, verse, chorus, bridge, verse, chorus, outro. Tool.
#pragma once

#include "protracker.h"

namespace tools {

// The song, ready to be written: 11 positions of 64 rows, 84.5 seconds before it starts over.
mod::Module BuildSong();

}  // namespace tools
