# Demo and test build: point the application at the local stand-in service
# (tests/integration/standin) and trust that service's own certificate.
# Release builds never take this path, so they trust the system store only.
if(NOT SCRIVAN_DEMO)
  return()
endif()

set(SCRIVAN_STANDIN_PORT 47443)
set(SCRIVAN_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin)
set(SCRIVAN_STANDIN_CERT ${SCRIVAN_STANDIN_DIR}/localhost-cert.pem)
set(SCRIVAN_STANDIN_KEY ${SCRIVAN_STANDIN_DIR}/localhost-key.pem)

# Generated once per build tree, so a rebuild keeps trusting the running service.
if(NOT EXISTS ${SCRIVAN_STANDIN_CERT} OR NOT EXISTS ${SCRIVAN_STANDIN_KEY})
  find_program(SCRIVAN_OPENSSL openssl REQUIRED)
  file(MAKE_DIRECTORY ${SCRIVAN_STANDIN_DIR})
  execute_process(
    COMMAND ${SCRIVAN_OPENSSL} req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
            -subj /CN=localhost -keyout ${SCRIVAN_STANDIN_KEY} -out ${SCRIVAN_STANDIN_CERT}
            -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
            -addext "extendedKeyUsage=serverAuth"
    RESULT_VARIABLE _scrivan_openssl_result
    OUTPUT_QUIET ERROR_VARIABLE _scrivan_openssl_error)
  if(NOT _scrivan_openssl_result EQUAL 0)
    file(REMOVE ${SCRIVAN_STANDIN_CERT} ${SCRIVAN_STANDIN_KEY})
    message(FATAL_ERROR "openssl could not create the stand-in certificate: ${_scrivan_openssl_error}")
  endif()
endif()

# Normal variables shadow the cache entries of ScrivanOptions for this build only.
set(SCRIVAN_SERVICE_ORIGIN "https://localhost:${SCRIVAN_STANDIN_PORT}")
set(SCRIVAN_TEST_CA_CERT ${SCRIVAN_STANDIN_CERT})
set(SCRIVAN_MODEL_HOST "localhost:${SCRIVAN_STANDIN_PORT}")
