# Which server names a build takes, through the check ./vorka build runs before it stores a
# setting: a DNS name whose last label is not a number, or an IPv4 address in the one dotted
# form every resolver reads alike. Everything between is refused with the line that says why.
#   cmake -DSOURCE_DIR=DIR -P tests/host_names_test.cmake
cmake_minimum_required(VERSION 3.25)

set(accepted
    ts-ua.example.net TS-UA.Example.NET a1.b2 localhost xn--80akhbyknj4f.example
    example.x1 example.1x  # a top-level domain may hold digits, as long as it is not all digits
    example.0xg            # not a hexadecimal number: a resolver looks it up as a name
    10.0.0.5 0.0.0.0 255.255.255.255 192.168.100.200
)
string(REPEAT "a" 63 longest_label)
list(APPEND accepted ${longest_label}.example)

# VALUE, then the reason the line gives for it.
set(leading_zero "has a number with a leading zero, which some resolvers read as octal")
set(not_four "is not four numbers separated by dots")
set(refused
    010.0.0.1 ${leading_zero}
    0177.0.0.1 ${leading_zero}
    10.0.0.05 ${leading_zero}
    256.1.1.1 "has a number above 255"
    10.0.0.99999999999999999999 "has a number above 255"
    1.2.3 ${not_four}
    127.1 ${not_four}
    1.2.3.4.5 ${not_four}
    4294967295 ${not_four}
    # Windows' resolver reads each of these as an address.
    0x7f.0.0.1 "has the last label 1, a number, so resolvers read it as an IPv4 address"
    0x7f000001 "has the last label 0x7f000001, a number, so resolvers read it as an IPv4 address"
    10.0.0.0X5 "has the last label 0X5, a number, so resolvers read it as an IPv4 address"
    ts.example.123 "has the last label 123, a number, so resolvers read it as an IPv4 address"
    ts.example.0x "has the last label 0x, a number, so resolvers read it as an IPv4 address"
    ts.example.net. "has a label that is empty or longer than 63 characters"
    ${longest_label}a.example "has a label that is empty or longer than 63 characters"
    -ts.example.net "has a label that starts or ends with a hyphen"
    ts-.example.net "has a label that starts or ends with a hyphen"
    bad_host "may hold only letters, digits, hyphens and dots"
    "ts example.net" "may hold only letters, digits, hyphens and dots"
)

set(failures 0)
macro(fail text)
    message(NOTICE "FAIL: ${text}")
    math(EXPR failures "${failures} + 1")
endmacro()

# Runs the check on VALUE as the Ukrainian server; sets status and output.
macro(check value)
    execute_process(COMMAND ${CMAKE_COMMAND} "-DVORKA_HOST_UA=${value}" -P ${SOURCE_DIR}/cmake/CheckSettings.cmake
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE output)
endmacro()

foreach(value IN LISTS accepted)
    check("${value}")
    if(NOT status EQUAL 0)
        fail("${value} is refused: ${output}")
    endif()
endforeach()

list(LENGTH refused length)
math(EXPR last "${length} - 1")
foreach(index RANGE 0 ${last} 2)
    math(EXPR reason_index "${index} + 1")
    list(GET refused ${index} value)
    list(GET refused ${reason_index} reason)
    check("${value}")
    set(expected "vorka build: VORKA_HOST_UA \"${value}\" ${reason}: give a DNS name whose last label is not a number, such as ts.example.net, or an IPv4 address as four numbers from 0 to 255 without leading zeros, such as 10.0.0.5")
    string(REGEX MATCH "vorka build: [^\n]*" line "${output}")
    if(status EQUAL 0)
        fail("${value} is accepted")
    elseif(NOT line STREQUAL expected)
        fail("${value}: the message\n  expected: ${expected}\n  actual:   ${line}")
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} host names judged wrong")
endif()
message(STATUS "ok: every host name taken or refused as it should be")
