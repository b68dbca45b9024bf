# Makes one relocatable object of a static library in which only the symbols named in KEEP stay
# global among its own strong definitions: a partial link, then those definitions made local.
# Weak and unique definitions (inline functions, templates, the guards of static locals) stay
# global, since the final link merges their copies by name with the rest of the program's.
# Run as: cmake -DLINKER= -DNM= -DOBJCOPY= -DARCHIVE= -DOUTPUT= -DKEEP=name;... -P seal_object.cmake
foreach(tool LINKER NM OBJCOPY ARCHIVE OUTPUT KEEP)
  if(NOT DEFINED ${tool})
    message(FATAL_ERROR "seal_object.cmake: ${tool} is not set")
  endif()
endforeach()
set(whole ${OUTPUT}.whole)
execute_process(COMMAND ${LINKER} -r --whole-archive ${ARCHIVE} -o ${whole}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} --defined-only --extern-only ${whole} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(local "")
foreach(line IN LISTS lines)
  # "address type name"; the strong kinds: text, data, bss, read-only, common, small data.
  if(line MATCHES "^[0-9a-fA-F]* ([TDBRCGS]) (.+)$")
    list(FIND KEEP "${CMAKE_MATCH_2}" kept)
    if(kept EQUAL -1)
      string(APPEND local "${CMAKE_MATCH_2}\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT}.local "${local}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OUTPUT}.local ${whole} ${OUTPUT}
                COMMAND_ERROR_IS_FATAL ANY)
