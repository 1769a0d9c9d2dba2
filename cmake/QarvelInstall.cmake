# qarvel_install_if_missing(<file> <destination>): installs <file> into
# <destination> of the program folder only when no file of that name is there,
# so a re-install keeps what a running system has changed (settings, users).
function(qarvel_install_if_missing file destination)
  get_filename_component(name "${file}" NAME)
  install(CODE "
    set(_target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\")
    if(EXISTS \"\${_target}\")
      message(STATUS \"Kept: \${_target}\")
    else()
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"${file}\")
    endif()")
endfunction()
