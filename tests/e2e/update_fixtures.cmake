# Rewrites every case's expected results under CASES from what PROGRAM does
# with its input: stdout, status (written only when not 0) and VEHICLE.TXT
# (written when the run leaves a design file other than the case's
# before.VEHICLE.TXT). For a change of text that is meant; the diff is to be
# read before it is committed.
#
#   cmake -DPROGRAM=... -DCASES=tests/e2e/cases -DWORK=scratch-dir -P update_fixtures.cmake
#
# A case runs with standard input from a regular file, or from a pipe when
# its `modes` says "pipe" only. A case whose `platforms` leaves out "posix"
# shows Windows's text-mode reading; its input is given as text mode would
# deliver it (CR LF as LF, nothing from a Ctrl-Z on), which is the same run.
cmake_minimum_required(VERSION 3.20)

foreach(variable PROGRAM CASES WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "update_fixtures.cmake needs -D${variable}=...")
  endif()
endforeach()

string(ASCII 26 ctrl_z)
file(GLOB case_dirs LIST_DIRECTORIES true "${CASES}/*")
list(SORT case_dirs)
set(updated 0)
foreach(dir IN LISTS case_dirs)
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  get_filename_component(name "${dir}" NAME)
  set(work "${WORK}/${name}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")

  set(input "${dir}/input")
  set(platforms "")
  if(EXISTS "${dir}/platforms")
    file(READ "${dir}/platforms" platforms)
  endif()
  if(NOT platforms STREQUAL "" AND NOT platforms MATCHES "posix")
    file(READ "${input}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(FIND "${text}" "${ctrl_z}" end)
    if(end GREATER_EQUAL 0)
      string(SUBSTRING "${text}" 0 ${end} text)
    endif()
    set(input "${WORK}/${name}.input")
    file(WRITE "${input}" "${text}")
  endif()

  if(EXISTS "${dir}/before.VEHICLE.TXT")
    configure_file("${dir}/before.VEHICLE.TXT" "${work}/VEHICLE.TXT" COPYONLY)
  endif()

  set(modes "")
  if(EXISTS "${dir}/modes")
    file(READ "${dir}/modes" modes)
  endif()
  if(modes MATCHES "pipe" AND NOT modes MATCHES "file")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${input}"
                    COMMAND "${PROGRAM}"
                    WORKING_DIRECTORY "${work}"
                    OUTPUT_FILE "${work}.stdout"
                    TIMEOUT 60
                    RESULTS_VARIABLE statuses)
    list(GET statuses 1 status)
  else()
    execute_process(COMMAND "${PROGRAM}"
                    WORKING_DIRECTORY "${work}"
                    INPUT_FILE "${input}"
                    OUTPUT_FILE "${work}.stdout"
                    TIMEOUT 60
                    RESULT_VARIABLE status)
  endif()
  if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${name}: the program did not end normally: ${status}")
  endif()

  configure_file("${work}.stdout" "${dir}/stdout" COPYONLY)
  if(status EQUAL 0)
    file(REMOVE "${dir}/status")
  else()
    file(WRITE "${dir}/status" "${status}\n")
  endif()

  # No VEHICLE.TXT in a case means the file is as it was before the run.
  if(NOT EXISTS "${work}/VEHICLE.TXT")
    file(REMOVE "${dir}/VEHICLE.TXT")
  elseif(EXISTS "${dir}/VEHICLE.TXT" OR NOT EXISTS "${dir}/before.VEHICLE.TXT")
    configure_file("${work}/VEHICLE.TXT" "${dir}/VEHICLE.TXT" COPYONLY)
  else()
    file(SHA256 "${work}/VEHICLE.TXT" after)
    file(SHA256 "${dir}/before.VEHICLE.TXT" before)
    if(NOT after STREQUAL before)
      configure_file("${work}/VEHICLE.TXT" "${dir}/VEHICLE.TXT" COPYONLY)
    endif()
  endif()
  math(EXPR updated "${updated} + 1")
endforeach()
message(STATUS "${updated} cases written from ${PROGRAM}; read `git diff -- ${CASES}` before committing")
