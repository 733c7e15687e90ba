# The third-party headers that most sources include, compiled once into one precompiled header
# that every target of the tree reuses (they all build with the same flags).
option(TBN_PCH "Precompile the heavy third-party headers" ON)
set(TBN_PCH_HEADERS <nlohmann/json.hpp> <fmt/format.h> <spdlog/spdlog.h> <pugixml.hpp>
    <string> <string_view> <vector> <optional> <expected> <filesystem> <algorithm> <memory>
    <functional> <unordered_map> <map>)

# tbn_precompile(target...): the first target builds the header, the others reuse it.
function(tbn_precompile)
  if(NOT TBN_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(NOT TARGET tbn_pch)
      add_library(tbn_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
      target_link_libraries(tbn_pch PRIVATE tbn_external)
      target_precompile_headers(tbn_pch PRIVATE ${TBN_PCH_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM tbn_pch)
  endforeach()
endfunction()
