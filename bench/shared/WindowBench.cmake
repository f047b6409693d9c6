# A window benchmark: the window fed directly and through the stream from a
# scripted server (tests/fakes), run in build/bin beside the default skin.
function(tlm_add_window_bench name)
    if(NOT TARGET tlm_fakes)
        return()
    endif()
    set(shared ${CMAKE_SOURCE_DIR}/bench/shared)
    add_executable(${name} main.cpp ${shared}/TurnFeed.h ${shared}/ChatBench.h ${shared}/StreamFeed.h)
    target_include_directories(${name} PRIVATE ${shared} ${CMAKE_SOURCE_DIR}/bench/login)
    target_link_libraries(${name} PRIVATE tlm_shell tlm_core tlm_chat tlm_fakes Qt6::Widgets Qt6::Network Qt6::Xml)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    add_dependencies(${name} tlm_default_skin)
endfunction()
