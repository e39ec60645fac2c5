# The native build writes connection files unsigned; the Windows build signs them.
target_sources(vorka_core PRIVATE connection_file/unsigned_connection_files.cpp)

# What the provider's tools and the signer read from a built launcher without running it.
add_library(vorka_built_launcher STATIC built_launcher/launcher_file.cpp)
target_link_libraries(vorka_built_launcher PUBLIC vorka_core)
# The Linux tools' messages.
add_library(vorka_standard_error STATIC common/standard_error.cpp)
target_include_directories(vorka_standard_error PUBLIC ${CMAKE_SOURCE_DIR})

# Signing and checking connection files, with OpenSSL: the Windows build runs vorka-rdp-sign.
# A key on a token is reached through OpenSSL's PKCS#11 engine; what can be known without
# logging in (the module, the token, its PIN state) is asked of the module itself.
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(P11KIT REQUIRED p11-kit-1)
add_library(vorka_signing STATIC signing/authenticode.cpp signing/connection_file_signing.cpp signing/refused_logins.cpp)
target_include_directories(vorka_signing PRIVATE ${P11KIT_INCLUDE_DIRS})
target_link_libraries(vorka_signing PUBLIC vorka_core vorka_built_launcher OpenSSL::Crypto ${CMAKE_DL_LIBS})
# The module in front of the token's own through which both signers log in: it tries no PIN the
# token refused before, and notes each one it refuses (signing/login_guard.cpp).
add_library(vorka-login-guard MODULE signing/login_guard.cpp signing/refused_logins.cpp)
set_target_properties(vorka-login-guard PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_include_directories(vorka-login-guard PRIVATE ${P11KIT_INCLUDE_DIRS})
target_link_libraries(vorka-login-guard PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS})

# The provider's tool: lists the profiles, issues customers' copies and inspects them.
add_library(vorka_provider_core STATIC provider/build_record.cpp provider/copy_name.cpp provider/csv.cpp
    provider/launch_name_text.cpp provider/terminal_output.cpp provider/text_encoding.cpp)
target_link_libraries(vorka_provider_core PUBLIC vorka_core vorka_signing vorka_standard_error)
add_executable(vorka-rdp-sign signing/vorka_rdp_sign.cpp)
target_link_libraries(vorka-rdp-sign PRIVATE vorka_signing vorka_built_launcher vorka_standard_error)
add_dependencies(vorka-rdp-sign vorka-login-guard)  # beside it, where it loads it from
# One file per command; the entry point only dispatches.
add_executable(vorka-provider provider/vorka_provider.cpp
    provider/copy_description.cpp provider/copy_files.cpp provider/copy_list.cpp
    provider/commands/certificate_end.cpp provider/commands/signed_by.cpp provider/commands/connection_files_signed_by.cpp
    provider/commands/expected_file.cpp provider/commands/inspect.cpp
    provider/commands/issue.cpp provider/commands/masked_path.cpp provider/commands/page.cpp provider/commands/password_forms.cpp
    provider/commands/profiles.cpp provider/commands/reissue.cpp provider/commands/remember_signer.cpp
    provider/commands/renewal.cpp)
target_link_libraries(vorka-provider PRIVATE vorka_provider_core vorka_signing vorka_built_launcher vorka_standard_error)

# The trust tool's portable decisions, tested here over a recording fake of its Windows layer.
add_library(vorka_trust_core STATIC trust/add_publisher.cpp trust/policy_registry.cpp trust/support_report.cpp
    trust/thumbprint_list.cpp trust/wide_text.cpp)
target_link_libraries(vorka_trust_core PUBLIC vorka_core)

