# Hardened builds: the compiler and linker flags Debian builds its packages with
# (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified C library calls, the
# stack protector, a read-only relocation table bound at start-up, position-independent programs.
# The programs parse GIF and MOD files from whatever folder they are started in. On by default, so
# that what the tests and benchmarks run is what `make install` and `make package` ship; off for
# the sanitizer and fuzzing builds (the Makefile's), whose instrumentation does the checking there,
# and for the browser build.
option(KORVESSA_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)"
       ON)
if(EMSCRIPTEN)
  set(KORVESSA_HARDENING OFF)
endif()

if(KORVESSA_HARDENING)
  find_program(KORVESSA_DPKG_BUILDFLAGS dpkg-buildflags)
  # The flags of one kind: dpkg-buildflags's where it is installed, else the same set written out.
  function(korvessa_build_flags kind fallback out)
    set(flags "${fallback}")
    if(KORVESSA_DPKG_BUILDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${KORVESSA_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        set(flags "${fallback}")
      endif()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses the optimisation and the debugging information; the file prefix map
    # is for reproducible packages, not hardening, and would hide the sources from a debugger.
    list(FILTER flags EXCLUDE REGEX "^-O|^-g|^-ffile-prefix-map=")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  korvessa_build_flags(CPPFLAGS "-D_FORTIFY_SOURCE=2" KORVESSA_HARDENING_CPPFLAGS)
  korvessa_build_flags(CXXFLAGS "-fstack-protector-strong -Wformat -Werror=format-security"
                       KORVESSA_HARDENING_CXXFLAGS)
  korvessa_build_flags(LDFLAGS "-Wl,-z,relro -Wl,-z,now" KORVESSA_HARDENING_LDFLAGS)
  # _FORTIFY_SOURCE works only in optimised code (and warns without it): not in a Debug build.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${KORVESSA_HARDENING_CPPFLAGS}>"
                      ${KORVESSA_HARDENING_CXXFLAGS})
  add_link_options(${KORVESSA_HARDENING_LDFLAGS})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${KORVESSA_HARDENING_CPPFLAGS} ${KORVESSA_HARDENING_CXXFLAGS} "
                 "${KORVESSA_HARDENING_LDFLAGS} -fPIE -pie")
endif()
