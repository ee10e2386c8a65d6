# Sourced by every test file: tcltest, Tk, the library and the fixtures.
# Set ::vek_fault_build to 1 before sourcing to load the fault-injection build.
package require tcltest 2
namespace import ::tcltest::*
package require Tk
wm withdraw .

if {[info exists ::vek_fault_build] && $::vek_fault_build} {
    set ::vek_lib $env(VEKPHOTO_FAULT_LIB)
} else {
    set ::vek_lib $env(VEKPHOTO_LIB)
}
load $::vek_lib
load $env(VEKTEST_LIB)

# A fresh photo named NAME holding ROWS (see vektest::set).
proc photo {name rows} {
    catch {image delete $name}
    image create photo $name
    vektest::set $name $rows
    return $name
}

# Rows of one channel ("r", "a", ...) as a flat list per row.
proc channel {name which} {
    return [vektest::get $name $which]
}

proc size {name} {
    return [list [image width $name] [image height $name]]
}

# The gray level of one pixel {r g b a}: the mean laid over white by alpha,
# in integers with truncation.
proc gray_level {pixel} {
    lassign $pixel r g b a
    set m [expr {($r + $g + $b) / 3}]
    return [expr {255 - ((255 - $m) * $a) / 255}]
}

# Rows of gray levels of rows of pixels.
proc gray_levels {rows} {
    lmap row $rows {lmap pixel $row {gray_level $pixel}}
}

# Runs the body and returns its code and result, for error tables.
proc outcome {script} {
    set code [catch {uplevel 1 $script} result]
    return [list $code $result]
}

# Ends the file: exits non-zero when any test failed, so that CTest sees it.
# tcltest's cleanupTests calls a bare [exit] (status 0) by itself whenever Tk
# is loaded and the shell is not interactive; marking the run interactive
# once every test has run keeps it from doing so, and our own exit reports.
proc finish {} {
    set failed $::tcltest::numTests(Failed)
    testConstraint interactive 1
    cleanupTests
    exit [expr {$failed > 0}]
}
