# cmake -DBINARY=<executable> -P NeedsNoWidgets.cmake
# Fails when the executable's dynamic section needs the widget library.
if(NOT BINARY OR NOT EXISTS "${BINARY}")
    message(FATAL_ERROR "no executable to check: '${BINARY}'")
endif()
execute_process(COMMAND readelf --dynamic "${BINARY}"
    OUTPUT_VARIABLE dynamic ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${BINARY}: ${errors}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
# A section read wrongly must not pass for a clean one: the core library is
# always needed.
if(NOT needed MATCHES "libQt6Core\\.so")
    message(FATAL_ERROR "no needed libraries read from ${BINARY}:\n${dynamic}")
endif()
foreach(entry IN LISTS needed)
    if(entry MATCHES "libQt6Widgets\\.so")
        message(FATAL_ERROR "${BINARY} needs the widget library: ${entry}")
    endif()
endforeach()
