# Private folders for unit tests, so that none touches the user's own.
#
# gtest_discover_tests hands only the first entry of an ENVIRONMENT list on to the tests it
# adds, so the variables reach every discovered test through `env`, run as the tests' launcher.
find_program(SCRIVAN_ENV_PROGRAM env REQUIRED)

function(scrivan_test_environment target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                                             "${SCRIVAN_ENV_PROGRAM};${ARGN}")
endfunction()
