# The build settings a provider may give (-DNAME=VALUE) and their checks, shared by the
# configuration (BuildSettings.cmake) and the check that ./vorka build runs before anything is
# stored (CheckSettings.cmake).

set(VORKA_HOST_SETTINGS VORKA_HOST_UA VORKA_HOST_RU VORKA_HOST_RU_ONLINE VORKA_HOST_KZ VORKA_HOST_KZ_ONLINE)
set(VORKA_KNOWN_SETTINGS ${VORKA_HOST_SETTINGS}
    VORKA_ADD_PROJECT_SHORTCUT_KZ VORKA_ADD_PROJECT_SHORTCUT_UA
    VORKA_SIGN_CERTIFICATE VORKA_SIGN_KEY VORKA_SIGN_PKCS11_MODULE VORKA_SIGN_TIMESTAMP_URL
    VORKA_RDP_SIGN_CERTIFICATE VORKA_RDP_SIGN_KEY)
# The settings that name a key: the programs' signer's, and the connection files' own.
set(VORKA_KEY_SETTINGS VORKA_SIGN_KEY VORKA_RDP_SIGN_KEY)
# Set by the build itself and its presets (the native build's folder, for the Windows build's
# signer; the Windows build's folder, for the native build's tests of the provider's tool; the
# list of the connection files' signers, which the tests' own configuration keeps apart) and by
# tests that configure a copy of the sources; no setting of a provider's.
set(VORKA_INTERNAL_SETTINGS VORKA_HOST_TOOLS VORKA_WINDOWS_BUILD VORKA_CONNECTION_FILE_SIGNERS)
# CMake's own variables that change how the build reports, never what it builds.
set(VORKA_CMAKE_SETTINGS CMAKE_VERBOSE_MAKEFILE CMAKE_EXPORT_COMPILE_COMMANDS CMAKE_COLOR_DIAGNOSTICS)

# Sets OUT to what is wrong with the host name VALUE, or to "" when it is fine. A host name goes
# unquoted into the credential's target and into the connection file, and a resolver must read it
# as the provider means it. So a host is a DNS name whose last label is not a number (no
# top-level domain is all-numeric), or an IPv4 address as four decimal numbers from 0 to 255
# without leading zeros. Everything between is refused: resolvers read a name that ends in a
# number as an address in one of the old forms (Windows takes 0x7f.0.0.1 and 127.1 for
# 127.0.0.1, some resolvers 010.0.0.1 for 8.0.0.1).
function(vorka_host_problem value out)
    set(problem "")
    string(LENGTH "${value}" length)
    if(length EQUAL 0)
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
        list(GET labels -1 last_label)
        list(LENGTH labels parts)
        # A number as inet_addr reads one: decimal, octal (a leading 0) or hexadecimal (0x).
        if(NOT problem AND last_label MATCHES "^([0-9]+|0[xX][0-9A-Fa-f]*)$")
            if(NOT value MATCHES "^[0-9.]+$")
                set(problem "has the last label ${last_label}, a number, so resolvers read it as an IPv4 address")
            elseif(NOT parts EQUAL 4)
                set(problem "is not four numbers separated by dots")
            else()
                foreach(part IN LISTS labels)
                    if(part MATCHES "^0[0-9]")
                        set(problem "has a number with a leading zero, which some resolvers read as octal")
                    elseif(part GREATER 255)
                        set(problem "has a number above 255")
                    endif()
                endforeach()
            endif()
        endif()
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets OUT to the one-line complaint about the host setting NAME, or to "" when its value is fine.
function(vorka_host_setting_problem name out)
    vorka_host_problem("${${name}}" problem)
    if(problem)
        set(problem "${name} \"${${name}}\" ${problem}: give a DNS name whose last label is not a number, such as ts.example.net, or an IPv4 address as four numbers from 0 to 255 without leading zeros, such as 10.0.0.5")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets OUT to what is wrong with the timestamp server URL VALUE ("" when it is fine or not given):
