# How CTest runs the host's end-to-end drivers (host/e2e, each on host/e2e/runner.py): label e2e, exit status 77 for
# a run that could not be made, and the runner's watchdog set inside CTest's limit, so that a hang ends with its
# step and processes named, and nothing of it left running, before CTest would kill the driver alone.

# Seconds between the runner's watchdog and CTest's limit: the stacks, the ending of what runs, the last output.
set(DORVANE_E2E_WATCHDOG_MARGIN 30)

# dorvane_add_e2e_test(<name> TIMEOUT <seconds> DRIVER <script> [ARGS <arguments>...])
function(dorvane_add_e2e_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;DRIVER" "ARGS")
  math(EXPR _watchdog "${arg_TIMEOUT} - ${DORVANE_E2E_WATCHDOG_MARGIN}")
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${arg_DRIVER} ${arg_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${arg_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "DORVANE_E2E_WATCHDOG=${_watchdog}")
endfunction()