# The portable core's unit tests, over a recording fake of the platform; FreeRDP's parser reads
# the connection file as a real client does. Built for the tests' presets alone: a provider's build
# has no use for them.
if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    pkg_check_modules(FREERDP_CLIENT REQUIRED IMPORTED_TARGET freerdp-client2 freerdp2 winpr2)

    add_executable(vorka_unit_tests
        tests/fake_platform.cpp
        tests/authenticode_test.cpp
        tests/build_record_test.cpp
        tests/copy_name_test.cpp
        tests/copy_name_cases_test.cpp
        tests/csv_test.cpp
        tests/connection_file_test.cpp
        tests/connection_file_signing_test.cpp
        tests/freerdp_client_test.cpp
        tests/hidden_characters_test.cpp
        tests/launch_name_test.cpp
        tests/launch_name_text_test.cpp
        tests/launch_sequence_test.cpp
        tests/product_profiles_test.cpp
        tests/refused_logins_test.cpp
        tests/fake_trust_system.cpp
        tests/trust_test.cpp
    )
    target_link_libraries(vorka_unit_tests PRIVATE vorka_trust_core vorka_provider_core vorka_signing vorka_standard_error
        PkgConfig::FREERDP_CLIENT GTest::gtest_main)
    # The tests' own sources, unoptimised: the code they test is the libraries', compiled as the
    # preset says, and GoogleTest's templates cost a third of the time to compile at -O0.
    target_compile_options(vorka_unit_tests PRIVATE -O0)
    # The tree's folder, for the tests that read its files, at run time: compiled in, it would
    # differ in every copy of the tree, and make those files be compiled anew in each.
    gtest_discover_tests(vorka_unit_tests PROPERTIES ENVIRONMENT "VORKA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
# ./vorka bench's figure for the trust tool's read-back of a long policy, over the same fake.
add_executable(vorka-trust-list-bench bench/trust_list_bench.cpp tests/fake_trust_system.cpp)
target_include_directories(vorka-trust-list-bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vorka-trust-list-bench PRIVATE vorka_trust_core)

# The provider's tool on a real launcher, when the Windows build of the same preset pair has made one.
set(VORKA_WINDOWS_BUILD "${CMAKE_SOURCE_DIR}/build/windows" CACHE PATH "The Windows build's folder, whose launcher the provider's tests read")
mark_as_advanced(VORKA_WINDOWS_BUILD)  # the build's own: ./vorka build refuses it as a setting
vorka_add_test(provider.issue bash ${CMAKE_SOURCE_DIR}/tests/provider_issue_test.sh $<TARGET_FILE:vorka-provider>
                                     ${VORKA_WINDOWS_BUILD}/vorka-launcher.exe)
vorka_add_test(provider.reissue bash ${CMAKE_SOURCE_DIR}/tests/provider_reissue_test.sh $<TARGET_FILE:vorka-provider>
                                       ${VORKA_WINDOWS_BUILD}/vorka-launcher.exe)
vorka_add_test(signing.refused_certificates
         bash ${CMAKE_SOURCE_DIR}/tests/signing/refused_certificates_test.sh $<TARGET_FILE:vorka-rdp-sign>)
vorka_add_test(provider.settings bash ${CMAKE_SOURCE_DIR}/tests/provider_settings_test.sh ${CMAKE_SOURCE_DIR})
# The build in force over a stand-in for cmake: builds that fail or are stopped at any moment.
# The supervisor every script test runs under: what a test starts ends with it.
vorka_add_test(provider.supervise bash ${CMAKE_SOURCE_DIR}/tests/supervise_test.sh)
# The copy of the sources the tests that build elsewhere make: no untracked file of the provider's.
vorka_add_test(provider.copy_sources bash ${CMAKE_SOURCE_DIR}/tests/copy_sources_test.sh)
foreach(part failures signing_checks random_signals signals readers)
    vorka_add_test(provider.build_state.${part} bash ${CMAKE_SOURCE_DIR}/tests/build_state_test.sh ${CMAKE_SOURCE_DIR} ${part})
endforeach()
# The keys' passwords in the environment of the build's signers alone, over stand-ins.
vorka_add_test(provider.signing_passwords bash ${CMAKE_SOURCE_DIR}/tests/signing_passwords_test.sh ${CMAKE_SOURCE_DIR})
vorka_add_test(provider.host_names ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                                          -P ${CMAKE_SOURCE_DIR}/tests/host_names_test.cmake)
# The download page in Debian's Chromium behind Debian's nginx with the README's server block,
# serving what the provider's tool writes from the Windows build's launcher (its polling variant
# stands for a renewed build).
foreach(scenario names failures renewal privacy headers)
    vorka_add_test(page.${scenario} node ${CMAKE_SOURCE_DIR}/tests/page/page_test.js ${scenario} ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:vorka-provider> ${VORKA_WINDOWS_BUILD}/vorka-launcher.exe
                   ${VORKA_WINDOWS_BUILD}/vorka-launcher-polling.exe ${VORKA_WINDOWS_BUILD}/vorka-trust.exe)
endforeach()
