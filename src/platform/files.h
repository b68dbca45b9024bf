// DOS file services for the program: open read-only, seek from the start, read, close. Platform
// layer.
#pragma once

#include <cstdint>

namespace pc {

// Opens `name` (relative to the current directory) read-only. Returns a handle, or -1 where DOS
// refuses: a missing file, a folder, a file that cannot be read.
int FileOpen(const char* name);
// Moves the file pointer to `offset` from the start.
void FileSeek(int handle, uint32_t offset);
// Reads up to `count` bytes into `buffer`; returns how many were read (fewer at the end of the
// file, where the rest of `buffer` is left as it was).
uint16_t FileRead(int handle, void* buffer, uint16_t count);
// Closes the file.
void FileClose(int handle);

}  // namespace pc
