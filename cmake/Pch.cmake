# Precompiled headers for the heavy third-party headers. With g++ each set is compiled once
# in a holder target and reused by every target whose flags match it (REUSE_FROM); g++
# refuses (-Winvalid-pch) a header precompiled with other definitions of the macros it
# uses, so the holders carry the same definitions as their users. clang refuses any
# difference in command-line macros, so with clang each target precompiles its own copy.
option(TREVOK_PCH "precompile the heavy third-party headers" ON)

set(TREVOK_PCH_SRC ${CMAKE_BINARY_DIR}/generated/pch_holder.cpp)
file(WRITE ${TREVOK_PCH_SRC}.tmp "")
file(COPY_FILE ${TREVOK_PCH_SRC}.tmp ${TREVOK_PCH_SRC} ONLY_IF_DIFFERENT)

# trevok_pch_holder(<holder> HEADERS <header>... [LIBS <lib>...] [DEFINES <def>...])
function(trevok_pch_holder holder)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS;DEFINES" ${ARGN})
  if(NOT TREVOK_PCH)
    return()
  endif()
  set_property(GLOBAL PROPERTY ${holder}_HEADERS ${P_HEADERS})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  add_library(${holder} OBJECT ${TREVOK_PCH_SRC})
  target_link_libraries(${holder} PRIVATE ${P_LIBS})
  target_compile_definitions(${holder} PRIVATE ${P_DEFINES})
  target_precompile_headers(${holder} PRIVATE ${P_HEADERS})
endfunction()

# trevok_use_pch(<holder> <target>...): the targets reuse the holder's precompiled headers.
function(trevok_use_pch holder)
  if(NOT TREVOK_PCH)
    return()
  endif()
  get_property(headers GLOBAL PROPERTY ${holder}_HEADERS)
  foreach(t ${ARGN})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    elseif(TARGET ${holder})
      target_precompile_headers(${t} REUSE_FROM ${holder})
    else()
      target_precompile_headers(${t} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()
