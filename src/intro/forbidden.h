// Force-included into every source of the intro: what the intro's code may not do becomes a compile
// error that names the way to go instead. The intro reaches the machine only through the emulated
// PC (platform/*.h): its DOS files, its console and keyboard, its clock and its one thread of
// control; the platform, which is that PC's DOS and BIOS, keeps the C library. Intro layer.
#pragma once

// Every standard header the intro may use comes first, so that the names below are changed only
// in the intro's own code, never inside the library's headers.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Headers the intro does not use that name std::chrono or std::thread inside themselves: included
// here, before the names change, so that one included later still builds. These are libstdc++ 12's;
// the layers' probe that includes every standard header after this file finds another library's.
// Each only where the library has it (the web build's libc++ has no <memory_resource>).
#if __has_include(<barrier>)
#include <barrier>
#endif
#if __has_include(<memory_resource>)
#include <memory_resource>
#endif
#if __has_include(<shared_mutex>)
#include <shared_mutex>
#endif

// Each name turns into one that cannot be found; the compiler's message then reads as the advice,
// e.g. "'fopen_is_not_for_the_intro__use_pc_FileOpen_of_platform_files_h' is not a member of
// 'std'".
#define fopen fopen_is_not_for_the_intro__use_pc_FileOpen_of_platform_files_h
#define freopen freopen_is_not_for_the_intro__use_pc_FileOpen_of_platform_files_h
#define fread fread_is_not_for_the_intro__use_pc_FileRead_of_platform_files_h
#define fwrite fwrite_is_not_for_the_intro__the_intro_writes_no_files
#define printf printf_is_not_for_the_intro__use_pc_ConsoleWrite_of_platform_console_h
#define fprintf fprintf_is_not_for_the_intro__use_pc_ConsoleWrite_of_platform_console_h
#define puts puts_is_not_for_the_intro__use_pc_ConsoleWriteLine_of_platform_console_h
#define fputs fputs_is_not_for_the_intro__use_pc_ConsoleWrite_of_platform_console_h
#define putchar putchar_is_not_for_the_intro__use_pc_ConsoleWrite_of_platform_console_h
#define perror perror_is_not_for_the_intro__use_pc_ConsoleWriteLine_of_platform_console_h
#define getenv getenv_is_not_for_the_intro__the_intro_reads_no_environment
#define system system_is_not_for_the_intro__the_intro_runs_no_other_program
#define exit exit_is_not_for_the_intro__end_with_pc_Halt_of_platform_program_h
#define abort abort_is_not_for_the_intro__end_with_pc_Halt_of_platform_program_h
#define time time_is_not_for_the_intro__wait_with_pc_Delay_or_the_retrace_of_platform_vga_h
#define clock clock_is_not_for_the_intro__wait_with_pc_Delay_or_the_retrace_of_platform_vga_h
#define chrono chrono_is_not_for_the_intro__wait_with_pc_Delay_or_the_retrace_of_platform_vga_h
#define thread thread_is_not_for_the_intro__one_thread_of_control_the_music_plays_from_the_platform
#define jthread \
  jthread_is_not_for_the_intro__one_thread_of_control_the_music_plays_from_the_platform
#define async async_is_not_for_the_intro__one_thread_of_control_the_music_plays_from_the_platform
#define pthread_create pthread_create_is_not_for_the_intro__one_thread_of_control
// The music player library belongs to the platform's music kit (platform/music/minimod.h). Its
// header would take a renamed namespace in its stride, so the name itself is poisoned: an include
// of the library or a use of its names fails here.
#pragma GCC poison openmpt
