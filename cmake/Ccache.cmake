# Compiles through ccache when it is installed and no launcher was chosen, so a rebuild
# after a small change or in a fresh clone recompiles only what really changed.
# Precompiled headers need two sloppiness settings for ccache to cache their users; they
# are passed through the environment so that the user's own ccache setup stays as it is.
# Paths below the source tree are hashed relative to it, so that another clone of the
# project (CI's, a second work tree) finds what this one compiled.
option(TREVOK_CCACHE "compile through ccache when it is installed" ON)
if(TREVOK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CCACHE_PROGRAM ccache)
  find_program(ENV_PROGRAM env)
  if(CCACHE_PROGRAM AND ENV_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER
      ${ENV_PROGRAM} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  endif()
endif()
