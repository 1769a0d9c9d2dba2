# cmake -DPROGRAM=<executable> -DENTRIES=<targets> -DALLOWED=<targets> -P CheckGuiLinks.cmake
# Fails when the targets that bring Qt Gui into PROGRAM's link (ENTRIES) are
# not exactly ALLOWED, or when ALLOWED is empty and the executable still
# needs libQt6Gui.
string(REPLACE " " ";" ENTRIES "${ENTRIES}")
string(REPLACE " " ";" ALLOWED "${ALLOWED}")
if(NOT "${ENTRIES}" STREQUAL "${ALLOWED}")
  message(FATAL_ERROR "Qt Gui enters the link of ${PROGRAM} through [${ENTRIES}], expected [${ALLOWED}]")
endif()

find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "Cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED[^\n]*\\[[^]]*\\]" needed "${dynamic}")
set(needsGui FALSE)
foreach(line IN LISTS needed)
  if(line MATCHES "libQt6Gui")
    set(needsGui TRUE)
  endif()
endforeach()
if(NOT ALLOWED AND needsGui)
  message(FATAL_ERROR "${PROGRAM} needs libQt6Gui")
endif()
if(ALLOWED AND NOT needsGui)
  message(FATAL_ERROR "${PROGRAM} does not need libQt6Gui: its allowed Gui links [${ALLOWED}] are stale")
endif()
message(STATUS "${PROGRAM}: Qt Gui through [${ENTRIES}]")
