# The program opens its start page, index.html, from its own folder; every
# executable that runs the program's start-up (the program, the suites, the
# benchmarks, the screenshot tool) gets a copy beside it.
function(cyclara_start_page_beside target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                ${PROJECT_SOURCE_DIR}/resources/index.html $<TARGET_FILE_DIR:${target}>/index.html)
endfunction()
