# vorka-trust.exe, the customer's helper beside the launcher: makes the publisher of this build's
# connection files trusted (/add), takes that back (/remove) and writes the support desk's report.
# Built, signed and checked like the launcher; included by cmake/Windows.cmake.

# The certificate that signs the connection files: the first one of the file
# VORKA_RDP_SIGNER_CERTIFICATE_FILE names (set by cmake/Windows.cmake; empty in an unsigned build).
# The helper carries it whole (DER), so that /add can make it a trust anchor where this PC's chain
# engine does not trust it, and knows it by its thumbprints, which CMake takes of those very bytes.
foreach(field NAME SHA1 SHA256 CERTIFICATE_BYTES)
    set(VORKA_TRUST_${field} "")
endforeach()
if(VORKA_RDP_SIGNER_CERTIFICATE_FILE)
    find_program(OPENSSL openssl REQUIRED)
    set(vorka_signer_der ${CMAKE_BINARY_DIR}/generated/rdp-signer.der)
    execute_process(COMMAND ${OPENSSL} x509 -in ${VORKA_RDP_SIGNER_CERTIFICATE_FILE} -outform DER -out ${vorka_signer_der}
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        vorka_refuse("VORKA_RDP_SIGNER_CERTIFICATE_FILE \"${VORKA_RDP_SIGNER_CERTIFICATE_FILE}\" holds no PEM certificate")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORKA_RDP_SIGNER_CERTIFICATE_FILE})
    file(SHA1 ${vorka_signer_der} VORKA_TRUST_SHA1)
    file(SHA256 ${vorka_signer_der} VORKA_TRUST_SHA256)
    string(TOUPPER "${VORKA_TRUST_SHA1}" VORKA_TRUST_SHA1)
    string(TOUPPER "${VORKA_TRUST_SHA256}" VORKA_TRUST_SHA256)
    # Named as the build record names a signer; a certificate whose name stands only in its
    # subjectAltName (an empty subject) by that: "DNS:vorka.example", as openssl prints it.
    execute_process(COMMAND ${OPENSSL} x509 -in ${VORKA_RDP_SIGNER_CERTIFICATE_FILE} -noout
                            -subject -nameopt RFC2253,-esc_msb,sep_comma_plus_space
                    OUTPUT_VARIABLE vorka_signer_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^subject=" "" vorka_signer_name "${vorka_signer_name}")
    string(STRIP "${vorka_signer_name}" vorka_signer_name)
    if(vorka_signer_name STREQUAL "")
        execute_process(COMMAND ${OPENSSL} x509 -in ${VORKA_RDP_SIGNER_CERTIFICATE_FILE} -noout -ext subjectAltName
                        OUTPUT_VARIABLE vorka_signer_name ERROR_QUIET)
        string(REGEX REPLACE "^[^\n]*\n([^\n]*).*" "\\1" vorka_signer_name "${vorka_signer_name}")
        string(STRIP "${vorka_signer_name}" vorka_signer_name)
    endif()
    # As "\xNN" escapes of their bytes: C string literals, whatever they hold.
    string(HEX "${vorka_signer_name}" vorka_signer_hex)
    string(REGEX REPLACE "(..)" "\\\\x\\1" VORKA_TRUST_NAME "${vorka_signer_hex}")
    file(READ ${vorka_signer_der} vorka_signer_hex HEX)
    string(REGEX REPLACE "(..)" "\\\\x\\1" VORKA_TRUST_CERTIFICATE_BYTES "${vorka_signer_hex}")
endif()

# The certificates earlier builds of this clone signed connection files with, this build's own left
# out by cmake/Windows.cmake: the file VORKA_EARLIER_RDP_SIGNERS_FILE names (empty: none), a line each,
# "SHA1 SHA256 NOT_AFTER SUBJECT", the end date as openssl prints notAfter ("Dec 18 10:00:00 2027
# GMT"). The report names the one a policy still pins where this build's is not.
set(VORKA_TRUST_EARLIER_SIGNERS "")
if(VORKA_EARLIER_RDP_SIGNERS_FILE AND EXISTS "${VORKA_EARLIER_RDP_SIGNERS_FILE}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORKA_EARLIER_RDP_SIGNERS_FILE})
    file(STRINGS ${VORKA_EARLIER_RDP_SIGNERS_FILE} vorka_earlier_lines ENCODING UTF-8)
    foreach(line IN LISTS vorka_earlier_lines)
        if(line MATCHES "^[ \t\r]*$")
            continue()
        endif()
        if(NOT line MATCHES "^([0-9A-F]+) ([0-9A-F]+) ([A-Z][a-z][a-z] +[0-9]+ [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+ GMT) (.*[^\r])\r?$")
            vorka_refuse("VORKA_EARLIER_RDP_SIGNERS_FILE \"${VORKA_EARLIER_RDP_SIGNERS_FILE}\": a line is not \"SHA1 SHA256 NOT_AFTER SUBJECT\": ${line}")
        endif()
        set(vorka_sha1 "${CMAKE_MATCH_1}")
        set(vorka_sha256 "${CMAKE_MATCH_2}")
        set(vorka_not_after "${CMAKE_MATCH_3}")
        set(vorka_subject "${CMAKE_MATCH_4}")
        string(LENGTH "${vorka_sha1}" vorka_sha1_length)
        string(LENGTH "${vorka_sha256}" vorka_sha256_length)
        if(NOT vorka_sha1_length EQUAL 40 OR NOT vorka_sha256_length EQUAL 64)
            vorka_refuse("VORKA_EARLIER_RDP_SIGNERS_FILE \"${VORKA_EARLIER_RDP_SIGNERS_FILE}\": thumbprints of 40 and 64 hex digits, not: ${line}")
        endif()
        string(HEX "${vorka_subject}" vorka_subject_hex)
        string(REGEX REPLACE "(..)" "\\\\x\\1" vorka_subject_bytes "${vorka_subject_hex}")
        string(APPEND VORKA_TRUST_EARLIER_SIGNERS "    {\"${vorka_sha1}\", \"${vorka_sha256}\", \"${vorka_not_after}\", \"${vorka_subject_bytes}\"}, \\\n")
    endforeach()
endif()
configure_file(${CMAKE_SOURCE_DIR}/trust/trust_publisher.h.in ${CMAKE_BINARY_DIR}/generated/trust_publisher.h @ONLY)

# The helper carries its build's record as the launcher does, with a line that names it the
# helper: ./vorka inspect tells it by that, and by its signature, not by its file name.
set(VORKA_TRUST_BUILD_RECORD ${CMAKE_BINARY_DIR}/trust-build-record.txt)
set(VORKA_RECORD_PROGRAM_LINE "program=vorka-trust\n")
configure_file(${CMAKE_SOURCE_DIR}/launcher/resources/build-record.txt.in ${VORKA_TRUST_BUILD_RECORD} @ONLY)
unset(VORKA_RECORD_PROGRAM_LINE)
configure_file(${CMAKE_SOURCE_DIR}/trust/vorka-trust.rc.in ${CMAKE_BINARY_DIR}/vorka-trust.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/vorka-trust.rc PROPERTIES
    OBJECT_DEPENDS "${VORKA_ICON};${VORKA_MANIFEST};${VORKA_TRUST_BUILD_RECORD}")

add_library(vorka_trust_core STATIC
    trust/add_publisher.cpp
    trust/policy_registry.cpp
    trust/support_report.cpp
    trust/thumbprint_list.cpp
    trust/wide_text.cpp
)
target_link_libraries(vorka_trust_core PUBLIC vorka_core)

add_executable(vorka-trust WIN32
    trust/certificate_trust_win32.cpp
    trust/main_win32.cpp
    trust/message_output_win32.cpp
    trust/policy_registry_win32.cpp
    trust/system_facts_win32.cpp
    trust/this_build.cpp
    trust/writer_lock_win32.cpp
    ${CMAKE_BINARY_DIR}/vorka-trust.rc)
target_link_libraries(vorka-trust PRIVATE vorka_trust_core vorka_platform_win32 vorka_core shell32 advapi32 version crypt32)
add_dependencies(vorka-trust vorka_icon)

vorka_sign_after_link(vorka-trust "VORKA Trust Helper" VORKA_UNSIGNED_TRUST)

# What a customer's Windows sees of it: XP's interface, Windows' DLLs only, GUI subsystem (no
# console window when double-clicked), manifest, version and icon. It goes to administrators,
# not to every customer by mail: the launcher's size limit does not bind it.
vorka_add_test(windows.trust_exe_inspection
         ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/inspect_exe.py
                 $<TARGET_FILE:vorka-trust> ${CMAKE_OBJDUMP} --largest=327680
                 $<$<BOOL:${VORKA_SIGN_CERTIFICATE}>:--signed-connection-files>)
