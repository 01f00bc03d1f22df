# Helpers shared by the folders' CMakeLists.

# jit_unit_test(<name> <sources...> [LIBS <libs...>])
# A GoogleTest executable run under qemu through CMAKE_CROSSCOMPILING_EMULATOR. It links the
# execution harness and, when the compiler's object library exists, the compiler's objects.
function(jit_unit_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ppcharness GTest::gtest_main GTest::gmock pthread m dl)
  if(TARGET jitobj)
    target_link_libraries(${name} PRIVATE jitobj)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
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
