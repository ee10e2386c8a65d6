# Our side of the peer comparison (bench/peers/peers.py): makes the bench's
# two photos and then answers one request a line on standard input.
#   dump BASE FILE    the photo BASE (base or colours) as raw RGBA rows
#   reduced BPP FILE  the random colours reduced with BPP, as raw RGBA rows
#   run CASE          CASE's operation and its floor once each, each on a
#                     fresh copy of its photo: "op_ms floor_ms"
#   quit
#   tclsh serve.tcl WIDTH HEIGHT   (VEKPHOTO_LIB, VEKBENCH_LIB as bench.tcl)
package require Tk
wm withdraw .
load $env(VEKPHOTO_LIB)
load $env(VEKBENCH_LIB)
lassign $argv W H

image create photo base
vekbench::photographic base $W $H 1
image create photo colours
vekbench::random_colours colours $W $H 2
image create photo work

set halfW [expr {($W * 50 + 50) / 100}]
set halfH [expr {($H * 50 + 50) / 100}]
# name {base operation floor}
set cases [dict create \
    "bilinear -scale 200" [list base {::VEK::imgtransform work -scale 200 -algo 2} \
        [list vekbench::floor work 4 [expr {2 * $W}] [expr {2 * $H}] 1]] \
    "bilinear -scale 50" [list base {::VEK::imgtransform work -scale 50 -algo 2} \
        [list vekbench::floor work 4 $halfW $halfH 1]] \
    "rotate 90" [list base {::VEK::imgtransform work -rotate 90} \
        [list vekbench::floor work 4 $H $W 1]] \
    "rotate 270" [list base {::VEK::imgtransform work -rotate 270} \
        [list vekbench::floor work 4 $H $W 1]] \
    "gray" [list base {::VEK::imgtransform work -gray 1} \
        [list vekbench::floor work 1 $W $H 0]] \
    "bw" [list base {::VEK::imgtransform work -bw 1} \
        [list apply {{W H} {vekbench::floor work 1 $W $H 0; vekbench::floor work 1 $W $H 0}} \
            $W $H]] \
    "colorreduce 8 photographic" [list base {::VEK::imgcolorreduce work 8} \
        {vekbench::floor_own work}] \
    "colorreduce 8 random colours" [list colours {::VEK::imgcolorreduce work 8} \
        {vekbench::floor_own work}] \
    "colorreduce 4 photographic" [list base {::VEK::imgcolorreduce work 4} \
        {vekbench::floor_own work}] \
    "colorreduce 4 random colours" [list colours {::VEK::imgcolorreduce work 4} \
        {vekbench::floor_own work}] \
    "filter 1 sharpen" [list base {::VEK::imgtransform work -filter 1} \
        [list vekbench::floor work 4 $W $H 0]] \
    "filter 2 smooth" [list base {::VEK::imgtransform work -filter 2} \
        [list vekbench::floor work 4 $W $H 0]] \
]

proc fresh {from} {
    work blank
    work configure -width 0 -height 0
    ::VEK::imgcopy $from work
}

proc timed_ms {from script} {
    fresh $from
    set start [clock microseconds]
    uplevel #0 $script
    return [expr {([clock microseconds] - $start) / 1000.0}]
}

fconfigure stdout -buffering line
puts ready
while {[gets stdin line] >= 0} {
    set words [split $line " "]
    switch -- [lindex $words 0] {
        dump {
            vekbench::dump [lindex $words 1] [lindex $words 2]
            puts done
        }
        reduced {
            fresh colours
            ::VEK::imgcolorreduce work [lindex $words 1]
            vekbench::dump work [lindex $words 2]
            puts done
        }
        run {
            set name [join [lrange $words 1 end] " "]
            lassign [dict get $cases $name] from op floor
            puts "[timed_ms $from $op] [timed_ms $from $floor]"
        }
        quit break
        default { puts "error: unknown request" }
    }
}
exit 0
