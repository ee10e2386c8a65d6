# The Tcl and Python copies of the library's rules (its option table, its
# filters' defaults, its fixed palettes), printed at build time by
# tools/rules/print_rules.cpp into generated/rules.tcl and generated/rules.py.
# The printer runs on the build machine: a cross build compiles it with the
# host's compiler (VEK_HOST_CXX) instead of its target's.
set(VEK_RULES_SOURCE ${PROJECT_SOURCE_DIR}/tools/rules/print_rules.cpp)
set(VEK_RULES_HEADERS
  ${PROJECT_SOURCE_DIR}/src/commands/option_table.h
  ${PROJECT_SOURCE_DIR}/src/filters/filter_defaults.h
  ${PROJECT_SOURCE_DIR}/src/palette/palette_tables.h)
set(VEK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
if(CMAKE_CROSSCOMPILING)
  find_program(VEK_HOST_CXX NAMES c++ g++ clang++)
  if(NOT VEK_HOST_CXX)
    message(FATAL_ERROR "a cross build needs the host's C++ compiler for print_rules: "
      "install g++ or give -DVEK_HOST_CXX=COMPILER")
  endif()
  set(VEK_RULES_PRINTER ${VEK_GENERATED_DIR}/print_rules)
  add_custom_command(OUTPUT ${VEK_RULES_PRINTER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEK_GENERATED_DIR}
    COMMAND ${VEK_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}/src
      ${VEK_RULES_SOURCE} -o ${VEK_RULES_PRINTER}
    DEPENDS ${VEK_RULES_SOURCE} ${VEK_RULES_HEADERS}
    COMMENT "Building the host's print_rules")
else()
  add_executable(print_rules ${VEK_RULES_SOURCE})
  target_include_directories(print_rules PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(print_rules PRIVATE ${VEK_WARNINGS} ${VEK_FLOAT_FLAGS})
  set(VEK_RULES_PRINTER $<TARGET_FILE:print_rules>)
endif()
add_custom_command(OUTPUT ${VEK_GENERATED_DIR}/rules.tcl ${VEK_GENERATED_DIR}/rules.py
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEK_GENERATED_DIR}
  COMMAND ${VEK_RULES_PRINTER} tcl ${VEK_GENERATED_DIR}/rules.tcl
  COMMAND ${VEK_RULES_PRINTER} python ${VEK_GENERATED_DIR}/rules.py
  DEPENDS ${VEK_RULES_PRINTER} ${VEK_RULES_HEADERS}
  COMMENT "Printing the library's rules for Tcl and Python")
add_custom_target(vek_rules ALL DEPENDS ${VEK_GENERATED_DIR}/rules.tcl ${VEK_GENERATED_DIR}/rules.py)
# Whatever builds the library (the wheel, the tests) has the rules beside it.
add_dependencies(VEKPhoto vek_rules)
