# Builds the release package: the application folder of a fresh install tree as a gzip tar
# (bin/, share/), signed with minisign. Run by the target release_package:
#   cmake -DBUILD_DIR=... -DVERSION=... -DOUTPUT=... -DSIGNING_KEY=... -DMINISIGN=... -P this
foreach(_required BUILD_DIR VERSION OUTPUT MINISIGN VERSIONS_FOLDER)
  if("${${_required}}" STREQUAL "")
    message(FATAL_ERROR "release_package.cmake needs -D${_required}=")
  endif()
endforeach()
if("${SIGNING_KEY}" STREQUAL "" OR NOT EXISTS "${SIGNING_KEY}")
  message(FATAL_ERROR "Set SCRIVAN_PACKAGE_SIGNING_KEY to a minisign secret key file to sign the "
                      "release package (got \"${SIGNING_KEY}\")")
endif()

set(_stage "${BUILD_DIR}/release-stage")
file(REMOVE_RECURSE "${_stage}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${_stage}" --strip
                OUTPUT_QUIET RESULT_VARIABLE _installed)
if(NOT _installed EQUAL 0)
  message(FATAL_ERROR "installing into ${_stage} failed")
endif()

get_filename_component(_output "${OUTPUT}" ABSOLUTE)
file(REMOVE "${_output}" "${_output}.minisig")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${_output}" -- bin share
                WORKING_DIRECTORY "${_stage}/${VERSIONS_FOLDER}/${VERSION}"
                RESULT_VARIABLE _packed)
if(NOT _packed EQUAL 0)
  message(FATAL_ERROR "packing ${_output} failed")
endif()

get_filename_component(_name "${_output}" NAME)
execute_process(COMMAND "${MINISIGN}" -S -s "${SIGNING_KEY}" -m "${_output}"
                        -t "${_name} ${VERSION}"
                RESULT_VARIABLE _signed)
if(NOT _signed EQUAL 0)
  file(REMOVE "${_output}")
  message(FATAL_ERROR "signing ${_output} failed")
endif()
file(REMOVE_RECURSE "${_stage}")
message(STATUS "Release package: ${_output} and ${_output}.minisig")
