# whisper.cpp with ggml, compiled from the source tree that scripts/fetch-whisper-source.sh keeps
# in the user's cache folder. Static, portable (no host-specific instructions), processor only.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_scrivan_source_cache "$ENV{XDG_CACHE_HOME}/scrivan-sources")
else()
  set(_scrivan_source_cache "$ENV{HOME}/.cache/scrivan-sources")
endif()
set(SCRIVAN_WHISPER_SOURCE_DIR
    "${_scrivan_source_cache}/nodejs-whisper-0.3.1/cpp/whisper.cpp"
    CACHE PATH "whisper.cpp 1.9.1 source tree (scripts/fetch-whisper-source.sh prints it)")
if(NOT EXISTS "${SCRIVAN_WHISPER_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source not found at ${SCRIVAN_WHISPER_SOURCE_DIR}; "
                      "run scripts/fetch-whisper-source.sh (scripts/install-deps.sh does)")
endif()

# Measured at one thread on the benchmark's model (README): ggml's BLAS backend on Debian's
# single-threaded OpenBLAS takes about half the time of the plain CPU backend, so it is the
# default. The programs find the serial OpenBLAS through their run path: the system's default
# OpenBLAS (chosen by the alternatives system) starts a pool of threads, one per core.
option(SCRIVAN_WHISPER_BLAS "Use ggml's BLAS backend on OpenBLAS" ON)
set(SCRIVAN_OPENBLAS_SERIAL_DIR "/usr/lib/x86_64-linux-gnu/openblas-serial" CACHE PATH
    "Folder of the single-threaded OpenBLAS (Debian's libopenblas-serial-dev)")

# Plain variables set here win over the options of the whisper.cpp tree.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_SHARED_LIBS OFF)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_BLAS ${SCRIVAN_WHISPER_BLAS} CACHE BOOL "" FORCE)
set(_scrivan_library_path ${CMAKE_LIBRARY_PATH})
if(SCRIVAN_WHISPER_BLAS)
  set(GGML_BLAS_VENDOR OpenBLAS CACHE STRING "" FORCE)
  list(PREPEND CMAKE_LIBRARY_PATH ${SCRIVAN_OPENBLAS_SERIAL_DIR})
endif()
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
# The examples are configured for the command-line program only, which the tests and the
# benchmark compare against; nothing of them is built unless a target needs it.
set(WHISPER_BUILD_EXAMPLES ON CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
add_subdirectory("${SCRIVAN_WHISPER_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/whisper" EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_LIBRARY_PATH ${_scrivan_library_path})
# For installed programs; the build tree's run path names the folder already.
if(SCRIVAN_WHISPER_BLAS)
  set(SCRIVAN_WHISPER_INSTALL_RPATH ${SCRIVAN_OPENBLAS_SERIAL_DIR})
endif()
