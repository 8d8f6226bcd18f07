# Values compiled into the application context. The defaults are placeholders under the
# reserved .example domain; the demo and test build points the service origin at the
# local stand-in service (see scripts/run-demo.sh and tests/integration).
set(SCRIVAN_SERVICE_ORIGIN "https://app.scrivan.example" CACHE STRING
    "Origin of the letter service whose root the main window shows")
set(SCRIVAN_IDP_DOMAIN "auth.scrivan.example" CACHE STRING
    "Identity provider domain; hosts below it count as trusted loads")
set(SCRIVAN_IDENTIFIER "example.scrivan.client" CACHE STRING
    "Application identifier (reverse-DNS, 22 characters); names the per-user folders")
set(SCRIVAN_STORAGE_HOST "storage.scrivan.example" CACHE STRING
    "Host of the release manifest endpoint")
set(SCRIVAN_CONTACT_EMAIL "team@scriv.example" CACHE STRING
    "Makers' contact address shown in the package authors")
set(SCRIVAN_UPDATE_PUBKEY "" CACHE STRING
    "Update signature key: Base64 of a minisign public-key file (152 characters); empty uses the built-in placeholder key")
set(SCRIVAN_TEST_CA_CERT "" CACHE FILEPATH
    "Test-only: a PEM certificate trusted in addition to the system store (never set for releases)")
string(LENGTH "${SCRIVAN_IDENTIFIER}" _scrivan_identifier_length)
if(NOT _scrivan_identifier_length EQUAL 22)
  message(FATAL_ERROR "SCRIVAN_IDENTIFIER must be 22 characters, got ${_scrivan_identifier_length}")
endif()
