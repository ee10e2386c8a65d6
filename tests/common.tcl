# Sourced by every test file: tcltest, Tk, the library and the fixtures.
# Set ::vek_fault_build to 1 before sourcing to load the fault-injection build.

# The sanitizer runtime is preloaded into this tclsh alone (with-display.sh),
# never into what it starts: Tk 9 runs ps at start-up, and ps hangs under it.
# A child tclsh that loads the library gets it back from child_tclsh.
if {[info exists env(VEK_PRELOAD)]} {
    unset -nocomplain env(LD_PRELOAD)
}
proc child_tclsh {} {
    if {[info exists ::env(VEK_EMULATOR)]} {
        return [list {*}$::env(VEK_EMULATOR) [info nameofexecutable]]
    }
    if {[info exists ::env(VEK_PRELOAD)]} {
        return [list env LD_PRELOAD=$::env(VEK_PRELOAD) [info nameofexecutable]]
    }
    return [list [info nameofexecutable]]
}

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

# Expectations that come from Tcl's own rules (how a word reads as an
# integer, a boolean or a number, and Tcl's message when it does not: 010 is
# 8 for Tcl 8.6 and 10 for Tcl 9, a word of several list elements is quoted
# or "a list" by version and by release) come from the running Tcl, never
# from its version: vektest::tcl_reading KIND WORD reads WORD as the library
# does and gives {0 value} or {1 message}.
# Tcl's message for WORD read as KIND; an error where Tcl reads it.
proc tcl_message {kind word} {
    lassign [vektest::tcl_reading $kind $word] refused message
    if {!$refused} {
        error "Tcl reads \"$word\" as the $kind $message: no message to expect"
    }
    return $message
}

# What differs by the major version of Tcl as a fact of our build or of
# Debian's packages, never by Tcl's own rules: the library's file names,
# Debian's Img for Tcl 8.6 alone.
proc by_tcl {tcl8 tcl9} {
    return [expr {[package vsatisfies [info tclversion] 9-] ? $tcl9 : $tcl8}]
}

# The version of this tree, from the one file that holds it.
proc source_version {} {
    set channel [open [file join [file dirname [file normalize [info script]]] .. VERSION]]
    set version [string trim [read $channel]]
    close $channel
    return $version
}
set ::vek_version [source_version]

# What a build folder holds, as a dict: dir, tclsh (the one it was built
# for), tcl_version, library (the shipped one) and vektest.
proc build_info {dir} {
    set channel [open [file join $dir CMakeCache.txt]]
    regexp -line {^TCL_TCLSH:FILEPATH=(.*)$} [read $channel] -> tclsh
    close $channel
    set version [exec $tclsh << {puts [info tclversion]}]
    return [dict create dir $dir tclsh $tclsh tcl_version $version \
        library [lindex [glob -directory $dir *VEKPhoto[info sharedlibextension]] 0] \
        vektest [file join $dir tests libvektest[info sharedlibextension]]]
}

# The build for the other major version of Tcl that VEK_OTHER_BUILD names
# (see build_info), or an empty dict when there is none or it is not built.
proc other_build {} {
    if {![info exists ::env(VEK_OTHER_BUILD)] || $::env(VEK_OTHER_BUILD) eq ""
            || [catch {build_info $::env(VEK_OTHER_BUILD)} other]} {
        return {}
    }
    return $other
}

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

# Under another processor's emulator (qemu-user, VEK_EMULATOR) a test file
# that starts programs of its own, or bounds a child's address space,
# cannot run: it says why and is reported as skipped.
proc skip_under_emulation {reason} {
    if {[info exists ::env(VEK_EMULATOR)]} {
        skip_file "under emulation: $reason"
    }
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

# A photo NAME of opaque colours on a grid through the colour cube, 484 ×
# 22, dense enough that the 256-colour reduction uses every colour of its
# palette.
proc colour_cube {name} {
    set levels {0 15 30 45 60 64 75 90 105 120 127 128 135 150 165 180 192 195 210 225 240 255}
    set rows {}
    foreach r $levels {
        set row {}
        foreach g $levels {
            foreach b $levels {
                lappend row [list $r $g $b 255]
            }
        }
        lappend rows $row
    }
    return [photo $name $rows]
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

# Whether two image files hold the same pixels at the same size, whatever
# else is in the files (Tk writes its version into every PNG).
proc same_pixels {file other_file} {
    set a [image create photo -file $file]
    set b [image create photo -file $other_file]
    set same [expr {[list [size $a] [vektest::get $a]] eq [list [size $b] [vektest::get $b]]}]
    image delete $a $b
    return $same
}

# Runs BODY in the caller with the environment changed by CHANGES (name
# value pairs; an empty value unsets), then puts each variable back.
# (Unsetting the whole env array would cut it off from the environment.)
proc with_env {changes body} {
    global env
    set saved {}
    foreach {name value} $changes {
        lappend saved $name [expr {[info exists env($name)] ? [list 1 $env($name)] : 0}]
        if {$value eq ""} {
            unset -nocomplain env($name)
        } else {
            set env($name) $value
        }
    }
    try {
        uplevel 1 $body
    } finally {
        foreach {name old} $saved {
            if {[lindex $old 0]} {
                set env($name) [lindex $old 1]
            } else {
                unset -nocomplain env($name)
            }
        }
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
