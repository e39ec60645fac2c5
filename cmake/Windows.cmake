# The launcher for every Windows from XP on: 32-bit, static, GUI subsystem, stripped, and the
# same bytes from every build of the same sources.
set(VORKA_WINDOWS_DEFINITIONS _WIN32_WINNT=0x0501 WINVER=0x0501 WIN32_LEAN_AND_MEAN)
target_compile_definitions(vorka_core PUBLIC ${VORKA_WINDOWS_DEFINITIONS})
# An unused function is an error: a protection that is defined but never called (the DLL search
# restriction) would otherwise pass with a warning.
target_compile_options(vorka_core PUBLIC -ffunction-sections -fdata-sections
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -Werror=unused-function)
add_link_options(-static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1)
# The launcher's own code without unwind tables: it catches no exception, so one that the C++
# library throws (operator new's std::bad_alloc) ends the process in std::terminate whether or
# not the frames it passes have tables. Some 4.5 KiB of the exe; the library keeps its own.
set(VORKA_LAUNCHER_CODE_OPTIONS -fno-exceptions -fno-asynchronous-unwind-tables)
target_compile_options(vorka_core PRIVATE ${VORKA_LAUNCHER_CODE_OPTIONS})

# One signer at a time: a token (a software one too) is logged in to by one signer, not by the
# connection files' and both programs' at once.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS signing=1)
# Connection files: signed at build time when a certificate is set, by the native build's
# vorka-rdp-sign, with their own certificate when one is given (VORKA_RDP_SIGN_*), else with the
# programs' one. VORKA_RDP_SIGNER_CERTIFICATE_FILE names it for the trust helper's build.
set(VORKA_HOST_TOOLS "${CMAKE_SOURCE_DIR}/build/native" CACHE PATH "The native build's folder, whose vorka-rdp-sign signs the connection files")
if(NOT VORKA_HOST_TOOLS)
    set_property(CACHE VORKA_HOST_TOOLS PROPERTY VALUE "${CMAKE_SOURCE_DIR}/build/native")
endif()
mark_as_advanced(VORKA_HOST_TOOLS)  # the build's own: ./vorka build refuses it as a setting
set(VORKA_SIGNING_SUMMARY ${CMAKE_BINARY_DIR}/connection-file-signing.txt)
# Each signer runs as a signing step (scripts/signing_step.sh), the one program of the build that
# is given the key's password or the token's PIN, and logs in to a token through the native
# build's login guard, which keeps every login refused in build/refused-logins and tries none of
# them again, whatever ran since. (The key, a URI, holds semicolons: it is given quoted on each
# command, never through a list.)
set(VORKA_SIGNING_STEP bash ${CMAKE_SOURCE_DIR}/scripts/signing_step.sh ${VORKA_HOST_TOOLS} ${CMAKE_SOURCE_DIR}/build/refused-logins)
if(VORKA_RDP_SIGN_CERTIFICATE)
    set(VORKA_RDP_SIGNER_CERTIFICATE_FILE ${VORKA_RDP_SIGN_CERTIFICATE})
    set(VORKA_RDP_SIGNER_KEY ${VORKA_RDP_SIGN_KEY})
    set(VORKA_RDP_SIGNER_SETTINGS VORKA_RDP_SIGN)
else()
    set(VORKA_RDP_SIGNER_CERTIFICATE_FILE ${VORKA_SIGN_CERTIFICATE})
    set(VORKA_RDP_SIGNER_KEY ${VORKA_SIGN_KEY})
    set(VORKA_RDP_SIGNER_SETTINGS VORKA_SIGN)
