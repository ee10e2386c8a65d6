# A plain evaluation of the filter rules in Tcl, pixel by pixel, for the
# random cases: the clamped 3×3 walk column by column, each running sum
# rounded to single, the divisor step, channel rounding or the threshold.

# binary format f holds values beyond the largest single at it; IEEE rounds
# them to infinity from half a unit above it on.
set ::single_max [expr {(2**24 - 1) * 2.0**104}]
set ::single_overflow [expr {2.0**128 - 2.0**103}]

proc single {x} {
    if {abs($x) > $::single_max} {
        if {abs($x) >= $::single_overflow} {
            return [expr {$x > 0 ? Inf : -Inf}]
        }
        return [expr {$x > 0 ? $::single_max : -$::single_max}]
    }
    binary scan [binary format f $x] f y
    return $y
}

proc sharpen_weights {x} {
    set n [single [expr {-$x}]]
    set c [single [expr {8.0 * [single $x] + 1.0}]]
    return [list $n $n $n $n $c $n $n $n $n]
}

proc smooth_weights {x} {
    set a [single $x]
    set b [single [expr {2.0 * $a}]]
    set c [single [expr {4.0 * $a}]]
    return [list $a $b $a $b $c $b $a $b $a]
}

proc weight_sum {weights} {
    set d 0.0
    foreach w $weights {
        set d [single [expr {$d + $w}]]
    }
    return $d
}

proc divisor_step {d s} {
    if {$d == 0} {
        return [single [expr {$s + 128}]]
    }
    return [single [expr {$s / $d}]]
}

proc channel_round {v} {
    if {$v < 0} {return 0}
    if {$v >= 255} {return 255}
    return [expr {int($v + 0.5)}]
}

proc edge_level {t v} {
    expr {$t <= $v && $v <= 255.0 - $t ? 255 : 0}
}

# The finishing steps: the command prefix gets the raw sum.
proc finish_sharpen {s} {channel_round $s}
proc finish_smooth {d s} {channel_round [divisor_step $d $s]}
proc finish_edges {t s} {edge_level $t [divisor_step 0 $s]}

# One channel, rows of levels, under the nine weights (row by row over the
# image). Where Tcl refuses a step (0 × Inf, Inf - Inf, Inf / Inf) the C
# sum is not a number from there on, and such a sum ends as 0.
proc filter_plane {plane weights finish} {
    set height [llength $plane]
    set width [llength [lindex $plane 0]]
    set out {}
    for {set y 0} {$y < $height} {incr y} {
        set row {}
        for {set x 0} {$x < $width} {incr x} {
            try {
                set s 0.0
                foreach j {0 1 2} {
                    set cx [expr {min(max($x - 1 + $j, 0), $width - 1)}]
                    foreach i {0 1 2} {
                        set cy [expr {min(max($y - 1 + $i, 0), $height - 1)}]
                        set w [lindex $weights [expr {3 * $i + $j}]]
                        set s [single [expr {$s + [lindex $plane $cy $cx] * $w}]]
                    }
                }
                set level [{*}$finish $s]
            } trap {ARITH DOMAIN} {} {
                set level 0
            }
            lappend row $level
        }
        lappend out $row
    }
    return $out
}

proc plane {pixels k} {
    lmap row $pixels {lmap pixel $row {lindex $pixel $k}}
}

# Rows of {r g b a} with red, green and blue filtered; alpha kept.
proc colour_reference {pixels weights finish} {
    set red [filter_plane [plane $pixels 0] $weights $finish]
    set green [filter_plane [plane $pixels 1] $weights $finish]
    set blue [filter_plane [plane $pixels 2] $weights $finish]
    set out {}
    foreach row $pixels r_row $red g_row $green b_row $blue {
        lappend out [lmap pixel $row r $r_row g $g_row b $b_row {list $r $g $b [lindex $pixel 3]}]
    }
    return $out
}

proc sharpen_reference {pixels x} {
    colour_reference $pixels [sharpen_weights $x] finish_sharpen
}

proc smooth_reference {pixels x} {
    set weights [smooth_weights $x]
    colour_reference $pixels $weights [list finish_smooth [weight_sum $weights]]
}

set ::edge_kernels {
    3 {-1 -1 -1 0 0 0 1 1 1}
    4 {-3 0 0 0 0 0 0 0 3}
    5 {-3 0 -3 0 0 0 3 0 3}
    6 {-4 -1 -4 -3 0 3 4 1 4}
}

# Gray first, then black or white from the red (gray) level; opaque.
proc edges_reference {pixels number t} {
    set gray [gray_levels $pixels]
    set levels [filter_plane $gray [dict get $::edge_kernels $number] [list finish_edges $t]]
    return [lmap row $levels {lmap v $row {list $v $v $v 255}}]
}
