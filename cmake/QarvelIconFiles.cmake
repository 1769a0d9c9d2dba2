# qarvel_add_icon_files(<target> GENERATOR <executable target> FOLDER <folder>
#                       FILES <name>...): runs a build-time icon generator
# (see tools/icon_files) that draws the named files into <folder> of the
# program folder (images/icons/...), and installs them there. <target> builds
# them with ALL.
function(qarvel_add_icon_files target)
  cmake_parse_arguments(I "" "GENERATOR;FOLDER" "FILES" ${ARGN})
  set(dir ${QARVEL_RESOURCE_DIR}/${I_FOLDER})
  list(TRANSFORM I_FILES PREPEND ${dir}/ OUTPUT_VARIABLE files)
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:${I_GENERATOR}> ${dir}
    DEPENDS ${I_GENERATOR}
    COMMENT "Drawing ${I_FOLDER}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${files})
  install(FILES ${files} DESTINATION ${I_FOLDER})
endfunction()
