# vorka-trust.exe, the customer's helper beside the launcher: pins the publisher of this build's
# connection files (/add) and writes the support desk's report. Built, signed and checked like
# the launcher; included by cmake/Windows.cmake once the build record's signer fields are known.

# The subject as "\xNN" escapes of its UTF-8 bytes: a C string literal, whatever it holds.
string(HEX "${VORKA_RECORD_SIGNER}" vorka_signer_hex)
string(REGEX REPLACE "(..)" "\\\\x\\1" VORKA_TRUST_PUBLISHER_BYTES "${vorka_signer_hex}")
configure_file(${CMAKE_SOURCE_DIR}/trust/trust_publisher.h.in ${CMAKE_BINARY_DIR}/generated/trust_publisher.h @ONLY)

configure_file(${CMAKE_SOURCE_DIR}/trust/vorka-trust.rc.in ${CMAKE_BINARY_DIR}/vorka-trust.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/vorka-trust.rc PROPERTIES
    OBJECT_DEPENDS "${VORKA_ICON};${VORKA_MANIFEST}")

add_library(vorka_trust_core STATIC
    trust/add_publisher.cpp
    trust/policy_registry.cpp
    trust/support_report.cpp
    trust/thumbprint_list.cpp
    trust/wide_text.cpp
)
target_link_libraries(vorka_trust_core PUBLIC vorka_core)

add_executable(vorka-trust WIN32
    trust/main_win32.cpp
    trust/message_output_win32.cpp
    trust/policy_registry_win32.cpp
    trust/system_facts_win32.cpp
    trust/this_build.cpp
    ${CMAKE_BINARY_DIR}/vorka-trust.rc)
target_link_libraries(vorka-trust PRIVATE vorka_trust_core vorka_platform_win32 vorka_core shell32 advapi32 version crypt32)
add_dependencies(vorka-trust vorka_icon)

vorka_sign_after_link(vorka-trust "VORKA Trust Helper" VORKA_UNSIGNED_TRUST)

# What a customer's Windows sees of it: XP's interface, Windows' DLLs only, GUI subsystem (no
# console window when double-clicked), manifest, version and icon. It goes to administrators,
# not to every customer by mail: the launcher's size limit does not bind it.
add_test(NAME windows.trust_exe_inspection
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/inspect_exe.py
                 $<TARGET_FILE:vorka-trust> ${CMAKE_OBJDUMP} --largest=327680
                 $<$<BOOL:${VORKA_SIGN_CERTIFICATE}>:--signed-connection-files>)
