# GoogleTest and GoogleMock built from the sources that Debian's libgtest-dev ships, for a cross
# build (Debian's prebuilt libraries are for the build machine). Defines the targets that
# find_package(GTest) would: GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
set(VARNELLE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VARNELLE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
endforeach()