endif()
if(VORKA_SIGN_CERTIFICATE)
    set(VORKA_RDP_SIGN ${VORKA_HOST_TOOLS}/vorka-rdp-sign)
    if(NOT EXISTS "${VORKA_RDP_SIGN}")
        vorka_refuse("VORKA_HOST_TOOLS: signing needs the native build's vorka-rdp-sign in ${VORKA_HOST_TOOLS}: build the native preset first, as ./vorka build does")
    endif()
    set(VORKA_SIGNATURES ${CMAKE_BINARY_DIR}/generated/connection_file_signatures.cpp)
    set(VORKA_SIGNING_INPUTS ${VORKA_RDP_SIGNER_CERTIFICATE_FILE} ${VORKA_RDP_SIGN} ${VORKA_HOST_TOOLS}/vorka-login-guard.so)
    if(NOT VORKA_RDP_SIGNER_KEY MATCHES "^pkcs11:")
        list(APPEND VORKA_SIGNING_INPUTS ${VORKA_RDP_SIGNER_KEY})
    endif()
    add_custom_command(OUTPUT ${VORKA_SIGNATURES} ${VORKA_SIGNING_SUMMARY}
        COMMAND ${VORKA_SIGNING_STEP} ${VORKA_RDP_SIGN} sign --certificate ${VORKA_RDP_SIGNER_CERTIFICATE_FILE} --key "${VORKA_RDP_SIGNER_KEY}"
                --pkcs11-module "${VORKA_SIGN_PKCS11_MODULE}" --settings ${VORKA_RDP_SIGNER_SETTINGS}
                --host-ua ${VORKA_HOST_UA} --host-ru ${VORKA_HOST_RU} --host-ru-online ${VORKA_HOST_RU_ONLINE}
                --host-kz ${VORKA_HOST_KZ} --host-kz-online ${VORKA_HOST_KZ_ONLINE}
                --out ${VORKA_SIGNATURES} --summary ${VORKA_SIGNING_SUMMARY}
        DEPENDS ${VORKA_SIGNING_INPUTS}
        COMMENT "Signing the connection files"
        JOB_POOL signing
        VERBATIM)
    target_sources(vorka_core PRIVATE ${VORKA_SIGNATURES})
else()
    target_sources(vorka_core PRIVATE connection_file/unsigned_connection_files.cpp)
    file(REMOVE ${VORKA_SIGNING_SUMMARY})
endif()

add_library(vorka_platform_win32 STATIC
    launcher/platform_win32.cpp
    launcher/credential_store_win32.cpp
    launcher/process_wait_win32.cpp
    connection_file/desktop_files_win32.cpp
    common/wide_text_win32.cpp
)
target_link_libraries(vorka_platform_win32 PUBLIC vorka_core shell32 advapi32)
target_compile_options(vorka_platform_win32 PRIVATE ${VORKA_LAUNCHER_CODE_OPTIONS})

