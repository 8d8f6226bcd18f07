# Demo and test build: point the application at the local stand-in service
# (tests/integration/standin), trust that service's own certificate and check updates against
# a signing key made for this build tree.
# Release builds never take this path, so they trust the system store only.
if(NOT SCRIVAN_DEMO)
  return()
endif()

set(SCRIVAN_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin)

# The stand-in's port is compiled into the service origin. Each build tree takes a port that
# is free when it is first configured and keeps it, so that two checkouts on one machine do
# not collide; -DSCRIVAN_STANDIN_PORT=<port> chooses one.
if(NOT SCRIVAN_STANDIN_PORT)
  find_program(SCRIVAN_PORT_PYTHON python3 REQUIRED)
  execute_process(COMMAND ${SCRIVAN_PORT_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pick_free_port.py
                  OUTPUT_VARIABLE _scrivan_free_port OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _scrivan_port_result)
  if(NOT _scrivan_port_result EQUAL 0 OR NOT _scrivan_free_port MATCHES "^[0-9]+$")
    message(FATAL_ERROR "could not find a free port for the stand-in service")
  endif()
  set(SCRIVAN_STANDIN_PORT ${_scrivan_free_port} CACHE STRING
      "Port of the local stand-in service in the demo/test build (chosen free at first configure)")
endif()
if(NOT SCRIVAN_STANDIN_PORT MATCHES "^[0-9]+$" OR SCRIVAN_STANDIN_PORT GREATER 65535)
  message(FATAL_ERROR "SCRIVAN_STANDIN_PORT must be a port number, got \"${SCRIVAN_STANDIN_PORT}\"")
endif()
# For scripts that start the service beside a build (scripts/run-demo.sh).
file(MAKE_DIRECTORY ${SCRIVAN_STANDIN_DIR})
file(WRITE ${SCRIVAN_STANDIN_DIR}/port "${SCRIVAN_STANDIN_PORT}\n")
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

# Update packages of this build are signed with a minisign key pair made here, never with the
# release key: the application checks against its public half, tests sign with its secret half.
set(SCRIVAN_TEST_UPDATE_KEY ${SCRIVAN_STANDIN_DIR}/update-signing.key)
set(SCRIVAN_TEST_UPDATE_PUBLIC_KEY ${SCRIVAN_STANDIN_DIR}/update-signing.pub)
if(NOT EXISTS ${SCRIVAN_TEST_UPDATE_KEY} OR NOT EXISTS ${SCRIVAN_TEST_UPDATE_PUBLIC_KEY})
  find_program(SCRIVAN_MINISIGN minisign REQUIRED)
  execute_process(
    COMMAND ${SCRIVAN_MINISIGN} -G -f -W -p ${SCRIVAN_TEST_UPDATE_PUBLIC_KEY}
            -s ${SCRIVAN_TEST_UPDATE_KEY}
    RESULT_VARIABLE _scrivan_minisign_result OUTPUT_QUIET ERROR_VARIABLE _scrivan_minisign_error)
  if(NOT _scrivan_minisign_result EQUAL 0)
    file(REMOVE ${SCRIVAN_TEST_UPDATE_KEY} ${SCRIVAN_TEST_UPDATE_PUBLIC_KEY})
    message(FATAL_ERROR "minisign could not create the test update key: ${_scrivan_minisign_error}")
  endif()
endif()
find_program(SCRIVAN_OPENSSL openssl REQUIRED)
execute_process(COMMAND ${SCRIVAN_OPENSSL} base64 -A -in ${SCRIVAN_TEST_UPDATE_PUBLIC_KEY}
                OUTPUT_VARIABLE SCRIVAN_UPDATE_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _scrivan_base64_result)
if(NOT _scrivan_base64_result EQUAL 0)
  message(FATAL_ERROR "could not encode ${SCRIVAN_TEST_UPDATE_PUBLIC_KEY}")
endif()
set(SCRIVAN_PACKAGE_SIGNING_KEY ${SCRIVAN_TEST_UPDATE_KEY})
# The release manifest is served by the stand-in service too.
set(SCRIVAN_STORAGE_HOST "localhost:${SCRIVAN_STANDIN_PORT}")
