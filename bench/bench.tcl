# VEKPhoto benchmark: times each operation on a 4000 × 3000 photo and prints
# its ratio to its floor (its photo round trip alone) and, where Tk offers
# one, to the alternative a Tcl user has, on one thread and on all threads.
# Prints figures; asserts nothing.
#   tclsh bench/bench.tcl ?-runs N? ?-only GLOB? ?-width W? ?-height H?
# Cases live in bench/cases/*.tcl, each a list of bench_case calls. The
# script runs itself twice, with VEKPHOTO_THREADS=1 and with the count the
# library takes by itself (VEKPHOTO_THREADS when set, else the CPUs this
# process may use, at most 16), and sets the two runs side by side; each
# ratio is to the floor of its own run.
if {![info exists env(VEKBENCH_THREADS)]} {
    if {[info exists env(VEKPHOTO_THREADS)] && [string is integer -strict $env(VEKPHOTO_THREADS)]
            && $env(VEKPHOTO_THREADS) > 0} {
        set all $env(VEKPHOTO_THREADS)
    } else {
        set all [expr {min([exec nproc], 16)}]
    }
    set runs {}
    foreach threads [list 1 $all] {
        puts stderr "running every case on $threads thread(s) ..."
        set lines [exec env VEKBENCH_THREADS=$threads VEKPHOTO_THREADS=$threads \
            [info nameofexecutable] [info script] {*}$argv 2>@stderr]
        foreach line [split $lines \n] {
            lassign $line name op_ms floor_ms alt
            dict set runs $name $threads [list $op_ms $floor_ms $alt]
        }
    }
    puts "threads: 1 and $all (medians; the machine may be shared, so figures are noisy)"
    puts [format "%-34s %8s %8s %6s | %8s %8s %6s %7s" case "1: op" floor /floor \
        "$all: op" floor /floor "/Tk alt"]
    dict for {name by_threads} $runs {
        lassign [dict get $by_threads 1] op1 floor1
        lassign [dict get $by_threads $all] op floor alt
        puts [format "%-34s %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f %7s" $name $op1 $floor1 \
            [expr {$op1 / $floor1}] $op $floor [expr {$op / $floor}] $alt]
    }
    exit 0
}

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
    puts [list $name $op_ms $floor_ms $alt_ratio]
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
