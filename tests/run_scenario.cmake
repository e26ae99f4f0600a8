# Runs one scenario script through tarvex and checks its standard output against the
# expectations written beside the lines that print them:
#
#     print (2 + 3)
#     -- expect: 5
#
# Each `-- expect: TEXT` comment is one line of output, in order (`-- expect:` alone is an
# empty line). A script without such comments is checked against NAME.out. NAME.rc holds
# the expected exit status (default 0) and NAME.err, when present, the expected standard
# error.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND ${TARVEX} run ${SCRIPT} --out ${OUT_DIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 300)
set(expected_rc 0)
if(EXISTS ${dir}/${name}.rc)
  file(READ ${dir}/${name}.rc expected_rc)
  string(STRIP "${expected_rc}" expected_rc)
endif()
if(NOT "${rc}" STREQUAL "${expected_rc}")
  message(FATAL_ERROR "exit ${rc}, expected ${expected_rc}\nstdout:\n${out}\nstderr:\n${err}")
endif()

# The expectations of the script, as one text. Semicolons, brackets and backslashes mean
# something in CMake lists, so they travel as placeholders while the lines are collected.
file(READ ${SCRIPT} script)
string(REPLACE "\\" "<backslash>" script "${script}")
string(REPLACE ";" "<semicolon>" script "${script}")
string(REPLACE "[" "<open>" script "${script}")
string(REPLACE "]" "<close>" script "${script}")
string(REPLACE "\n" ";" script_lines "${script}")
set(expected "")
set(have_expectations FALSE)
foreach(line IN LISTS script_lines)
  if(line MATCHES "^[ \t]*-- expect:(.*)$")
    set(have_expectations TRUE)
    set(text "${CMAKE_MATCH_1}")
    # One space after the colon separates; any further spaces are output.
    string(SUBSTRING "${text}" 0 1 first)
    if(first STREQUAL " ")
      string(SUBSTRING "${text}" 1 -1 text)
    endif()
    string(APPEND expected "${text}\n")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" expected "${expected}")
string(REPLACE "<open>" "[" expected "${expected}")
string(REPLACE "<close>" "]" expected "${expected}")
string(REPLACE "<backslash>" "\\" expected "${expected}")
if(NOT have_expectations)
  if(EXISTS ${dir}/${name}.out)
    file(READ ${dir}/${name}.out expected)
  endif()
endif()
if(NOT "${out}" STREQUAL "${expected}")
  file(WRITE ${OUT_DIR}/actual.out "${out}")
  file(WRITE ${OUT_DIR}/expected.out "${expected}")
  message(FATAL_ERROR "stdout differs from the expectations of ${name} (actual in ${OUT_DIR}/actual.out, expected in ${OUT_DIR}/expected.out)\n--- actual:\n${out}\n--- stderr:\n${err}")
endif()
if(EXISTS ${dir}/${name}.err)
  file(READ ${dir}/${name}.err expected_err)
  if(NOT "${err}" STREQUAL "${expected_err}")
    message(FATAL_ERROR "stderr differs from ${name}.err\n--- actual:\n${err}")
  endif()
endif()
