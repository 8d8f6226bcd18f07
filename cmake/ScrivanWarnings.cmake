# Warnings every target of ours gets; third-party code is not built with them.
add_library(scrivan_warnings INTERFACE)
target_compile_options(scrivan_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                  -Wno-sign-conversion)
option(SCRIVAN_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
if(SCRIVAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
