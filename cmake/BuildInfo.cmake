# Records the checkout's revision and whether it had local changes, like a Go build's
# vcs.revision and vcs.modified settings. Outside a git checkout both stay empty.
set(TREVOK_VCS_REVISION "")
set(TREVOK_VCS_MODIFIED "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE TREVOK_VCS_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    RESULT_VARIABLE rev_rc)
  if(rev_rc EQUAL 0)
    execute_process(COMMAND ${GIT_EXECUTABLE} diff --quiet HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE dirty_rc ERROR_QUIET)
    if(dirty_rc EQUAL 0)
      set(TREVOK_VCS_MODIFIED "false")
    else()
      set(TREVOK_VCS_MODIFIED "true")
    endif()
  else()
    set(TREVOK_VCS_REVISION "")
  endif()
endif()
set(TREVOK_FULL_VERSION "" CACHE STRING "full version text that replaces the composed one")
set(TREVOK_COMMIT "" CACHE STRING "commit identifier added to a development version")
configure_file(${CMAKE_SOURCE_DIR}/cmake/buildinfo_gen.cpp.in ${CMAKE_BINARY_DIR}/generated/buildinfo_gen.cpp @ONLY)
