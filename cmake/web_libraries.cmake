# The libraries of the web build: built with emcc by scripts/web-deps into a cache outside the
# work tree, and given here the same target names the native build gets from the machine's
# packages, so that the rest of the build is the same. Each library is linked by its file path:
# a bare -lNAME makes emcc reach for its own port, which it would download.

if(NOT KIVRA_WEB_DEPS)
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/web-deps" --print
                  OUTPUT_VARIABLE KIVRA_WEB_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE web_deps_rc)
  if(NOT web_deps_rc EQUAL 0)
    message(FATAL_ERROR "scripts/web-deps --print failed: run scripts/web-deps")
  endif()
endif()
if(NOT EXISTS "${KIVRA_WEB_DEPS}/stamps/all")
  message(FATAL_ERROR "The web build's libraries are not built in '${KIVRA_WEB_DEPS}': run "
                      "scripts/web-deps (or scripts/web, which runs it)")
endif()
message(STATUS "Web libraries: ${KIVRA_WEB_DEPS}")
set(web_include "${KIVRA_WEB_DEPS}/include")
set(web_lib "${KIVRA_WEB_DEPS}/lib")

# kivra_web_library(TARGET INCLUDES... LIBRARIES...): an imported target over the cache's files.
function(kivra_web_library name)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LIBRARIES;DEFINITIONS;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  foreach(lib IN LISTS ARG_LIBRARIES)
    if(IS_ABSOLUTE "${lib}" AND NOT EXISTS "${lib}")
      message(FATAL_ERROR "The web library ${lib} is missing: run scripts/web-deps")
    endif()
  endforeach()
  # Not system directories: the cache's SDL2 headers must come before the SDL 1 headers emcc
  # puts on its own include path.
  set_target_properties(${name} PROPERTIES SYSTEM OFF)
  target_include_directories(${name} INTERFACE ${ARG_INCLUDES})
  target_link_libraries(${name} INTERFACE ${ARG_LIBRARIES} ${ARG_OPTIONS})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} INTERFACE ${ARG_DEFINITIONS})
  endif()
endfunction()

kivra_web_library(glm::glm INCLUDES "${web_include}")
kivra_web_library(nlohmann_json::nlohmann_json INCLUDES "${web_include}")
kivra_web_library(CLI11::CLI11 INCLUDES "${web_include}")
kivra_web_library(ZLIB::ZLIB INCLUDES "${web_include}" LIBRARIES "${web_lib}/libz.a")
kivra_web_library(SQLite::SQLite3 INCLUDES "${web_include}" LIBRARIES "${web_lib}/libsqlite3.a")
kivra_web_library(OpenSSL::Crypto INCLUDES "${web_include}" LIBRARIES "${web_lib}/libcrypto.a")
kivra_web_library(PkgConfig::BULLET INCLUDES "${web_include}/bullet"
                  LIBRARIES "${web_lib}/libBulletDynamics.a" "${web_lib}/libBulletCollision.a"
                            "${web_lib}/libLinearMath.a")
kivra_web_library(SDL2::SDL2 INCLUDES "${web_include}/SDL2" "${web_include}"
                  LIBRARIES "${web_lib}/libSDL2.a"
                  OPTIONS "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/sdl2_library_funcs.json")
kivra_web_library(PkgConfig::SDL2_MIXER INCLUDES "${web_include}/SDL2"
                  LIBRARIES "${web_lib}/libSDL2_mixer.a" SDL2::SDL2)
kivra_web_library(PNG::PNG INCLUDES "${web_include}" LIBRARIES "${web_lib}/libpng16.a" ZLIB::ZLIB)
kivra_web_library(OpenGL::GL OPTIONS "-sMAX_WEBGL_VERSION=2" "-sMIN_WEBGL_VERSION=2")
kivra_web_library(GTest::gtest INCLUDES "${web_include}" LIBRARIES "${web_lib}/libgtest.a")
kivra_web_library(GTest::gmock INCLUDES "${web_include}" LIBRARIES "${web_lib}/libgmock.a"
                  GTest::gtest)
# No threads in the browser (the build has no pthreads): the network's sender and fetcher, the
# only users, are never made there, since the web build has no HTTP client (KIVRA_NETWORK off).
kivra_web_library(Threads::Threads)
set(IMGUI_INCLUDE_DIR "${web_include}/imgui")
set(IMGUI_LIBRARY "${web_lib}/libimgui.a")
set(STB_LIBRARY "")

# Test executables run in node (gtest_discover_tests lists their cases through it). Node 20's
# fetch cannot read the wasm file beside the script: its experimental fetch is turned off.
find_program(KIVRA_NODE node)
if(NOT KIVRA_NODE)
  message(FATAL_ERROR "node was not found (the web tests run in it): run scripts/setup --web")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${KIVRA_NODE};--no-experimental-fetch")

# SDL2's own JavaScript asks for these two library functions, which its source build does not
# pull in: given as a settings file, so that no shell or build tool reads their dollar signs.
file(WRITE "${CMAKE_BINARY_DIR}/sdl2_library_funcs.json" "[\"$autoResumeAudioContext\", \"$dynCall\"]")