# Resources: icon, manifest, version. The icon is drawn by a script at build time.
enable_language(RC)
set(VORKA_ICON ${CMAKE_BINARY_DIR}/vorka-launcher.ico)
set(VORKA_MANIFEST ${CMAKE_BINARY_DIR}/vorka-launcher.manifest)
set(VORKA_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(VORKA_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
add_custom_command(OUTPUT ${VORKA_ICON}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/launcher/resources/make_icon.py ${VORKA_ICON}
    DEPENDS ${CMAKE_SOURCE_DIR}/launcher/resources/make_icon.py
    COMMENT "Drawing the launcher's icon")
# Several programs carry the icon. Each would otherwise draw it again in a parallel build, a
# drawing newer than the programs already built from the first one, and the next build, with
# nothing to do, would link and sign them again (a login to the token, new bytes in dist/).
add_custom_target(vorka_icon DEPENDS ${VORKA_ICON})
configure_file(launcher/resources/vorka-launcher.manifest.in ${VORKA_MANIFEST} @ONLY)
# The build record: the settings, and the certificate that signs, so that any copy tells what
# it was built with.
set(VORKA_BUILD_RECORD ${CMAKE_BINARY_DIR}/build-record.txt)
set(VORKA_RECORD_SHORTCUT_KZ OFF)
set(VORKA_RECORD_SHORTCUT_UA OFF)
if(VORKA_ADD_PROJECT_SHORTCUT_KZ)
    set(VORKA_RECORD_SHORTCUT_KZ ON)
endif()
if(VORKA_ADD_PROJECT_SHORTCUT_UA)
    set(VORKA_RECORD_SHORTCUT_UA ON)
endif()
# The configuration's openssl reads certificates and judges no chain: without the system's trusted
# certificates, which openssl x509 loads at every start whether needed or not, it starts in a
# fifth of the time.
set(ENV{SSL_CERT_FILE} /dev/null)
# Sets PREFIX (the subject), PREFIX_NOT_AFTER, PREFIX_SHA1 and PREFIX_SHA256 to what the first
# certificate in FILE, given by SETTING, says; "" for no FILE.
function(vorka_certificate_fields file setting prefix)
    foreach(field "" _NOT_AFTER _SHA1 _SHA256)
        set(${prefix}${field} "" PARENT_SCOPE)
    endforeach()
    if(NOT file)
        return()
    endif()
    # Read once per file: one certificate often signs both the connection files and the programs.
    get_property(known GLOBAL PROPERTY "vorka_certificate ${file}" SET)
    if(known)
        foreach(field "" _NOT_AFTER _SHA1 _SHA256)
            get_property(value GLOBAL PROPERTY "vorka_certificate ${file}${field}")
            set(${prefix}${field} "${value}" PARENT_SCOPE)
        endforeach()
        return()
    endif()
    find_program(OPENSSL openssl REQUIRED)
    execute_process(COMMAND ${OPENSSL} x509 -in ${file} -noout -enddate
                            -subject -nameopt RFC2253,-esc_msb,sep_comma_plus_space -dateopt iso_8601
                            -fingerprint -sha1
                    OUTPUT_VARIABLE certificate RESULT_VARIABLE status ERROR_QUIET)
    execute_process(COMMAND ${OPENSSL} x509 -in ${file} -noout -fingerprint -sha256
                    OUTPUT_VARIABLE sha256 ERROR_QUIET)
    if(NOT status EQUAL 0)
        vorka_refuse("${setting} \"${file}\" holds no PEM certificate")
    endif()
    string(REGEX REPLACE ".*subject=([^\n]*).*" "\\1" subject "${certificate}")
    string(REGEX REPLACE ".*notAfter=([^\n]*).*" "\\1" not_after "${certificate}")
    string(REGEX REPLACE ".*Fingerprint=([^\n]*).*" "\\1" sha1 "${certificate}")
    string(REGEX REPLACE ".*Fingerprint=([^\n]*).*" "\\1" sha256 "${sha256}")
    string(REPLACE ":" "" sha1 "${sha1}")
    string(REPLACE ":" "" sha256 "${sha256}")
    set(${prefix} "${subject}" PARENT_SCOPE)
    set(${prefix}_NOT_AFTER "${not_after}" PARENT_SCOPE)
    set(${prefix}_SHA1 "${sha1}" PARENT_SCOPE)
    set(${prefix}_SHA256 "${sha256}" PARENT_SCOPE)
    set_property(GLOBAL PROPERTY "vorka_certificate ${file}_NOT_AFTER" "${not_after}")
    set_property(GLOBAL PROPERTY "vorka_certificate ${file}_SHA1" "${sha1}")
    set_property(GLOBAL PROPERTY "vorka_certificate ${file}_SHA256" "${sha256}")
    set_property(GLOBAL PROPERTY "vorka_certificate ${file}" "${subject}")
endfunction()
# The record's signer is the connection files' (the publisher an administrator pins, and the
# trust helper's); exe_signer the programs' Authenticode signer.
set(VORKA_RECORD_CONNECTION_FILES unsigned)
if(VORKA_SIGN_CERTIFICATE)
    set(VORKA_RECORD_CONNECTION_FILES signed)
    vorka_certificate_fields(${VORKA_RDP_SIGNER_CERTIFICATE_FILE} ${VORKA_RDP_SIGNER_SETTINGS}_CERTIFICATE VORKA_RECORD_SIGNER)
endif()
vorka_certificate_fields("${VORKA_SIGN_CERTIFICATE}" VORKA_SIGN_CERTIFICATE VORKA_RECORD_EXE_SIGNER)

# The certificates earlier builds of this clone signed connection files with: ./vorka build adds
# this build's signer (CONNECTION_FILE_SIGNER) to the clone's list once the build has succeeded,
# and the trust helper carries the others (VORKA_EARLIER_RDP_SIGNERS_FILE). One line each:
# "SHA1 SHA256 NOT_AFTER SUBJECT", NOT_AFTER as openssl prints it.
# The clone's list; the tests' own configuration names a list of its own, so that the provider's
# signers never reach a test build.
set(VORKA_CONNECTION_FILE_SIGNERS "${CMAKE_SOURCE_DIR}/connection-file-signers.txt" CACHE FILEPATH
    "The list of the connection files' signers of this clone's builds")
mark_as_advanced(VORKA_CONNECTION_FILE_SIGNERS)  # the build's own: ./vorka build refuses it as a setting
set(VORKA_CONNECTION_FILE_SIGNER ${CMAKE_BINARY_DIR}/connection-file-signer.txt)
set(VORKA_EARLIER_RDP_SIGNERS_FILE ${CMAKE_BINARY_DIR}/earlier-connection-file-signers.txt)
file(REMOVE ${VORKA_CONNECTION_FILE_SIGNER})
if(VORKA_RECORD_SIGNER_SHA1)
    execute_process(COMMAND ${OPENSSL} x509 -in ${VORKA_RDP_SIGNER_CERTIFICATE_FILE} -noout -enddate
                    OUTPUT_VARIABLE signer_end OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "notAfter=" "" signer_end "${signer_end}")
    file(WRITE ${VORKA_CONNECTION_FILE_SIGNER}
         "${VORKA_RECORD_SIGNER_SHA1} ${VORKA_RECORD_SIGNER_SHA256} ${signer_end} ${VORKA_RECORD_SIGNER}\n")
endif()
# The list is an input of this configuration: a build of the other pair that adds a signer to it
# makes the next build here configure again, and the trust helper is built with the list as it now
# stands. An empty list is none; it is made here so that there is a file to depend on before the
# first signed build of the clone.
if(NOT EXISTS ${VORKA_CONNECTION_FILE_SIGNERS})
    file(TOUCH ${VORKA_CONNECTION_FILE_SIGNERS})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORKA_CONNECTION_FILE_SIGNERS})
