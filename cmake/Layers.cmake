# One static library per layer of src/, named trevok_<layer>, built from the table in
# cmake/layers.txt: each library is made of src/<layer>/**/*.cpp and links the layers the
# table allows it to use. A layer without sources yet is an interface library, so that its
# future users can name it today. scripts/check-layers.sh checks the includes against the
# same table.
set(TREVOK_LAYERS)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt layer_lines)
foreach(line IN LISTS layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words layer)
  # Sources are picked up by glob so that a new file needs no build change (re-run cmake
  # after adding one).
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
  set(target trevok_${layer})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  foreach(dep IN LISTS words)
    if(NOT TARGET trevok_${dep})
      message(FATAL_ERROR "cmake/layers.txt: ${layer} uses ${dep}, which is not a layer above it")
    endif()
    target_link_libraries(${target} ${scope} trevok_${dep})
  endforeach()
  set_property(TARGET ${target} PROPERTY TREVOK_LAYER_SCOPE ${scope})
  list(APPEND TREVOK_LAYERS ${layer})
endforeach()

# Third-party libraries of a layer, with the keyword that suits the layer's kind.
function(trevok_layer_uses layer)
  get_property(scope TARGET trevok_${layer} PROPERTY TREVOK_LAYER_SCOPE)
  target_link_libraries(trevok_${layer} ${scope} ${ARGN})
endfunction()