# osslsigncode reaches it over HTTP, so it must be an http:// or https:// URL.
function(vorka_timestamp_url_problem value out)
    set(problem "")
    if(NOT value STREQUAL "" AND NOT value MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://[^/ \t]+")
        set(problem "VORKA_SIGN_TIMESTAMP_URL \"${value}\" is not an http:// or https:// URL: give the time-stamping server's URL, such as http://timestamp.example.net")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets OUT to TEXT with each percent-encoded byte ("%70") decoded.
function(vorka_percent_decoded text out)
    set(decoded "")
    while(text MATCHES "^([^%]*)%([0-9A-Fa-f][0-9A-Fa-f])(.*)$")
        set(before "${CMAKE_MATCH_1}")
        set(after "${CMAKE_MATCH_3}")
        math(EXPR code "0x${CMAKE_MATCH_2}")
        set(character "_")
        if(code GREATER 0)
            string(ASCII ${code} character)
        endif()
        string(APPEND decoded "${before}${character}")
        set(text "${after}")
    endwhile()
    set(${out} "${decoded}${text}" PARENT_SCOPE)
endfunction()

# Sets OUT to what is wrong with the key setting NAME's VALUE ("" when it is fine). A PKCS#11 URI
# (RFC 7512) can carry the token's PIN in the attributes pin-value and pin-source, which the
# pkcs11 engine would take; the URI is stored in the build's settings and cache, readable by
# others. So such an attribute is refused wherever it stands, read as the URI is read: among the
# path's attributes (separated by ";", the first one too) or the query's (after "?", separated by
# "&"), in any case, percent-encoded or not. (Decoded first, an encoded separator counts as one.)
# The complaint does not repeat the value, as it holds the PIN.
function(vorka_key_problem name value out)
    set(problem "")
    vorka_percent_decoded("${value}" decoded)
    string(TOLOWER "${decoded}" lower)
    if(lower MATCHES "^pkcs11:(.*)$" AND CMAKE_MATCH_1 MATCHES "(^|[;?&])pin-(value|source)([=;?&]|$)")
        set(problem "${name} carries the token's PIN (pin-value or pin-source), which would be stored in the build's settings: remove it from the URI and export the PIN in ${name}_PASSWORD")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets OUT to the number of single-character edits that turn A into B.
function(vorka_edit_distance a b out)
    string(LENGTH "${a}" length_a)
    string(LENGTH "${b}" length_b)
    set(previous "")
    foreach(j RANGE 0 ${length_b})
        list(APPEND previous ${j})
    endforeach()
    if(length_a GREATER 0)
        math(EXPR last_a "${length_a} - 1")
        foreach(i RANGE 0 ${last_a})
            string(SUBSTRING "${a}" ${i} 1 char_a)
            math(EXPR first "${i} + 1")
            set(current ${first})
            if(length_b GREATER 0)
                math(EXPR last_b "${length_b} - 1")
                foreach(j RANGE 0 ${last_b})
                    string(SUBSTRING "${b}" ${j} 1 char_b)
                    math(EXPR next "${j} + 1")
                    list(GET previous ${j} diagonal)
                    list(GET previous ${next} above)
                    list(GET current ${j} left)
                    if(char_a STREQUAL char_b)
                        set(best ${diagonal})
                    else()
                        math(EXPR best "${diagonal} + 1")
                    endif()
                    math(EXPR via_above "${above} + 1")
                    math(EXPR via_left "${left} + 1")
                    if(via_above LESS best)
                        set(best ${via_above})
                    endif()
                    if(via_left LESS best)
                        set(best ${via_left})
                    endif()
                    list(APPEND current ${best})
                endforeach()
            endif()
            set(previous ${current})
        endforeach()
    endif()
    list(GET previous ${length_b} distance)
    set(${out} ${distance} PARENT_SCOPE)
endfunction()

# Sets OUT to the one-line complaint about the unknown setting NAME, with the nearest known one
# (compared in upper case: -Dvorka_host_ua is taken for VORKA_HOST_UA by nobody but its writer).
function(vorka_unknown_setting_problem name out)
    set(nearest "")
    set(nearest_distance 1000)
    string(TOUPPER "${name}" upper)
    foreach(known IN LISTS VORKA_KNOWN_SETTINGS)
        vorka_edit_distance("${upper}" "${known}" distance)
        if(distance LESS nearest_distance)
            set(nearest ${known})
            set(nearest_distance ${distance})
        endif()
    endforeach()
    list(JOIN VORKA_KNOWN_SETTINGS ", " known)
    set(${out} "${name} is not a setting of this build (did you mean ${nearest}?). The settings are ${known}." PARENT_SCOPE)
endfunction()

# True in OUT when NAME looks meant for this build: VORKA_ in any case, or a known setting's
# name with a letter or two amiss (VROKA_HOST_UA, VORK_HOST_UA).
function(vorka_meant_as_setting name out)
    string(TOUPPER "${name}" upper)
    set(meant FALSE)
    if(upper MATCHES "^V[A-Z]*_" AND NOT name IN_LIST VORKA_KNOWN_SETTINGS AND NOT name IN_LIST VORKA_INTERNAL_SETTINGS)
        set(meant TRUE)
    endif()
    set(${out} ${meant} PARENT_SCOPE)
endfunction()

# Stops the configuration with the one-line message TEXT (./vorka build shows just that line).
function(vorka_refuse text)
    message(NOTICE "vorka build: ${text}")
    message(FATAL_ERROR "build settings refused")
endfunction()
