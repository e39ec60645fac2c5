# Helpers for running the launcher under Wine, for the tests and for ./vorka try.
add_library(vorka_record_file STATIC provider/try/record_file_win32.cpp)
add_executable(recording_standin WIN32 provider/try/recording_standin_win32.cpp)
target_link_libraries(recording_standin PRIVATE vorka_record_file)
add_executable(box_reader WIN32 provider/try/box_reader_win32.cpp)
target_link_libraries(box_reader PRIVATE vorka_record_file)
add_executable(credential_reader WIN32 provider/try/credential_reader_win32.cpp)
target_link_libraries(credential_reader PRIVATE vorka_record_file advapi32 shell32)

# The rest is the suite's: a provider's build (BUILD_TESTING off) makes none of its programs.
if(NOT BUILD_TESTING)
    return()
endif()

# Tests of the Windows build under Wine. Each runs in a throw-away copy of one template prefix.
set(VORKA_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine-template)
set(VORKA_WINE_TESTS "")

vorka_add_test(wine.prefix bash ${CMAKE_SOURCE_DIR}/tests/wine/make-template.sh ${VORKA_WINE_TEMPLATE})
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine_prefix)
# Its maker stopped while Wine sets a prefix up leaves nothing behind.
vorka_add_test(wine.prefix_maker_stopped bash ${CMAKE_SOURCE_DIR}/tests/wine/make_template_test.sh)

# Test programs over the real platform layer, started through the emulator.
add_library(vorka_child_process STATIC tests/wine/child_process_win32.cpp)
add_executable(launch_name_test tests/wine/launch_name_test_win32.cpp)
target_link_libraries(launch_name_test PRIVATE vorka_core vorka_platform_win32 vorka_child_process)
target_compile_options(launch_name_test PRIVATE ${VORKA_WINDOWS_1251})
add_test(NAME wine.launch_name.cp1251 COMMAND launch_name_test)
add_test(NAME wine.launch_name.cp932 COMMAND launch_name_test 932)
set_tests_properties(wine.launch_name.cp932 PROPERTIES ENVIRONMENT VORKA_WINE_LANG=ja_JP.UTF-8)

list(APPEND VORKA_WINE_TESTS wine.launch_name.cp1251 wine.launch_name.cp932)

# The password's wide copy, wiped before its memory goes back (the program's own allocator looks).
add_executable(credential_wipe_test tests/wine/credential_wipe_test_win32.cpp)
target_link_libraries(credential_wipe_test PRIVATE vorka_platform_win32)
add_test(NAME wine.credential_wipe COMMAND credential_wipe_test)
list(APPEND VORKA_WINE_TESTS wine.credential_wipe)

add_executable(file_holder tests/wine/file_holder_win32.cpp)
add_executable(desktop_files_test tests/wine/desktop_files_test_win32.cpp)
target_link_libraries(desktop_files_test PRIVATE vorka_platform_win32)

# The real launcher, copied under customers' names, with a recording stand-in for the client.
add_executable(plant_credential tests/wine/plant_credential_win32.cpp)
target_link_libraries(plant_credential PRIVATE advapi32 shell32)
set(VORKA_LAUNCHER_CASES
    accepted_run_per_endpoint
    names_with_spaces_and_cyrillic
    rejected_names
    servers_from_the_record
    hint_on_windows_xp
    second_run_replaces_file
    folder_in_the_way
    full_disk_keeps_earlier_file
    planted_tools_never_start
    launcher_in_deep_folder
    waits_for_the_client
    double_byte_names_reach_the_store
    earlier_credentials_replaced
    desktop_outside_the_code_page
    earlier_file_held_open
    long_connection_file_path
    stale_temporary_files_removed
    full_disk_while_held_keeps_earlier_file
    two_temporary_files_in_one_folder
    desktop_only_the_wide_calls_reach
)
foreach(case IN LISTS VORKA_LAUNCHER_CASES)
    vorka_add_test(wine.launcher.${case}
             bash ${CMAKE_SOURCE_DIR}/tests/wine/launcher_cases.sh ${case})
    set_tests_properties(wine.launcher.${case} PROPERTIES
        SKIP_RETURN_CODE 77
        ENVIRONMENT "VORKA_LAUNCHER=$<TARGET_FILE:vorka-launcher>;VORKA_STANDIN=$<TARGET_FILE:recording_standin>;VORKA_CREDENTIAL_READER=$<TARGET_FILE:credential_reader>;VORKA_PLANT_CREDENTIAL=$<TARGET_FILE:plant_credential>;VORKA_FILE_HOLDER=$<TARGET_FILE:file_holder>;VORKA_DESKTOP_FILES_TEST=$<TARGET_FILE:desktop_files_test>;VORKA_HOST_UA=${VORKA_HOST_UA};VORKA_HOST_RU=${VORKA_HOST_RU};VORKA_HOST_RU_ONLINE=${VORKA_HOST_RU_ONLINE};VORKA_HOST_KZ=${VORKA_HOST_KZ};VORKA_HOST_KZ_ONLINE=${VORKA_HOST_KZ_ONLINE}")
    list(APPEND VORKA_WINE_TESTS wine.launcher.${case})
