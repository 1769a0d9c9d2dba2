# cmake -DPROGRAM=<executable> -DLIBRARY=<name> -DSONAME=<regex> -DENTRIES=<targets>
#       -DALLOWED=<targets> -P CheckLinks.cmake
# Fails when the targets that bring LIBRARY into PROGRAM's link (ENTRIES) are
# not exactly ALLOWED, when ALLOWED is empty and the executable still needs a
# shared library matching SONAME, or when ALLOWED is not empty and it does not.
string(REPLACE " " ";" ENTRIES "${ENTRIES}")
string(REPLACE " " ";" ALLOWED "${ALLOWED}")
if(NOT "${ENTRIES}" STREQUAL "${ALLOWED}")
  message(FATAL_ERROR "${LIBRARY} enters the link of ${PROGRAM} through [${ENTRIES}], expected [${ALLOWED}]")
endif()

find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "Cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED[^\n]*\\[[^]]*\\]" needed "${dynamic}")
set(needsLibrary FALSE)
foreach(line IN LISTS needed)
  if(line MATCHES "${SONAME}")
    set(needsLibrary TRUE)
  endif()
endforeach()
if(NOT ALLOWED AND needsLibrary)
  message(FATAL_ERROR "${PROGRAM} needs ${LIBRARY} (${SONAME})")
endif()
if(ALLOWED AND NOT needsLibrary)
  message(FATAL_ERROR "${PROGRAM} does not need ${LIBRARY}: its allowed links [${ALLOWED}] are stale")
endif()
message(STATUS "${PROGRAM}: ${LIBRARY} through [${ENTRIES}]")
