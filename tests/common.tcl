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

# What the platform decides. On Windows the palette reduction runs on the
# platform's own graphics device interface, not on our layer with its known
# palettes and rule, and there is no Unix shell for the tests that start one.
testConstraint gdiLayer [expr {$::tcl_platform(platform) ne "windows"}]
testConstraint unixShell [expr {$::tcl_platform(platform) eq "unix"}]

# Ends a file that cannot run on this platform, saying why: CTest reports it
# as skipped (exit status 77).
proc skip_file {reason} {
    puts "skipped: $reason"
    exit 77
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

# A photo of opaque gray levels from rows of levels.
proc levels_photo {name rows} {
    photo $name [lmap row $rows {lmap v $row {list $v $v $v}}]
}

# For cases that check one call against its stages one call at a time: src a
# random W × H photo from SEED, staged a copy of it after each of STAGES (a
# list of option lists) in turn, p a 1 × 1 photo to be overwritten.
proc staged_photos {w h seed stages} {
    vektest::random src $w $h $seed
    vektest::random p 1 1 0
    image create photo staged
    ::VEK::imgcopy src staged
    foreach stage $stages {
        ::VEK::imgtransform staged {*}$stage
    }
}

# p made from src by COMMAND (imgcopy or imgtransform) with OPTIONS, in one
# call.
proc in_one_call {command options} {
    if {$command eq "imgcopy"} {
        ::VEK::imgcopy src p {*}$options
    } else {
        ::VEK::imgcopy src p
        ::VEK::imgtransform p {*}$options
    }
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
