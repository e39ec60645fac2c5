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

# A host name goes unquoted into the cmdkey command line and into the connection file, so only
# a DNS name or a dotted IPv4 address is accepted.
function(vorka_require_host variable)
    set(value "${${variable}}")
    set(problem "")
    string(LENGTH "${value}" length)
    if(value MATCHES "^[0-9.]+$")
        if(NOT value MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
            set(problem "is neither a host name nor a dotted IPv4 address")
        else()
            foreach(octet IN ITEMS ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
                # A leading zero reads as octal in some resolvers.
                if(octet GREATER 255 OR octet MATCHES "^0[0-9]")
                    set(problem "is not a valid IPv4 address")
                endif()
            endforeach()
        endif()
    elseif(length EQUAL 0)
        set(problem "is empty")
    elseif(length GREATER 253)
        set(problem "is longer than 253 characters")
    elseif(NOT value MATCHES "^[A-Za-z0-9.-]+$")
        set(problem "may hold only letters, digits, hyphens and dots")
    else()
        string(REPLACE "." ";" labels "${value}.")
        list(POP_BACK labels)  # the empty text after the added dot
        foreach(label IN LISTS labels)
            string(LENGTH "${label}" label_length)
            if(label_length EQUAL 0 OR label_length GREATER 63)
                set(problem "has a label that is empty or longer than 63 characters")
            elseif(label MATCHES "^-|-$")
                set(problem "has a label that starts or ends with a hyphen")
            endif()
        endforeach()
    endif()
    if(problem)
        message(FATAL_ERROR "${variable} \"${value}\" ${problem}; give a DNS name or an IPv4 address.")
    endif()
endfunction()

foreach(variable VORKA_HOST_UA VORKA_HOST_RU VORKA_HOST_RU_ONLINE VORKA_HOST_KZ VORKA_HOST_KZ_ONLINE)
    vorka_require_host(${variable})
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../launcher/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)

# Optional signing: Authenticode for the launcher, and a signature in every connection file it
# writes. The certificate is a PEM file with the signing certificate first, then its intermediate
# certificates; the key a PEM file or a PKCS#11 URI on a token. The key's password or the token's
# PIN is read from the environment variable VORKA_SIGN_KEY_PASSWORD when the build runs; it is
# never stored here.
set(VORKA_SIGN_CERTIFICATE "" CACHE FILEPATH "Signing certificate and its intermediates (PEM); when set, the build signs the launcher and its connection files")
set(VORKA_SIGN_KEY "" CACHE STRING "The certificate's private key: a PEM file, or a PKCS#11 URI (pkcs11:token=...;object=...)")
set(VORKA_SIGN_PKCS11_MODULE "" CACHE FILEPATH "The token's PKCS#11 module, for a pkcs11: key")
set(VORKA_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server for the launcher's signature (optional)")
if(VORKA_SIGN_CERTIFICATE)
    if(NOT EXISTS "${VORKA_SIGN_CERTIFICATE}")
        message(FATAL_ERROR "VORKA_SIGN_CERTIFICATE \"${VORKA_SIGN_CERTIFICATE}\" names no file.")
    endif()
    if(VORKA_SIGN_KEY MATCHES "^pkcs11:")
        if(NOT EXISTS "${VORKA_SIGN_PKCS11_MODULE}")
            message(FATAL_ERROR "VORKA_SIGN_PKCS11_MODULE must name the token's PKCS#11 module for the key ${VORKA_SIGN_KEY}.")
        endif()
    elseif(NOT EXISTS "${VORKA_SIGN_KEY}")
        message(FATAL_ERROR "VORKA_SIGN_KEY must name the certificate's key: a PEM file or a pkcs11: URI.")
    endif()
endif()
