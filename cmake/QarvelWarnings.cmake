# qarvel_target_defaults(<target>): warnings and common settings for our own targets.
function(qarvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QARVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