endforeach()
set_property(TEST wine.launcher.double_byte_names_reach_the_store APPEND PROPERTY ENVIRONMENT VORKA_WINE_LANG=ja_JP.UTF-8)

# A real client on the file a launcher built for a loopback address of its own wrote.
vorka_add_test(wine.real_client bash ${CMAKE_SOURCE_DIR}/tests/wine/real_client_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(wine.real_client PROPERTIES
    ENVIRONMENT "VORKA_STANDIN=$<TARGET_FILE:recording_standin>")
list(APPEND VORKA_WINE_TESTS wine.real_client)

# Signed builds: every connection file's signature, the launcher's and vorka-trust.exe's, from a key file and a
# token; vorka-trust.exe /add on the policy values an administrator may have, and its report.
# The two signed builds are made once, by the first part, for the others, which check what they
# give, not how they are made; they go when the others have run.
set(VORKA_SIGNED_BUILDS ${CMAKE_CURRENT_BINARY_DIR}/signed-builds)
foreach(part builds profiles_file_key profiles_token checks)
    vorka_add_test(wine.signed_connection_files.${part}
             bash ${CMAKE_SOURCE_DIR}/tests/wine/signed_connection_files_test.sh ${CMAKE_SOURCE_DIR} ${part})
    set_tests_properties(wine.signed_connection_files.${part} PROPERTIES
        ENVIRONMENT "VORKA_STANDIN=$<TARGET_FILE:recording_standin>;VORKA_HOST_TOOLS=${VORKA_HOST_TOOLS};VORKA_SIGNED_BUILDS=${VORKA_SIGNED_BUILDS}")
    if(part STREQUAL builds)  # builds, and runs nothing under Wine
        set_tests_properties(wine.signed_connection_files.${part} PROPERTIES FIXTURES_SETUP signed_builds)
    else()
        set_tests_properties(wine.signed_connection_files.${part} PROPERTIES FIXTURES_REQUIRED signed_builds)
        list(APPEND VORKA_WINE_TESTS wine.signed_connection_files.${part})
    endif()
endforeach()
add_test(NAME wine.signed_connection_files.removed COMMAND ${CMAKE_COMMAND} -E rm -rf ${VORKA_SIGNED_BUILDS})
set_tests_properties(wine.signed_connection_files.removed PROPERTIES FIXTURES_CLEANUP signed_builds)

# vorka-trust.exe of this build: where its messages go, and its support report.
add_executable(start_without_handles WIN32 tests/wine/start_without_handles_win32.cpp)
foreach(case output report)
    vorka_add_test(wine.trust_tool.${case} bash ${CMAKE_SOURCE_DIR}/tests/wine/trust_tool_test.sh ${case})
    set_tests_properties(wine.trust_tool.${case} PROPERTIES
        SKIP_RETURN_CODE 77
        ENVIRONMENT "VORKA_TRUST=$<TARGET_FILE:vorka-trust>;VORKA_START_WITHOUT_HANDLES=$<TARGET_FILE:start_without_handles>;VORKA_PLANT_CREDENTIAL=$<TARGET_FILE:plant_credential>;VORKA_LAUNCHER_EXE=$<TARGET_FILE:vorka-launcher>;VORKA_STANDIN=$<TARGET_FILE:recording_standin>;VORKA_HOST_UA=${VORKA_HOST_UA}")
    list(APPEND VORKA_WINE_TESTS wine.trust_tool.${case})
endforeach()

# vorka-trust.exe of a build whose connection files a self-issued certificate signs; the
# computer's trusted roots read back with CryptoAPI.
add_executable(root_store_reader tests/wine/root_store_reader_win32.cpp)
target_link_libraries(root_store_reader PRIVATE crypt32)
vorka_add_test(wine.trust_signed bash ${CMAKE_SOURCE_DIR}/tests/wine/trust_signed_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(wine.trust_signed PROPERTIES
    ENVIRONMENT "VORKA_STANDIN=$<TARGET_FILE:recording_standin>;VORKA_ROOT_STORE_READER=$<TARGET_FILE:root_store_reader>;VORKA_HOST_TOOLS=${VORKA_HOST_TOOLS}")
list(APPEND VORKA_WINE_TESTS wine.trust_signed)

# The provider's trial run of a copy, on a virtual screen.
vorka_add_test(wine.try bash ${CMAKE_SOURCE_DIR}/tests/wine/try_test.sh $<TARGET_FILE:vorka-launcher>)
set_tests_properties(wine.try PROPERTIES ENVIRONMENT "VORKA_HOST_RU=${VORKA_HOST_RU};VORKA_HOST_TOOLS=${VORKA_HOST_TOOLS}")
list(APPEND VORKA_WINE_TESTS wine.try)

set_property(TEST ${VORKA_WINE_TESTS} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
set_property(TEST ${VORKA_WINE_TESTS} APPEND PROPERTY ENVIRONMENT VORKA_WINE_TEMPLATE=${VORKA_WINE_TEMPLATE})
# A signed build writes three lines more in every connection file.
if(VORKA_SIGN_CERTIFICATE)
    set_property(TEST ${VORKA_WINE_TESTS} APPEND PROPERTY ENVIRONMENT VORKA_SIGNED_CONNECTION_FILES=ON)
endif()
