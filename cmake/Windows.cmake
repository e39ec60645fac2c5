# The launcher for every Windows from XP on: 32-bit, static, GUI subsystem, stripped, and the
# same bytes from every build of the same sources.
set(VORKA_WINDOWS_DEFINITIONS _WIN32_WINNT=0x0501 WINVER=0x0501 WIN32_LEAN_AND_MEAN)
target_compile_definitions(vorka_core PUBLIC ${VORKA_WINDOWS_DEFINITIONS})
target_compile_options(vorka_core PUBLIC -ffunction-sections -fdata-sections
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
add_link_options(-static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1)

add_library(vorka_platform_win32 STATIC
    launcher/platform_win32.cpp
    connection_file/desktop_files_win32.cpp
)
target_link_libraries(vorka_platform_win32 PUBLIC vorka_core shell32)

add_executable(vorka-launcher WIN32 launcher/main_win32.cpp)
target_link_libraries(vorka-launcher PRIVATE vorka_core vorka_platform_win32)

include(tests/wine/WineTests.cmake)
