# The portable core's unit tests, over a recording fake of the platform.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(vorka_unit_tests
    tests/fake_platform.cpp
    tests/command_line_test.cpp
    tests/connection_file_test.cpp
    tests/launch_name_test.cpp
    tests/launch_sequence_test.cpp
    tests/product_profiles_test.cpp
)
target_link_libraries(vorka_unit_tests PRIVATE vorka_core GTest::gtest_main)
gtest_discover_tests(vorka_unit_tests)
