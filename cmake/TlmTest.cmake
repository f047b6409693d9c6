# tlm_add_test(NAME tst_foo SOURCES tst_foo.cpp LIBS tlm_common [LABELS ...] [ENV ...])
# Builds one QtTest executable and registers it with CTest on the offscreen
# platform, with a private data folder so no test touches the user's files.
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

function(tlm_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    target_compile_definitions(${T_NAME} PRIVATE TLM_TEST_CERTS="${TLM_TEST_CERTS}")
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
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
