# Included at the end of project() (CMAKE_PROJECT_INCLUDE) by the Qt boundary test: once
# the tree is defined, links TALLVANE_PROBE_TARGET to TALLVANE_PROBE_LINK, as a careless
# edit of a logic library would. The boundary check, deferred later, must then fail.
function(tallvane_probe_link)
  if(NOT TARGET ${TALLVANE_PROBE_LINK})
    # A build without the GUI has not looked for Qt: a stand-in with the same name.
    add_library(${TALLVANE_PROBE_LINK} INTERFACE IMPORTED)
  endif()
  target_link_libraries(${TALLVANE_PROBE_TARGET} PUBLIC ${TALLVANE_PROBE_LINK})
endfunction()
cmake_language(DEFER CALL tallvane_probe_link)