# Every known signer but this build's (lines are read whole: a subject may hold ";").
file(READ ${VORKA_CONNECTION_FILE_SIGNERS} vorka_earlier_signers)
set(vorka_earlier_signers "\n${vorka_earlier_signers}")
if(VORKA_RECORD_SIGNER_SHA1)
    string(REGEX REPLACE "\n${VORKA_RECORD_SIGNER_SHA1} [^\n]*" "" vorka_earlier_signers "${vorka_earlier_signers}")
endif()
string(REGEX REPLACE "^\n+" "" vorka_earlier_signers "${vorka_earlier_signers}")
# Written only when it changes, so that a build with nothing to do signs nothing again.
set(vorka_written "")
if(EXISTS ${VORKA_EARLIER_RDP_SIGNERS_FILE})
    file(READ ${VORKA_EARLIER_RDP_SIGNERS_FILE} vorka_written)
endif()
if(NOT EXISTS ${VORKA_EARLIER_RDP_SIGNERS_FILE} OR NOT vorka_written STREQUAL vorka_earlier_signers)
    file(WRITE ${VORKA_EARLIER_RDP_SIGNERS_FILE} "${vorka_earlier_signers}")
endif()
configure_file(launcher/resources/build-record.txt.in ${VORKA_BUILD_RECORD} @ONLY)
configure_file(launcher/resources/vorka-launcher.rc.in ${CMAKE_BINARY_DIR}/vorka-launcher.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/vorka-launcher.rc PROPERTIES
    OBJECT_DEPENDS "${VORKA_ICON};${VORKA_MANIFEST};${VORKA_BUILD_RECORD}")

add_executable(vorka-launcher WIN32 launcher/main_win32.cpp launcher/runtime_failures_win32.cpp
    ${CMAKE_BINARY_DIR}/vorka-launcher.rc)
