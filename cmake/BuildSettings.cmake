# Build settings for both halves of the program, read from build-settings.json at the top of
# the tree. Each can be overridden on the CMake command line (-DKILU_API_BASE=...). The native
# build gets them as a generated header; the web build gets the same values as a JSON file.

file(READ "${PROJECT_SOURCE_DIR}/build-settings.json" _kilu_settings_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/build-settings.json")

function(kilu_setting variable member description)
    string(JSON _value GET "${_kilu_settings_json}" "${member}")
    # Cache entries hold one line; surrounding white space is not part of any setting.
    string(STRIP "${_value}" _value)
    set(${variable} "${_value}" CACHE STRING "${description}")
endfunction()

kilu_setting(KILU_APP_ID appId "Application identifier (reverse domain); names the per-user folders and the keychain item")
kilu_setting(KILU_API_BASE apiBase "Base URL of the service's client API, ending in /v1")
kilu_setting(KILU_APP_WEB_HOST appWebHost "The service's app web host, for deep links")
kilu_setting(KILU_CLIENTS_WEB_HOST clientsWebHost "The service's clients web host, for deep links")
kilu_setting(KILU_UPDATER_ENDPOINT updaterEndpoint "HTTPS endpoint of the update feed")
kilu_setting(KILU_UPDATER_PUBLIC_KEY updaterPublicKey "Update signing public key: the minisign public key file, base64")
kilu_setting(KILU_ENVIRONMENT environment "What the build is for: production, development or test")
kilu_setting(KILU_CELL_ORIGINS cellOrigins "JSON array of the HTTPS origins the service's cells may use; empty = the API origin alone")

if(NOT KILU_API_BASE MATCHES "^(https?://[^/?#]+)/v1$")
    message(FATAL_ERROR "KILU_API_BASE must be an http(s) URL ending in /v1, not '${KILU_API_BASE}'")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" KILU_API_ORIGIN)
string(REGEX REPLACE ":443$" "" KILU_API_ORIGIN_NO_PORT "${KILU_API_ORIGIN}")
if(KILU_API_ORIGIN MATCHES "^https://")
    set(KILU_API_ORIGIN "${KILU_API_ORIGIN_NO_PORT}")
else()
    string(REGEX REPLACE ":80$" "" KILU_API_ORIGIN "${KILU_API_ORIGIN}")
endif()
if(NOT KILU_ENVIRONMENT MATCHES "^(production|development|test)$")
    message(FATAL_ERROR "KILU_ENVIRONMENT must be production, development or test, not '${KILU_ENVIRONMENT}'")
endif()
if(KILU_ENVIRONMENT STREQUAL "production"
   AND (NOT KILU_API_ORIGIN MATCHES "^https://" OR KILU_API_ORIGIN MATCHES "^https://(localhost|127\\.0\\.0\\.1|\\[::1\\])(:[0-9]+)?$"))
    message(FATAL_ERROR "Kilu production builds require a non-loopback HTTPS API URL (KILU_API_BASE).")
endif()
if(NOT KILU_UPDATER_ENDPOINT MATCHES "^https://[^/?#]+/rezurod-updates$")
    message(FATAL_ERROR "KILU_UPDATER_ENDPOINT must be an https URL with the path /rezurod-updates")
endif()
string(LENGTH "${KILU_UPDATER_PUBLIC_KEY}" _kilu_key_length)
if(NOT _kilu_key_length EQUAL 152)
    message(FATAL_ERROR "KILU_UPDATER_PUBLIC_KEY must be the 152-character base64 form of a minisign public key file")
endif()

function(kilu_c_string variable value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    set(${variable} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The key is kept the way its file is stored: with one trailing newline.
set(KILU_UPDATER_PUBLIC_KEY_STORED "${KILU_UPDATER_PUBLIC_KEY}\n")

set(KILU_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
foreach(_name APP_ID API_BASE API_ORIGIN APP_WEB_HOST CLIENTS_WEB_HOST UPDATER_ENDPOINT UPDATER_PUBLIC_KEY_STORED)
    kilu_c_string(KILU_${_name}_LITERAL "${KILU_${_name}}")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in" "${KILU_GENERATED_DIR}/build_settings.h" @ONLY)

# The same values for the web build.
set(KILU_WEB_SETTINGS_FILE "${KILU_GENERATED_DIR}/build-settings.json")
set(_web_json "{}")
string(JSON _web_json SET "${_web_json}" appId "\"${KILU_APP_ID}\"")
foreach(_pair "apiBase;KILU_API_BASE" "appWebHost;KILU_APP_WEB_HOST" "clientsWebHost;KILU_CLIENTS_WEB_HOST"
        "updaterEndpoint;KILU_UPDATER_ENDPOINT" "updaterPublicKey;KILU_UPDATER_PUBLIC_KEY_STORED"
        "environment;KILU_ENVIRONMENT" "cellOrigins;KILU_CELL_ORIGINS")
    list(GET _pair 0 _member)
    list(GET _pair 1 _variable)
    kilu_c_string(_quoted "${${_variable}}")
    string(JSON _web_json SET "${_web_json}" ${_member} "${_quoted}")
endforeach()
file(CONFIGURE OUTPUT "${KILU_WEB_SETTINGS_FILE}" CONTENT "${_web_json}\n" @ONLY)
