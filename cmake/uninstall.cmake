# `make uninstall`: removes what `make install` put, from the lists it kept (MANIFEST, CMake's
# install_manifest.txt of the files; FOLDERS, the folders the install made): every file, then each
# of those folders that is empty now, deepest first (each was listed after its parent). A file
# that is not in the list is left alone, and so is the folder that holds it.
# Usage: cmake -DMANIFEST=FILE -DFOLDERS=FILE -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed with make install from this build")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed: ${file}")
  endif()
endforeach()
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
  list(REVERSE folders)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      # rmdir removes only an empty folder.
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE kept ERROR_QUIET)
      if(NOT kept)
        message(STATUS "Removed: ${folder}/")
      endif()
    endif()
  endforeach()
endif()
file(REMOVE "${MANIFEST}" "${FOLDERS}")
