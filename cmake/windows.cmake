# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): every program statically
# linked into one .exe, the window drawn with Win32 controls (app/win32/, the window front-end of
# CMakeLists.txt), programs that the build itself
# runs (the sample-archive builder, the tests) started through wine64 with a prefix inside the
# build folder.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_link_options(-static)

# nlohmann-json is header-only; its Debian headers serve the cross build too. Only its folder is
# put on the include path, never the host's /usr/include.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder nlohmann)
  file(CREATE_LINK /usr/include/${folder} ${CMAKE_BINARY_DIR}/host-headers/${folder} SYMBOLIC)
endforeach()
add_library(telmo_host_headers INTERFACE)
target_include_directories(telmo_host_headers SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)

find_program(TELMO_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(TELMO_WINE64)
  set(TELMO_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${TELMO_WINEPREFIX} WINEDEBUG=-all
    # No offer to install wine's .NET and HTML engines: nothing here uses them.
    WINEDLLOVERRIDES=mscoree,mshtml= ${TELMO_WINE64})
endif()

# GoogleTest from the sources Debian ships, built with the cross compiler.
if(TELMO_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
