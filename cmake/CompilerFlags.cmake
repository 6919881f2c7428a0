# How every target of the project is compiled: the language and the warnings.
# Qt's headers come in as system headers and stay out of the warnings. Only
# the test command makes them fatal: a newer compiler or Qt that deprecates
# one more function must not stop anyone from building the program.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(CYCLARA_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)
add_library(cyclara_warnings INTERFACE)
target_compile_options(cyclara_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${CYCLARA_WARNINGS_AS_ERRORS}>:-Werror>)
