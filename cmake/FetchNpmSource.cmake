# Source taken at configure time from a pinned npm package (scripts/fetch-npm-source.sh), with
# its integrity value checked, into a cache folder outside the source tree:
# SCRIVAN_SOURCE_CACHE, by default ${XDG_CACHE_HOME:-~/.cache}/scrivan-sources.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(scrivan_default_source_cache "$ENV{XDG_CACHE_HOME}/scrivan-sources")
else()
  set(scrivan_default_source_cache "$ENV{HOME}/.cache/scrivan-sources")
endif()
set(SCRIVAN_SOURCE_CACHE "${scrivan_default_source_cache}" CACHE PATH
    "Where pinned npm source packages are unpacked")

# Sets out_var to the folder holding the unpacked package PACKAGE@VERSION.
function(scrivan_fetch_npm_source out_var package version integrity)
  set(dest "${SCRIVAN_SOURCE_CACHE}/${package}-${version}")
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-npm-source.sh" "${package}" "${version}"
            "${integrity}" "${dest}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not fetch ${package}@${version} from the npm registry")
  endif()
  set(${out_var} "${dest}" PARENT_SCOPE)
endfunction()
