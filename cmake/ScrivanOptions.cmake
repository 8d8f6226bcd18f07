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
set(SCRIVAN_MODEL_HOST "models.scrivan.example" CACHE STRING
    "Host the speech models are downloaded from")
set(SCRIVAN_MODEL_OWNER "scrivan" CACHE STRING
    "Owner segment of the model download paths (/<owner>/whisper.cpp/resolve/main/<file>)")
set(SCRIVAN_CONTACT_EMAIL "team@scriv.example" CACHE STRING
    "Makers' contact address shown in the package authors")
# A placeholder public key whose secret half was discarded: no update can be signed for it.
set(SCRIVAN_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDg0ODg0QkRDN0VBQkM5MQpSV1NSdk9ySHZZUkkyQ09pa094Nlg4bTJmMklNYlJ4L1ZONVJqb0lQRHdBaTFIaW0zd2ZMdVdkNwo="
    CACHE STRING "Update signature key: Base64 of a two-line minisign public-key file (152 characters)")
set(SCRIVAN_PACKAGE_SIGNING_KEY "" CACHE FILEPATH
    "minisign secret key with which the release_package target signs the package")
set(SCRIVAN_BUNDLED_MODEL "" CACHE FILEPATH
    "Speech model file shipped as the resource models/ggml-base.bin (none when empty)")
# The package identity's version; the install layout names the application folder after it.
set(SCRIVAN_PACKAGE_VERSION "1.0.0-rc.6")
set(SCRIVAN_TEST_CA_CERT "" CACHE FILEPATH
    "Test-only: a PEM certificate trusted in addition to the system store (never set for releases)")

# Hosts of the content-security policy, one per role. A *_DOMAIN value admits its subdomains
# (the policy lists it as "*.<domain>"); a *_HOST value admits that host alone.
set(SCRIVAN_CSP_ANALYTICS_HOST "analytics.scrivan.example" CACHE STRING
    "Policy: web-analytics script host (script-src)")
set(SCRIVAN_CSP_BACKEND_DOMAIN "backend.scrivan.example" CACHE STRING
    "Policy: backend platform, https and wss, any subdomain (img-src, connect-src, media-src, frame-src)")
set(SCRIVAN_CSP_AVATAR_HOST "avatars.scrivan.example" CACHE STRING
    "Policy: avatar image host (img-src)")
set(SCRIVAN_CSP_IDP_CDN_HOST "cdn.auth.scrivan.example" CACHE STRING
    "Policy: content-delivery host of the identity provider (img-src)")
set(SCRIVAN_CSP_IDP_DOMAIN "${SCRIVAN_IDP_DOMAIN}" CACHE STRING
    "Policy: identity provider, any subdomain (connect-src, frame-src)")
set(SCRIVAN_CSP_AI_API_HOST "ai.scrivan.example" CACHE STRING
    "Policy: AI-model API host (connect-src)")
set(SCRIVAN_CSP_SECOND_AI_API_HOST "ai-alt.scrivan.example" CACHE STRING
    "Policy: second AI-model API host (connect-src)")
set(SCRIVAN_CSP_SPEECH_API_HOST "speech.scrivan.example" CACHE STRING
    "Policy: speech-to-text API host, https and wss (connect-src)")
set(SCRIVAN_CSP_PAYMENTS_API_HOST "payments.scrivan.example" CACHE STRING
    "Policy: payments API host (connect-src)")
set(SCRIVAN_CSP_LITERATURE_HOST "literature.scrivan.example" CACHE STRING
    "Policy: first biomedical literature database host (connect-src)")
set(SCRIVAN_CSP_SECOND_LITERATURE_HOST "literature-api.scrivan.example" CACHE STRING
    "Policy: second biomedical literature database host (connect-src)")
set(SCRIVAN_CSP_SCHOLARLY_INDEX_HOST "scholarly.scrivan.example" CACHE STRING
    "Policy: scholarly works index API host (connect-src)")
set(SCRIVAN_CSP_REFERENCE_SERVICE_HOST "reference.scrivan.example" CACHE STRING
    "Policy: first host of the clinical reference service (connect-src)")
