# A test file with one wrong expectation, run through the same harness as
# every tests/*.test file. CTest expects it to fail (WILL_FAIL): if it ever
# passes, the suite has lost its power to report a wrong result.
source [file join [file dirname [info script]] .. common.tcl]

test harness-1.1 {a deliberately wrong result} {
    expr {1 + 1}
} 3

finish