target_link_libraries(vorka-launcher PRIVATE vorka_core vorka_platform_win32)
add_dependencies(vorka-launcher vorka_icon)
target_compile_options(vorka-launcher PRIVATE ${VORKA_LAUNCHER_CODE_OPTIONS})
# When a certificate is set, the program TARGET links to TARGET-unsigned.exe and a rule of its
# own signs that, with Authenticode as PROGRAM_NAME, into TARGET.exe: a new file, renamed into
# place once whole (scripts/sign.sh), never the linked one in place. So a build stopped at any
# moment between the link and the signature (kill -9, the OOM killer, power loss) leaves a signed
# program older than its image, which the next build signs again, never an unsigned one under the
# signed one's name. Sets UNSIGNED_VARIABLE to the unsigned image, kept for the reproducibility
# test: a signature made at another time gives other bytes.
function(vorka_sign_after_link target program_name unsigned_variable)
    if(NOT VORKA_SIGN_CERTIFICATE)
        set(${unsigned_variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
        return()
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}-unsigned)
    set(unsigned ${CMAKE_BINARY_DIR}/${target}-unsigned.exe)
    set(signed ${CMAKE_BINARY_DIR}/${target}.exe)
    set(${unsigned_variable} ${unsigned} PARENT_SCOPE)
    find_program(OSSLSIGNCODE osslsigncode REQUIRED)
    # What the signature is made with: a change signs again, as a new image does.
    set(signing_inputs ${CMAKE_BINARY_DIR}/generated/${target}-signing.txt)
    file(CONFIGURE OUTPUT ${signing_inputs} CONTENT
         "${VORKA_SIGN_CERTIFICATE}\n${VORKA_SIGN_KEY}\n${VORKA_SIGN_PKCS11_MODULE}\n${VORKA_SIGN_TIMESTAMP_URL}\n${program_name}\n")
    set(depends ${target} ${unsigned} ${signing_inputs} ${VORKA_SIGN_CERTIFICATE})
    if(NOT VORKA_SIGN_KEY MATCHES "^pkcs11:")
        list(APPEND depends ${VORKA_SIGN_KEY})
    endif()
    # The rule is reached through a file of its own: CMake takes a dependency named NAME.exe for
    # the target NAME.
    set(signature_made ${CMAKE_BINARY_DIR}/generated/${target}.signed)
    add_custom_command(OUTPUT ${signed} ${signature_made}
        COMMAND ${VORKA_SIGNING_STEP} bash ${CMAKE_SOURCE_DIR}/scripts/sign.sh ${unsigned} ${signed} ${VORKA_SIGN_CERTIFICATE}
                "${VORKA_SIGN_KEY}" "${VORKA_SIGN_PKCS11_MODULE}" "${VORKA_SIGN_TIMESTAMP_URL}" "${program_name}"
        COMMAND ${CMAKE_COMMAND} -E touch ${signature_made}
        DEPENDS ${depends}
        COMMENT "Signing ${target}"
        JOB_POOL signing
        VERBATIM)
    add_custom_target(${target}-signed ALL DEPENDS ${signature_made})
endfunction()
include(trust/Trust.cmake)


vorka_sign_after_link(vorka-launcher "VORKA Launcher" VORKA_UNSIGNED_LAUNCHER)

# What a customer's Windows sees of the exe, and that every build gives the same bytes.
vorka_add_test(windows.exe_inspection
         ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/inspect_exe.py
                 $<TARGET_FILE:vorka-launcher> ${CMAKE_OBJDUMP} $<$<BOOL:${VORKA_SIGN_CERTIFICATE}>:--signed-connection-files>)
vorka_add_test(windows.reproducible_build
         bash ${CMAKE_SOURCE_DIR}/tests/reproducible_build.sh ${CMAKE_SOURCE_DIR} ${VORKA_UNSIGNED_LAUNCHER} ${VORKA_UNSIGNED_TRUST}
                 -DVORKA_HOST_UA=${VORKA_HOST_UA} -DVORKA_HOST_RU=${VORKA_HOST_RU}
                 -DVORKA_HOST_RU_ONLINE=${VORKA_HOST_RU_ONLINE} -DVORKA_HOST_KZ=${VORKA_HOST_KZ}
                 -DVORKA_HOST_KZ_ONLINE=${VORKA_HOST_KZ_ONLINE}
                 -DVORKA_ADD_PROJECT_SHORTCUT_KZ=${VORKA_ADD_PROJECT_SHORTCUT_KZ}
                 -DVORKA_ADD_PROJECT_SHORTCUT_UA=${VORKA_ADD_PROJECT_SHORTCUT_UA}
                 -DVORKA_SIGN_CERTIFICATE=${VORKA_SIGN_CERTIFICATE} "-DVORKA_SIGN_KEY=${VORKA_SIGN_KEY}"
                 -DVORKA_SIGN_PKCS11_MODULE=${VORKA_SIGN_PKCS11_MODULE} -DVORKA_HOST_TOOLS=${VORKA_HOST_TOOLS}
                 -DVORKA_RDP_SIGN_CERTIFICATE=${VORKA_RDP_SIGN_CERTIFICATE} "-DVORKA_RDP_SIGN_KEY=${VORKA_RDP_SIGN_KEY}")