set(SCRIVAN_CSP_REFERENCE_SERVICE_API_HOST "reference-api.scrivan.example" CACHE STRING
    "Policy: second host of the clinical reference service (connect-src)")
set(SCRIVAN_CSP_GUIDANCE_HOST "guidance.scrivan.example" CACHE STRING
    "Policy: clinical guidance host (connect-src)")
set(SCRIVAN_CSP_SECOND_REFERENCE_HOST "reference2.scrivan.example" CACHE STRING
    "Policy: second clinical reference host (connect-src)")
set(SCRIVAN_CSP_GUIDELINE_BODY_HOST "guidelines.scrivan.example" CACHE STRING
    "Policy: national clinical guideline body host (connect-src)")
set(SCRIVAN_CSP_DATA_STORE_DOMAIN "datastore.scrivan.example" CACHE STRING
    "Policy: serverless data store, any subdomain (connect-src)")
set(SCRIVAN_CSP_ERROR_REPORTING_DOMAIN "errors.scrivan.example" CACHE STRING
    "Policy: error-reporting service, any subdomain (connect-src)")

# The values become C++ string literals and policy sources, so each must keep its form.
function(scrivan_require_match variable pattern form)
  if(NOT "${${variable}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${variable} must be ${form}, got \"${${variable}}\"")
  endif()
endfunction()

set(_scrivan_host_pattern "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
foreach(_scrivan_host_variable
        SCRIVAN_IDP_DOMAIN SCRIVAN_STORAGE_HOST SCRIVAN_MODEL_HOST SCRIVAN_CSP_ANALYTICS_HOST
        SCRIVAN_CSP_BACKEND_DOMAIN SCRIVAN_CSP_AVATAR_HOST SCRIVAN_CSP_IDP_CDN_HOST
        SCRIVAN_CSP_IDP_DOMAIN SCRIVAN_CSP_AI_API_HOST SCRIVAN_CSP_SECOND_AI_API_HOST
        SCRIVAN_CSP_SPEECH_API_HOST SCRIVAN_CSP_PAYMENTS_API_HOST SCRIVAN_CSP_LITERATURE_HOST
        SCRIVAN_CSP_SECOND_LITERATURE_HOST SCRIVAN_CSP_SCHOLARLY_INDEX_HOST
        SCRIVAN_CSP_REFERENCE_SERVICE_HOST SCRIVAN_CSP_REFERENCE_SERVICE_API_HOST
        SCRIVAN_CSP_GUIDANCE_HOST SCRIVAN_CSP_SECOND_REFERENCE_HOST
        SCRIVAN_CSP_GUIDELINE_BODY_HOST SCRIVAN_CSP_DATA_STORE_DOMAIN
        SCRIVAN_CSP_ERROR_REPORTING_DOMAIN)
  scrivan_require_match(${_scrivan_host_variable} "${_scrivan_host_pattern}"
                        "a host name with an optional port")
endforeach()
scrivan_require_match(SCRIVAN_SERVICE_ORIGIN "^https://[A-Za-z0-9.-]+(:[0-9]+)?$"
                      "an https origin without a path, such as https://app.scrivan.example")
scrivan_require_match(SCRIVAN_MODEL_OWNER "^[A-Za-z0-9._-]+$" "one URL path segment")
scrivan_require_match(SCRIVAN_CONTACT_EMAIL "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$"
                      "an e-mail address")
scrivan_require_match(SCRIVAN_UPDATE_PUBKEY "^[A-Za-z0-9+/]+=*$" "Base64 text")
string(LENGTH "${SCRIVAN_UPDATE_PUBKEY}" _scrivan_pubkey_length)
if(NOT _scrivan_pubkey_length EQUAL 152)
  message(FATAL_ERROR "SCRIVAN_UPDATE_PUBKEY must be 152 characters, got ${_scrivan_pubkey_length}")
endif()
string(LENGTH "${SCRIVAN_IDENTIFIER}" _scrivan_identifier_length)
if(NOT _scrivan_identifier_length EQUAL 22)
  message(FATAL_ERROR "SCRIVAN_IDENTIFIER must be 22 characters, got ${_scrivan_identifier_length}")
endif()
scrivan_require_match(SCRIVAN_IDENTIFIER "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"
                      "a reverse-DNS name")
