# VEKPhoto benchmark: times each operation on a 4000 × 3000 photo and prints
# its ratio to its floor (its photo round trip alone) and, where Tk offers
# one, to the alternative a Tcl user has. Prints figures; asserts nothing.
#   tclsh bench/bench.tcl ?-runs N? ?-only GLOB? ?-width W? ?-height H?
# Cases live in bench/cases/*.tcl, each a list of bench_case calls.
package require Tk
wm withdraw .
load $env(VEKPHOTO_LIB)
load $env(VEKBENCH_LIB)

array set opt {-runs 5 -only * -width 4000 -height 3000}
array set opt $argv
set W $opt(-width)
set H $opt(-height)

image create photo base
vekbench::photographic base $W $H 1
image create photo colours
vekbench::random_colours colours $W $H 2
image create photo work

# Median time in milliseconds of SCRIPT run on `work`, a fresh copy of the
# photo BASE each time; the copy is not timed.
proc median_ms {base script} {
    set times {}
    for {set i 0} {$i < $::opt(-runs)} {incr i} {
        work blank
        work configure -width 0 -height 0
        ::VEK::imgcopy $base work
        set start [clock microseconds]
        uplevel #0 $script
        lappend times [expr {([clock microseconds] - $start) / 1000.0}]
    }
    set times [lsort -real $times]
    return [lindex $times [expr {[llength $times] / 2}]]
}

puts [format "%-34s %9s %9s %7s %9s" case "op ms" "floor ms" "/floor" "/Tk alt"]
# NAME: the case; OP and FLOOR: scripts on `work`; ALT: Tk's own way, or "".
# -base names the photo to start from (base, photographic; colours, random).
proc bench_case {name op floor {alt ""} args} {
    if {![string match $::opt(-only) $name]} return
    array set o {-base base}
    array set o $args
    set op_ms [median_ms $o(-base) $op]
    set floor_ms [median_ms $o(-base) $floor]
    set alt_ratio "-"
    if {$alt ne ""} {
        set alt_ms [median_ms $o(-base) $alt]
        set alt_ratio [format %.2f [expr {$op_ms / $alt_ms}]]
    }
    puts [format "%-34s %9.1f %9.1f %7.2f %9s" $name $op_ms $floor_ms \
        [expr {$op_ms / $floor_ms}] $alt_ratio]
    flush stdout
}

# Floors: the round trip of each output shape.
proc floor4 {w h} { vekbench::floor work 4 $w $h 1 }
proc floor4_same {} { vekbench::floor work 4 $::W $::H 0 }
proc floor1 {} { vekbench::floor work 1 $::W $::H 0 }
proc floor_own {} { vekbench::floor_own work }

# Tk's alternatives for the same result: a fresh photo each time, so that
# Tk allocates its storage as our operations do.
image create photo tkcopy
proc tk_copy {args} {
    image delete tkcopy
    image create photo tkcopy
    tkcopy copy work {*}$args
}

foreach file [lsort [glob -nocomplain -directory [file join [file dirname [info script]] cases] *.tcl]] {
    source $file
}
exit 0
