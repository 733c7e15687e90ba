# ccache for every compile. Paths under the source tree are hashed relative to it, so a fresh
# clone elsewhere on the same machine reuses what another clone compiled.
find_program(CCACHE ccache)
if(CCACHE)
  set(TBN_CCACHE_ENV CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${TBN_CCACHE_ENV} ${CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${TBN_CCACHE_ENV} ${CCACHE})
  # Debug info names the build folder; mapped away, an object is the same in every clone.
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()
