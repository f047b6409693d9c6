# tlm_add_test(NAME tst_foo SOURCES tst_foo.cpp LIBS tlm_common [LABELS ...] [ENV ...])
# Builds one QtTest executable and registers it with CTest on the offscreen
# platform (through tlm_register_test, so in a home of its own).
# A test that creates widgets carries the label "widget": the sanitizer step
# (.ci/steps/sanitize.sh) builds and runs every test without it.
# The test servers' certificates (tests/peers/certs), made once per build
# folder; every test trusts their authority through TLM_CA_FILE, as run.sh's
# client does.
set(TLM_TEST_CERTS ${CMAKE_BINARY_DIR}/tls CACHE INTERNAL "")
if(NOT EXISTS ${TLM_TEST_CERTS}/longchain-combined.pem)
    execute_process(COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/peers/certs/make-test-certs.py ${TLM_TEST_CERTS}
        RESULT_VARIABLE tlm_certs_result)
    if(NOT tlm_certs_result EQUAL 0)
        message(FATAL_ERROR "the test certificates could not be made (python3-cryptography missing?)")
    endif()
endif()

# tlm_register_test(NAME name COMMAND program [args...])
# The one way a test is added: add_test's form, with the command run by
# tests/home/test-home.sh in a home of its own, <build>/test-homes/<name>,
# made anew at each start (HOME, the XDG data, config, cache and state
# folders and TLM_DATA_DIR point into it). A program named by its
# target is run from the target's file. Each test requires the "tlm_home"
# fixture, whose cleanup (tests/home) checks that no test changed the home
# ctest was started with. Configuring fails for a test added any other way.
set(TLM_TEST_HOMES ${CMAKE_BINARY_DIR}/test-homes CACHE INTERNAL "")
function(tlm_register_test)
    cmake_parse_arguments(T "" "NAME" "COMMAND" ${ARGN})
    if(NOT T_NAME OR NOT T_COMMAND)
        message(FATAL_ERROR "tlm_register_test needs a NAME and a COMMAND")
    endif()
    list(POP_FRONT T_COMMAND program)
    if(TARGET ${program})
        set(program $<TARGET_FILE:${program}>)
    endif()
    add_test(NAME ${T_NAME}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/home/test-home.sh ${TLM_TEST_HOMES}/${T_NAME} ${program} ${T_COMMAND})
    set_property(GLOBAL APPEND PROPERTY TLM_TESTS_WITH_HOME ${T_NAME})
    get_property(scheduled DIRECTORY PROPERTY TLM_HOME_FIXTURE_SCHEDULED)
    if(NOT scheduled)
        set_property(DIRECTORY PROPERTY TLM_HOME_FIXTURE_SCHEDULED ON)
        cmake_language(DEFER CALL tlm_require_home_fixture)
    endif()
endfunction()

# At the end of a folder: its own set_tests_properties calls may have replaced
# FIXTURES_REQUIRED, so the home check is added to each test only now.
function(tlm_require_home_fixture)
    get_property(tests DIRECTORY PROPERTY TESTS)
    get_property(outer GLOBAL PROPERTY TLM_TESTS_IN_OUTER_HOME)
    foreach(test IN LISTS tests)
        if(NOT test IN_LIST outer)
            set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED tlm_home)
        endif()
    endforeach()
endfunction()

# At the end of the whole tree: every test came through tlm_register_test,
# but for the home check itself, which looks at the home ctest was started
# with.
function(tlm_check_tests_have_homes)
    get_property(homed GLOBAL PROPERTY TLM_TESTS_WITH_HOME)
    get_property(outer GLOBAL PROPERTY TLM_TESTS_IN_OUTER_HOME)
    set(folders ${CMAKE_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${below})
        get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
        foreach(test IN LISTS tests)
            if(NOT test IN_LIST homed AND NOT test IN_LIST outer)
                message(FATAL_ERROR "${folder}: the test ${test} is added with add_test; add it with "
                    "tlm_register_test (cmake/TlmTest.cmake), or it runs in the home of whoever runs the tests")
            endif()
        endforeach()
    endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tlm_check_tests_have_homes)

# WRAPPER: a script that runs the test program (given as its argument), for
# tests that need a set-up around the whole process.
function(tlm_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT;WRAPPER" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    target_compile_definitions(${T_NAME} PRIVATE TLM_TEST_CERTS="${TLM_TEST_CERTS}")
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    if(T_WRAPPER)
        tlm_register_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
    else()
        tlm_register_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TLM_SOURCE_DIR=${CMAKE_SOURCE_DIR};TLM_CA_FILE=${TLM_TEST_CERTS}/ca.pem;${T_ENV}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
