# Debian builds every package with the flags dpkg-buildflags gives, hardening
# among them. A build of this tree outside dpkg-buildpackage gets the same
# flags, with the maintainer options debian/rules exports, as its first
# configure's defaults. A flag the user gives is kept as given: CXXFLAGS,
# CPPFLAGS or LDFLAGS in the environment, or CMAKE_CXX_FLAGS or the linker
# flags as CMake variables; -DCYCLARA_DEBIAN_BUILD_FLAGS=OFF takes none. A
# Debug build takes none either: the fortified functions need the
# optimiser, and the fuzzer's sanitizers do without them. Read before
# project(), which makes the defaults the cache's values.
option(CYCLARA_DEBIAN_BUILD_FLAGS "Build with the flags of dpkg-buildflags, as Debian does" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(DPKG_BUILDFLAGS)
if(CYCLARA_DEBIAN_BUILD_FLAGS AND DPKG_BUILDFLAGS AND NOT CMAKE_BUILD_TYPE STREQUAL Debug)
    set(maint_options $ENV{DEB_BUILD_MAINT_OPTIONS})
    if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
        file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/rules maint_options
             REGEX "^export DEB_BUILD_MAINT_OPTIONS *=" LIMIT_COUNT 1)
        string(REGEX MATCH "= *(.*)$" maint_options "${maint_options}")
        set(maint_options "${CMAKE_MATCH_1}")
    endif()
    # The user's own value from the environment, or the one dpkg-buildflags
    # gives, which maps the source folder away for a reproducible build.
    function(cyclara_build_flag name out)
        if(DEFINED ENV{${name}})
            set(${out} "$ENV{${name}}" PARENT_SCOPE)
            return()
        endif()
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
                    ${DPKG_BUILDFLAGS} --get ${name}
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
            OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${name} failed: ${status}")
        endif()
        set(${out} "${value}" PARENT_SCOPE)
    endfunction()
    # CMake reads CXXFLAGS and LDFLAGS from the environment itself, but not
    # CPPFLAGS, which go with the compiler's flags as debhelper passes them.
    if(NOT DEFINED CMAKE_CXX_FLAGS AND NOT DEFINED ENV{CXXFLAGS})
        cyclara_build_flag(CXXFLAGS cxxflags)
        cyclara_build_flag(CPPFLAGS cppflags)
        set(CMAKE_CXX_FLAGS "${cxxflags} ${cppflags}" CACHE STRING
            "Flags used by the CXX compiler during all build types (from dpkg-buildflags)")
    endif()
    if(NOT DEFINED CMAKE_EXE_LINKER_FLAGS AND NOT DEFINED CMAKE_SHARED_LINKER_FLAGS
       AND NOT DEFINED CMAKE_MODULE_LINKER_FLAGS AND NOT DEFINED ENV{LDFLAGS})
        cyclara_build_flag(LDFLAGS ldflags)
        foreach(kind EXE SHARED MODULE)
            set(CMAKE_${kind}_LINKER_FLAGS "${ldflags}" CACHE STRING
                "Flags used by the linker for ${kind} targets (from dpkg-buildflags)")
        endforeach()
    endif()
endif()
