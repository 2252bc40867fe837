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
# The update feed is HTTPS; outside production it may also be the development service on this
# machine over plain HTTP (http://127.0.0.1:<port>/rezurod-updates, the development default).
set(_kilu_loopback_host "(localhost|127\\.0\\.0\\.1|\\[::1\\])")
if(NOT KILU_UPDATER_ENDPOINT MATCHES "^https://[^/?#@]+/rezurod-updates$"
   AND NOT (NOT KILU_ENVIRONMENT STREQUAL "production"
            AND KILU_UPDATER_ENDPOINT MATCHES "^http://${_kilu_loopback_host}(:[0-9]+)?/rezurod-updates$"))
    message(FATAL_ERROR "KILU_UPDATER_ENDPOINT must be an https URL with the path /rezurod-updates "
        "(or, outside production, http://127.0.0.1:<port>/rezurod-updates), not '${KILU_UPDATER_ENDPOINT}'")
endif()
if(KILU_ENVIRONMENT STREQUAL "production" AND KILU_UPDATER_ENDPOINT MATCHES "^https://${_kilu_loopback_host}(:[0-9]+)?/")
    message(FATAL_ERROR "Kilu production builds require an update feed on the maker's web server, not on this machine (KILU_UPDATER_ENDPOINT).")
endif()
string(LENGTH "${KILU_UPDATER_PUBLIC_KEY}" _kilu_key_length)
if(NOT _kilu_key_length EQUAL 152)
    message(FATAL_ERROR "KILU_UPDATER_PUBLIC_KEY must be the 152-character base64 form of a minisign public key file")
endif()
# The key in build-settings.json is a placeholder whose secret half nobody holds; a production
# build must name the key its updates are really signed with. (`make` passes the key pair made
# for this checkout, see scripts/updater-key.sh.)
string(JSON _kilu_committed_key GET "${_kilu_settings_json}" updaterPublicKey)
string(STRIP "${_kilu_committed_key}" _kilu_committed_key)
if(KILU_ENVIRONMENT STREQUAL "production" AND KILU_UPDATER_PUBLIC_KEY STREQUAL _kilu_committed_key)
    message(FATAL_ERROR "Kilu production builds require the update signing key's public half (KILU_UPDATER_PUBLIC_KEY), not the committed placeholder.")
endif()

# Host lists are JSON arrays of lower-case DNS names; the cache keeps them as one-line JSON
# text so that -DKILU_SERVICE_HOSTS='["a.example", ...]' overrides work like the others.
function(kilu_host_list variable member count description)
    if(NOT DEFINED CACHE{${variable}})
        string(JSON _array GET "${_kilu_settings_json}" "${member}")
        string(JSON _length LENGTH "${_array}")
        set(_text "[")
        math(EXPR _last "${_length} - 1")
        foreach(_index RANGE ${_last})
            string(JSON _host GET "${_array}" ${_index})
            if(_index GREATER 0)
                string(APPEND _text ",")
            endif()
            string(APPEND _text "\"${_host}\"")
        endforeach()
        string(APPEND _text "]")
        set(${variable} "${_text}" CACHE STRING "${description}")
    endif()
    string(JSON _type ERROR_VARIABLE _error TYPE "${${variable}}")
    if(_error OR NOT _type STREQUAL "ARRAY")
        message(FATAL_ERROR "${variable} must be a JSON array of ${count} host names")
    endif()
    string(JSON _length LENGTH "${${variable}}")
    if(NOT _length EQUAL ${count})
        message(FATAL_ERROR "${variable} must name exactly ${count} hosts, not ${_length}")
    endif()
    set(_hosts "")
    math(EXPR _last "${_length} - 1")
    foreach(_index RANGE ${_last})
        string(JSON _host GET "${${variable}}" ${_index})
        if(NOT _host MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
            message(FATAL_ERROR "${variable}: '${_host}' is not a lower-case host name")
        endif()
        list(APPEND _hosts "${_host}")
    endforeach()
    set(${variable}_LIST "${_hosts}" PARENT_SCOPE)
endfunction()

kilu_host_list(KILU_SERVICE_HOSTS serviceHosts 5
    "JSON array of the service's own five web hosts opened without asking: bare domain, www, API, and a second deployment's web and API hosts")
kilu_host_list(KILU_PARTNER_HOSTS partnerHosts 15
    "JSON array of the fifteen partner hosts (payments, e-signature, sign-in providers, integrations) opened without asking")
set(_trusted_literals "")
foreach(_host IN LISTS KILU_SERVICE_HOSTS_LIST KILU_PARTNER_HOSTS_LIST)
    string(APPEND _trusted_literals "\n    \"${_host}\",")
endforeach()
set(KILU_TRUSTED_HOSTS_LITERALS "${_trusted_literals}")

# The host of each billing provider's hosted invoice pages. The web app opens an invoice's
# checkout only on these hosts; the desktop shell's outside-address policy knows them too.
foreach(_pair "stripe;STRIPE" "quickbooks_online;QUICKBOOKS_ONLINE")
    list(GET _pair 0 _provider)
    list(GET _pair 1 _suffix)
    set(_variable KILU_INVOICE_CHECKOUT_HOST_${_suffix})
    string(JSON _host ERROR_VARIABLE _error GET "${_kilu_settings_json}" invoiceCheckoutHosts ${_provider})
    if(_error)
        set(_host "")
    endif()
    set(${_variable} "${_host}" CACHE STRING "Host of the ${_provider} hosted invoice pages that checkout opens")
    if(NOT ${_variable} MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
        message(FATAL_ERROR "${_variable} (invoiceCheckoutHosts.${_provider}): '${${_variable}}' is not a lower-case host name")
    endif()
endforeach()

function(kilu_c_string variable value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    set(${variable} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The key is kept the way its file is stored: with one trailing newline.
set(KILU_UPDATER_PUBLIC_KEY_STORED "${KILU_UPDATER_PUBLIC_KEY}\n")

# The platform the program is built for: diagnostics name it, and updates are made for it.
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" KILU_PLATFORM_TAG)

set(KILU_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
foreach(_name APP_ID API_BASE API_ORIGIN APP_WEB_HOST CLIENTS_WEB_HOST UPDATER_ENDPOINT UPDATER_PUBLIC_KEY_STORED ENVIRONMENT PLATFORM_TAG
        INVOICE_CHECKOUT_HOST_STRIPE INVOICE_CHECKOUT_HOST_QUICKBOOKS_ONLINE)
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
string(JSON _web_json SET "${_web_json}" invoiceCheckoutHosts
    "{\"stripe\": ${KILU_INVOICE_CHECKOUT_HOST_STRIPE_LITERAL}, \"quickbooks_online\": ${KILU_INVOICE_CHECKOUT_HOST_QUICKBOOKS_ONLINE_LITERAL}}")
file(CONFIGURE OUTPUT "${KILU_WEB_SETTINGS_FILE}" CONTENT "${_web_json}\n" @ONLY)
