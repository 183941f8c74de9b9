# simdjson, built into the program from Debian's source package: the shared library would
# bring the shared C++ runtime back into every start of the program. The package is fetched
# once per build tree with `apt-get source`, which checks it against the archive's signed
# index (scripts/install-deps.sh makes Debian's source index available). The source's own
# single-file pair is used, header and implementation of one version.
set(TREVOK_SIMDJSON_DEB_VERSION "3.0.1-1" CACHE STRING "version of Debian's simdjson source package to build")
set(TREVOK_SIMDJSON_SOURCE "" CACHE PATH "a folder holding simdjson.h and simdjson.cpp; fetched when empty")

string(REGEX REPLACE "-[^-]*$" "" _simdjson_upstream "${TREVOK_SIMDJSON_DEB_VERSION}")
set(_simdjson_dir "${TREVOK_SIMDJSON_SOURCE}")
if(NOT _simdjson_dir)
  set(_simdjson_deps ${CMAKE_BINARY_DIR}/_deps/simdjson)
  set(_simdjson_dir ${_simdjson_deps}/simdjson-${_simdjson_upstream}/singleheader)
  if(NOT EXISTS ${_simdjson_dir}/simdjson.cpp)
    message(STATUS "Fetching Debian's simdjson ${TREVOK_SIMDJSON_DEB_VERSION} source package")
    file(REMOVE_RECURSE ${_simdjson_deps})
    file(MAKE_DIRECTORY ${_simdjson_deps})
    # Unpacking (dpkg-source) applies Debian's patches, if any.
    execute_process(COMMAND apt-get source -qq simdjson=${TREVOK_SIMDJSON_DEB_VERSION}
      WORKING_DIRECTORY ${_simdjson_deps} RESULT_VARIABLE _simdjson_rc
      OUTPUT_QUIET ERROR_VARIABLE _simdjson_err)
    if(NOT _simdjson_rc EQUAL 0 OR NOT EXISTS ${_simdjson_dir}/simdjson.cpp)
      message(FATAL_ERROR "Could not fetch simdjson's source package ${TREVOK_SIMDJSON_DEB_VERSION}: "
        "${_simdjson_err}\nRun scripts/install-deps.sh (it makes Debian's source index available), "
        "or set TREVOK_SIMDJSON_SOURCE to a folder with simdjson.h and simdjson.cpp.")
    endif()
  endif()
endif()
file(STRINGS ${_simdjson_dir}/simdjson.h _simdjson_version_line REGEX "^#define SIMDJSON_VERSION ")
if(NOT _simdjson_version_line MATCHES " ${_simdjson_upstream}$")
  message(FATAL_ERROR "${_simdjson_dir}/simdjson.h is not simdjson ${_simdjson_upstream}: ${_simdjson_version_line}")
endif()

add_library(trevok_simdjson STATIC ${_simdjson_dir}/simdjson.cpp)
target_include_directories(trevok_simdjson SYSTEM PUBLIC ${_simdjson_dir})
# As Debian's build of the library has it.
target_compile_definitions(trevok_simdjson PUBLIC SIMDJSON_THREADS_ENABLED=1)
target_link_libraries(trevok_simdjson PUBLIC Threads::Threads)
target_compile_options(trevok_simdjson PRIVATE -w)  # not our code
add_library(simdjson::simdjson ALIAS trevok_simdjson)
