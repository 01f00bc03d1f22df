# Helpers shared by the folders' CMakeLists.

# jit_unit_test(<name> <sources...> [LIBS <libs...>])
# A GoogleTest executable run under qemu through CMAKE_CROSSCOMPILING_EMULATOR. It links the
# execution harness and the given libraries, typically compiler components (jit_host, jit_ppc, ...)
# or ALL_JIT for every component.
function(jit_unit_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  set(_libs "")
  foreach(l ${T_LIBS})
    if(l STREQUAL "ALL_JIT")
      list(APPEND _libs ${JIT_COMPONENTS})
    else()
      list(APPEND _libs ${l})
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${_libs} ppcharness GTest::gtest_main GTest::gmock pthread m dl)
  # The test list is written when the executable is built. Discovery before each test run
  # (PRE_TEST) leaves, while CMake configures, a list file that includes itself: a ctest started
  # meanwhile fails on it.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endfunction()

# ppc_asm_oracle(<target> <listfile> <header> <symbol>)
# Assembles every line of <listfile> (one instruction per line; '#' starts a comment) with the real
# assembler and writes <header>: a table {"<line>", {words...}, count} named <symbol>. Encoder tests
# compare what the code under test emits with these words, so expected values never come from it.
function(ppc_asm_oracle target listfile header symbol)
  get_filename_component(_abs ${listfile} ABSOLUTE)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${HOST_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/asm_oracle.py
            --as ${PPC_AS} --objcopy ${PPC_OBJCOPY} --nm ${PPC_NM}
            --symbol ${symbol} ${_abs} ${header}
    DEPENDS ${_abs} ${PROJECT_SOURCE_DIR}/cmake/asm_oracle.py
    COMMENT "Assembling encoder oracle ${symbol}")
  add_custom_target(${target}_oracle DEPENDS ${header})
  add_dependencies(${target} ${target}_oracle)
  get_filename_component(_dir ${header} DIRECTORY)
  target_include_directories(${target} PRIVATE ${_dir})
endfunction()

# jit_test_folder(<prefix>)
# Every <stem>_test.cpp in the calling folder becomes the test executable <prefix>_<stem>, built with
# the folder's support/*.cpp and every compiler component.
function(jit_test_folder prefix)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${_tests})
    get_filename_component(_n ${t} NAME_WE)
    jit_unit_test(${prefix}_${_n} ${t} ${_support} LIBS ALL_JIT)
    target_include_directories(${prefix}_${_n} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()
endfunction()

# java_fixture_classes(<target> <source dir> <class dir> <comment>)
# Compiles every .java (javac -source 8 -target 8, with debug tables) and .j (jasmin) file of
# <source dir> into <class dir> at build time, behind the custom target <target>. The stamp file it
# writes is <class dir>.stamp, for commands that depend on the classes.
function(java_fixture_classes target srcdir outdir comment)
  file(GLOB _java CONFIGURE_DEPENDS ${srcdir}/*.java)
  file(GLOB _jasmin CONFIGURE_DEPENDS ${srcdir}/*.j)
  set(_javac_cmd "")
  if(_java)
    set(_javac_cmd COMMAND ${HOST_JAVAC} -nowarn -Xlint:-options -source 8 -target 8
                   -encoding UTF-8 -g -d ${outdir} ${_java})
  endif()
  set(_jasmin_cmd "")
  if(HOST_JASMIN AND _jasmin)
    set(_jasmin_cmd COMMAND ${HOST_JASMIN} -d ${outdir} ${_jasmin})
  endif()
  add_custom_command(
    OUTPUT ${outdir}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${outdir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    ${_javac_cmd}
    ${_jasmin_cmd}
    COMMAND ${CMAKE_COMMAND} -E touch ${outdir}.stamp
    DEPENDS ${_java} ${_jasmin}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${outdir}.stamp)
endfunction()
