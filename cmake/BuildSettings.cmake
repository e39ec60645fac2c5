# Settings fixed when the launcher is built: the terminal servers and the extra shortcuts.
# The host names default to the reserved .example domain, so an unconfigured build can never
# reach a real server.

set(VORKA_HOST_UA "ts-ua.vorka.example" CACHE STRING "Terminal server of the Ukrainian editions")
set(VORKA_HOST_RU "ts-ru.vorka.example" CACHE STRING "Terminal server of the Russian editions")
set(VORKA_HOST_RU_ONLINE "online-ru.vorka.example" CACHE STRING "Terminal server of the Russian online edition")
set(VORKA_HOST_KZ "ts-kz.vorka.example" CACHE STRING "Terminal server of the Kazakh editions")
set(VORKA_HOST_KZ_ONLINE "online-kz.vorka.example" CACHE STRING "Terminal server of the Kazakh online edition")
option(VORKA_ADD_PROJECT_SHORTCUT_KZ "Also write the MSProject Online file for the Kazakh online server" OFF)
option(VORKA_ADD_PROJECT_SHORTCUT_UA "Also write the MSProject Online file for the Ukrainian server" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/Settings.cmake)

# A refused setting is named on one line; ./vorka build checks the same before it configures.
set(vorka_problems "")
foreach(variable IN LISTS VORKA_HOST_SETTINGS)
    vorka_host_setting_problem(${variable} problem)
    if(problem)
        list(APPEND vorka_problems "${problem}")
    endif()
endforeach()
get_cmake_property(vorka_cache_variables CACHE_VARIABLES)
foreach(variable IN LISTS vorka_cache_variables)
    vorka_meant_as_setting("${variable}" meant)
    if(meant)
        vorka_unknown_setting_problem(${variable} problem)
        list(APPEND vorka_problems "${problem}")
        unset(${variable} CACHE)  # so that the next run does not take it silently
    endif()
endforeach()
if(vorka_problems)
    foreach(problem IN LISTS vorka_problems)
        message(NOTICE "vorka build: ${problem}")
    endforeach()
    message(FATAL_ERROR "build settings refused")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../launcher/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)

# Optional signing: Authenticode for the launcher, and a signature in every connection file it
# writes. The certificate is a PEM file with the signing certificate first, then its intermediate
# certificates; the key a PEM file or a PKCS#11 URI on a token. The key's password or the token's
# PIN is read from the environment variable VORKA_SIGN_KEY_PASSWORD when the build runs; it is
# never stored here. The connection files may have a signer of their own (VORKA_RDP_SIGN_*, its
# password in VORKA_RDP_SIGN_KEY_PASSWORD, or the same as the programs' when that is unset), whose
# pins outlive the renewals of the programs' certificate.
set(VORKA_SIGN_CERTIFICATE "" CACHE FILEPATH "Signing certificate and its intermediates (PEM); when set, the build signs the launcher and its connection files")
set(VORKA_SIGN_KEY "" CACHE STRING "The certificate's private key: a PEM file, or a PKCS#11 URI (pkcs11:token=...;object=...)")
set(VORKA_SIGN_PKCS11_MODULE "" CACHE FILEPATH "The token's PKCS#11 module, for a pkcs11: key")
set(VORKA_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server for the launcher's signature (optional)")
set(VORKA_RDP_SIGN_CERTIFICATE "" CACHE FILEPATH "The connection files' own signing certificate (PEM, optional): VORKA_SIGN_CERTIFICATE then signs the programs only")
set(VORKA_RDP_SIGN_KEY "" CACHE STRING "The private key of VORKA_RDP_SIGN_CERTIFICATE: a PEM file, or a PKCS#11 URI")
vorka_timestamp_url_problem("${VORKA_SIGN_TIMESTAMP_URL}" problem)
if(problem)
    vorka_refuse("${problem}")
endif()
foreach(setting IN LISTS VORKA_KEY_SETTINGS)
    vorka_key_problem(${setting} "${${setting}}" problem)
    if(problem)
        set_property(CACHE ${setting} PROPERTY VALUE "")  # the PIN is not kept
        vorka_refuse("${problem}")
    endif()
endforeach()

# Refuses a certificate setting CERTIFICATE that names no file, and its key setting KEY that is
# neither a file nor a token's URI with the token's module.
function(vorka_check_signer certificate key)
    if(NOT EXISTS "${${certificate}}")
        vorka_refuse("${certificate} \"${${certificate}}\" names no file: give the PEM file of the certificate and its intermediates")
    endif()
    if(${key} MATCHES "^pkcs11:")
        if(VORKA_SIGN_PKCS11_MODULE STREQUAL "")
            vorka_refuse("VORKA_SIGN_PKCS11_MODULE must name the token's PKCS#11 module (a .so file) for the key ${${key}}")
        elseif(NOT EXISTS "${VORKA_SIGN_PKCS11_MODULE}")
            vorka_refuse("VORKA_SIGN_PKCS11_MODULE: ${VORKA_SIGN_PKCS11_MODULE} does not exist: give the token's PKCS#11 module (a .so file) for the key ${${key}}")
        endif()
    elseif(NOT EXISTS "${${key}}")
        vorka_refuse("${key} \"${${key}}\" is neither a file nor a pkcs11: URI: give the certificate's key")
    endif()
endfunction()
if(VORKA_SIGN_CERTIFICATE)
    vorka_check_signer(VORKA_SIGN_CERTIFICATE VORKA_SIGN_KEY)
endif()
if(VORKA_RDP_SIGN_CERTIFICATE OR VORKA_RDP_SIGN_KEY)
    if(NOT VORKA_SIGN_CERTIFICATE)
        vorka_refuse("VORKA_RDP_SIGN_CERTIFICATE and VORKA_RDP_SIGN_KEY sign the connection files of a signed build only: give VORKA_SIGN_CERTIFICATE and VORKA_SIGN_KEY for the programs too")
    endif()
    vorka_check_signer(VORKA_RDP_SIGN_CERTIFICATE VORKA_RDP_SIGN_KEY)
endif()
