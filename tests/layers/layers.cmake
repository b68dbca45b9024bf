# Probes of the layers: small sources compiled with a layer's own flags (its include paths, its
# forced header, its links), each expected to fail with the error that keeps the layer in place.
# They build only when their test runs; one at a time, as they share the build tree.
set(PROBES ${CMAKE_CURRENT_SOURCE_DIR}/layers/probes)

# A probe with the compile flags of `layer` (a library target), as an object library of its own.
function(korvessa_probe name layer)
  add_library(probe_${name} OBJECT EXCLUDE_FROM_ALL ${PROBES}/${name}.cpp)
  target_include_directories(probe_${name} PRIVATE $<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>)
  target_compile_options(probe_${name} PRIVATE $<TARGET_PROPERTY:${layer},COMPILE_OPTIONS>)
endfunction()

# A probe built with the usage requirements of `target` (a host's view that is an interface).
function(korvessa_probe_using name target)
  add_library(probe_${name} OBJECT EXCLUDE_FROM_ALL ${PROBES}/${name}.cpp)
  target_link_libraries(probe_${name} PRIVATE ${target})
endfunction()

# `expect`: a regular expression the build's output must show (the layer's error).
function(korvessa_probe_test name expect)
  add_test(NAME layers.${name}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target probe_${name})
  set_tests_properties(layers.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expect}"
                       RESOURCE_LOCK build_tree TIMEOUT 300)
endfunction()

# The header named is not there for the layer (not one it includes in turn).
korvessa_probe(intro_includes_sdl_host korvessa_intro)
korvessa_probe_test(intro_includes_sdl_host "hosts/sdl/sdl_host.h: No such file")
korvessa_probe(intro_includes_host_interface korvessa_intro)
korvessa_probe_test(intro_includes_host_interface "platform/host.h: No such file")
korvessa_probe(intro_includes_platform_internals korvessa_intro)
korvessa_probe_test(intro_includes_platform_internals "platform/internal.h: No such file")
korvessa_probe(intro_includes_sdl korvessa_intro)
korvessa_probe_test(intro_includes_sdl "SDL.h: No such file")
korvessa_probe(intro_includes_openmpt korvessa_intro)
korvessa_probe_test(intro_includes_openmpt "poisoned \"openmpt\"")
foreach(call fopen printf getenv time)
  korvessa_probe(intro_calls_${call} korvessa_intro)
  korvessa_probe_test(intro_calls_${call} "${call}_is_not_for_the_intro")
endforeach()
korvessa_probe(intro_starts_thread korvessa_intro)
korvessa_probe_test(intro_starts_thread "thread_is_not_for_the_intro")
korvessa_probe(platform_includes_sdl_host korvessa_platform)
korvessa_probe_test(platform_includes_sdl_host "hosts/sdl/sdl_host.h: No such file")
korvessa_probe(platform_includes_sdl korvessa_platform)
korvessa_probe_test(platform_includes_sdl "SDL.h: No such file")

# The hosts: each sees the host interface, what the hosts share and its own headers.
korvessa_probe_using(web_host_includes_virtual_host korvessa_web_host_view)
korvessa_probe_test(web_host_includes_virtual_host "hosts/virtual_time/virtual_host.h: No such file")
if(KORVESSA_SDL_HOST)
  korvessa_probe(host_includes_platform_internals korvessa_sdl_host)
  korvessa_probe_test(host_includes_platform_internals "platform/internal.h: No such file")
  korvessa_probe(host_includes_intro_program korvessa_sdl_host)
  korvessa_probe_test(host_includes_intro_program "intro/sequencer/program.h: No such file")
endif()
korvessa_probe(virtual_host_includes_sdl_host korvessa_virtual_host)
korvessa_probe_test(virtual_host_includes_sdl_host "hosts/sdl/sdl_host.h: No such file")
# The intro's programs link its entry alone; a global of the intro read by a host is not there.
add_executable(probe_host_reads_intro_global EXCLUDE_FROM_ALL ${PROBES}/host_reads_intro_global.cpp)
target_link_libraries(probe_host_reads_intro_global PRIVATE korvessa_virtual_host korvessa_intro_entry)
korvessa_probe_test(host_reads_intro_global "undefined reference to .SoundDevice")
# The control: what a host may do builds and links under the same flags.
add_executable(probe_host_uses_the_interface EXCLUDE_FROM_ALL ${PROBES}/host_uses_the_interface.cpp)
target_link_libraries(probe_host_uses_the_interface PRIVATE korvessa_virtual_host korvessa_intro_entry)
add_test(NAME layers.host_uses_the_interface
         COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target probe_host_uses_the_interface)
set_tests_properties(layers.host_uses_the_interface PROPERTIES RESOURCE_LOCK build_tree TIMEOUT 300)

# FFmpeg's headers lie on the compiler's own path: what keeps it out is the link.
foreach(layer intro platform)
  add_executable(probe_${layer}_links_ffmpeg EXCLUDE_FROM_ALL ${PROBES}/links_ffmpeg.cpp)
  target_link_libraries(probe_${layer}_links_ffmpeg PRIVATE korvessa_${layer})
  korvessa_probe_test(${layer}_links_ffmpeg "undefined reference to .avformat_alloc_context")
endforeach()

# The control: what the intro may do builds under the same flags.
korvessa_probe(intro_uses_the_platform korvessa_intro)
add_test(NAME layers.intro_uses_the_platform
         COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target probe_intro_uses_the_platform)
set_tests_properties(layers.intro_uses_the_platform PROPERTIES RESOURCE_LOCK build_tree TIMEOUT 300)

# The control for the forbidden names: every standard header builds after them, so that they rename
# only the intro's own code. On a new compiler, the header that fails is one forbidden.h must include.
korvessa_probe(intro_includes_every_standard_header korvessa_intro)
add_test(NAME layers.intro_includes_every_standard_header
         COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}
                 --target probe_intro_includes_every_standard_header)
set_tests_properties(layers.intro_includes_every_standard_header PROPERTIES
                     RESOURCE_LOCK build_tree TIMEOUT 300)