vorka_add_test(windows.signing
         bash ${CMAKE_SOURCE_DIR}/tests/signing_test.sh ${CMAKE_SOURCE_DIR} ${VORKA_UNSIGNED_LAUNCHER})
set_tests_properties(windows.signing PROPERTIES ENVIRONMENT VORKA_HOST_TOOLS=${VORKA_HOST_TOOLS})
# Authenticode with this machine's osslsigncode and with Debian 12's own (2.5), unpacked by the test.
vorka_add_test(signing.sign_script
         bash ${CMAKE_SOURCE_DIR}/tests/signing/sign_script_test.sh ${CMAKE_SOURCE_DIR} ${VORKA_UNSIGNED_LAUNCHER})
set_tests_properties(signing.sign_script PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT VORKA_HOST_TOOLS=${VORKA_HOST_TOOLS})
# What inspect and reissue make of a signed build's copies signed again, by a TLS certificate,
# with a nested signature or a doctored table; with both versions of osslsigncode.
vorka_add_test(signing.signature_checks
         bash ${CMAKE_SOURCE_DIR}/tests/signing/signature_checks_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(signing.signature_checks PROPERTIES SKIP_RETURN_CODE 77
    ENVIRONMENT VORKA_HOST_TOOLS=${VORKA_HOST_TOOLS})
# ./vorka build failing at each step, in a copy of the sources: the last good build stays in use.
foreach(part suite settings signing pin renewal)
    vorka_add_test(signing.failed_build.${part} bash ${CMAKE_SOURCE_DIR}/tests/signing/failed_build_test.sh ${CMAKE_SOURCE_DIR} ${part})
endforeach()
# A signer of the connection files' own beside the programs', and renewals of each.
foreach(part renewal pin signer_change)
    vorka_add_test(signing.two_signers.${part} bash ${CMAKE_SOURCE_DIR}/tests/signing/two_signers_test.sh ${CMAKE_SOURCE_DIR} ${part})
endforeach()
# A PIN a token refused, tried again by no key of that token, and no refusal for another token.
vorka_add_test(signing.refused_logins bash ${CMAKE_SOURCE_DIR}/tests/signing/refused_logins_test.sh ${CMAKE_SOURCE_DIR})

# The benchmark: the launcher beside a variant that polls for the client's end, a baseline that
# only starts the client, a limit that stores the credential and starts the client with nothing
# else, and a client stand-in that notes when it started.
add_executable(vorka-launcher-polling WIN32 launcher/main_win32.cpp launcher/runtime_failures_win32.cpp
    bench/polling_wait_win32.cpp
    ${CMAKE_BINARY_DIR}/vorka-launcher.rc)
target_link_libraries(vorka-launcher-polling PRIVATE vorka_core vorka_platform_win32)
add_dependencies(vorka-launcher-polling vorka_icon)
target_compile_options(vorka-launcher-polling PRIVATE ${VORKA_LAUNCHER_CODE_OPTIONS})
add_executable(bench_start_client WIN32 bench/start_client_win32.cpp)
add_executable(bench_register_then_start_client WIN32 bench/register_then_start_client_win32.cpp)
target_link_libraries(bench_register_then_start_client PRIVATE advapi32)
add_executable(bench_client_clock WIN32 bench/client_clock_win32.cpp)

include(tests/wine/WineTests.cmake)
