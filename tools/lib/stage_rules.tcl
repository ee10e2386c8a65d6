# The rules of ::VEK::imgtransform that the vekphoto tool follows to refuse
# a request that would do nothing, in one place that the tests tie to the
# library itself: its options, which of its stages run for a set of
# option words, and which given option would change nothing.
#
#   $::vekrules::options
#       The options in the order of the library's usage text, each with the
#       kind of value it takes (integer, double or boolean).
#   ::vekrules::stages VALUES ?FIT?
#       Which stages the library runs for VALUES, every option's value as
#       the library reads it (a dict like $::vekrules::defaults), as a dict:
#       values (VALUES after the axis percentages default each other), axes,
#       shrink, fixed (the size stage: at most one is 1), turn, enlarge (for
#       ::VEK::imgtransform; imgcopy_enlarge for ::VEK::imgcopy), bw, gray
#       (1 only when it runs), filtered, and resize (any size change; FIT 1
#       counts as one, for the tool's -fit). The library's own code decides:
#       the helper's ::vekphoto::stage_plan (tools/helper/stage_commands.cpp).
#   ::vekrules::plan WORDS ?FIT?
#       The stages for the option words WORDS (the last value of an option
#       counts), with given, the dict of the options given. "" when the
#       library's parser refuses a value (it says why), or when the helper's
#       commands are not loaded (the library then decides alone).
#   ::vekrules::idle WORDS ?FIT?
#       Why a given option of WORDS would do nothing: a message naming it
#       and what would work, or "".

# The library's own table comes from rules.tcl, which the build prints
# (cmake/rules.cmake): beside this file where installed, else in the
# generated folder beside the library that VEKPHOTO_LIB names.
namespace eval ::vekrules {
    apply {{} {
        global env
        set places [list [file dirname [file normalize [info script]]]]
        if {[info exists env(VEKPHOTO_LIB)] && $env(VEKPHOTO_LIB) ne ""} {
            lappend places [file join [file dirname $env(VEKPHOTO_LIB)] generated]
        }
        foreach place $places {
            if {[file isfile [file join $place rules.tcl]]} {
                uplevel #0 [list source [file join $place rules.tcl]]
                return
            }
        }
        error "cannot find the library's rules.tcl: looked in [join $places { and }];\
            set VEKPHOTO_LIB to a built library, beside whose generated folder the\
            build prints it"
    }}
    variable table
    # Each option with its kind of value and the value it has when not given.
    variable options {}
    variable defaults {}
    dict for {option row} $table {
        dict set options $option [dict get $row kind]
        dict set defaults $option [dict get $row default]
    }
    # The size stage's options but -algo, which says how, not whether.
    variable size_options {}
    dict for {option row} $table {
        if {1 in [dict get $row stages] && $option ne "-algo"} {
            lappend size_options $option
        }
    }
    unset option row
}

# The value Tcl_GetInt reads from WORD, wrapped to 32 bits as it does.
proc ::vekrules::int_value {word} {
    binary scan [binary format i $word] i value
    return $value
}

# "-rotate 45": the option as the user gave it (its last value).
proc ::vekrules::typed {given option} {
    return "$option [dict get $given $option]"
}

# The option words as a dict of the values given.
proc ::vekrules::given {words} {
    set given [dict create]
    foreach {option value} $words {
        dict set given $option $value
    }
    return $given
}

proc ::vekrules::plan {words {fit 0}} {
    if {[info commands ::vekphoto::stage_plan] eq ""
            || [catch {stages $words $fit} stages]} {
        return ""
    }
    return [dict merge $stages [dict create given [given $words]]]
}

# VALUES are option words too: the library parses them as it parses the
# words of a call.
proc ::vekrules::stages {values {fit 0}} {
    set plan [::vekphoto::stage_plan imgtransform $values]
    set size [dict get $plan size]
    set axes [expr {$size eq "axes"}]
    set shrink [expr {$size eq "shrink"}]
    set fixed [expr {$size eq "fixed"}]
    set enlarge [dict get $plan enlarge]
    set tone [dict get $plan tone]
    set filter [dict get $plan values -filter]
    return [dict create values [dict get $plan values] axes $axes shrink $shrink fixed $fixed \
        turn [dict get $plan turn] enlarge $enlarge \
        imgcopy_enlarge [dict get [::vekphoto::stage_plan imgcopy $values] enlarge] \
        bw [expr {$tone eq "bw"}] gray [expr {$tone eq "gray"}] \
        filtered [expr {[dict get $plan filter] && $filter >= 1 && $filter <= 6}] \
        resize [expr {$axes || $shrink || $fixed || $enlarge || $fit}]]
}

proc ::vekrules::idle {words {fit 0}} {
    variable size_options
    set plan [plan $words $fit]
    if {$plan eq ""} {
        return ""
    }
    foreach name {values given axes shrink fixed turn enlarge resize} {
        set $name [dict get $plan $name]
    }
    dict for {option value} $values {
        set [string range $option 1 end] $value
    }
    set filtered [dict get $plan filtered]
    if {$fit} {
        foreach option $size_options {
            if {[dict exists $given $option]} {
                return "-fit and $option both set the size: give one of them"
            }
        }
    }
    foreach option {-scalex -scaley} side {width height} {
        if {![dict exists $given $option]} {
            continue
        }
        if {[dict get $values $option] <= 0} {
            return "[typed $given $option] does nothing: use a percent above 0\
                (50 halves the $side, 200 doubles it)"
        }
        if {!$axes || [dict get $values $option] == 100} {
            return "[typed $given $option] does nothing: 100 percent keeps the size"
        }
    }
    if {[dict exists $given -scale]} {
        if {$scale <= 0} {
            return "[typed $given -scale] does nothing: use a percent above 0\
                (50 halves the sides, 200 doubles them)"
        }
        if {$scale == 100} {
            return "[typed $given -scale] does nothing: 100 percent keeps the size"
        }
        if {!$shrink && !$enlarge} {
            return "[typed $given -scale] does nothing with -scalex or -scaley: give one of them"
        }
    }
    foreach {option other} {-width -height -height -width} {
        if {[dict exists $given $option] && [dict get $values $option] <= 0} {
            return "[typed $given $option] does nothing: use a size above 0"
        }
    }
    foreach {option other} {-width -height -height -width} {
        if {[dict exists $given $option] && ![dict exists $given $other]} {
            return "[typed $given $option] does nothing without $other: give both, or -fit WxH\
                to keep the picture's shape"
        }
    }
    if {[dict exists $given -width] && !$fixed} {
        set winner [expr {$axes ? "-scalex or -scaley" : "[typed $given -scale]"}]
        return "-width and -height do nothing with $winner: give one of them"
    }
    if {[dict exists $given -algo]} {
        if {$algo != 1 && $algo != 2} {
            return "[typed $given -algo] does nothing: use 2 to resample bilinearly or 1\
                (the default) for the nearest pixel"
        }
        if {!$resize} {
            return "[typed $given -algo] does nothing without a resize (-scale, -scalex,\
                -scaley, -width and -height, or -fit)"
        }
    }
    if {[dict exists $given -rotate] && !$turn} {
        return "[typed $given -rotate] does nothing: use 90, 180 or 270"
    }
    if {$gray && $bw} {
        return "[typed $given -gray] does nothing with [typed $given -bw]: black and white\
            starts from gray anyway; give one of them"
    }
    if {[dict exists $given -filter] && $filter != 0 && !$filtered} {
        return "[typed $given -filter] does nothing: use 1 to 6 (1 sharpen, 2 smooth,\
            3 to 6 edge maps)"
    }
    if {[dict exists $given -filter_data] && !$filtered} {
        return "[typed $given -filter_data] does nothing without -filter 1 to 6"
    }
    if {$gray && $filter >= 3 && $filter <= 6} {
        return "[typed $given -gray] does nothing with [typed $given -filter]: the edge maps\
            start from gray anyway; give one of them"
    }
    # Sharpening moves a level by at most 2040 times its strength, which
    # rounds away below 0.5.
    if {$filter == 1 && $filter_data != 0 && abs($filter_data) <= 1e-4} {
        return "[typed $given -filter_data] does nothing with -filter 1: a strength this small\
            changes no pixel (the default is [dict get $::vekrules::filter_defaults sharpen])"
    }
    # A sharpening of positive strength keeps black and white.
    if {$filter == 1 && $bw && $filter_data >= 0} {
        return "[typed $given -filter] does nothing with [typed $given -bw]: sharpening keeps\
            black and white as it is; give one of them"
    }
    # Smoothing's weights and divisor both scale with its parameter: only a
    # value too small or too large for single precision changes the result.
    if {[dict exists $given -filter_data] && $filter == 2
            && ($filter_data == 0 || (abs($filter_data) >= 1e-30 && abs($filter_data) <= 1e30))} {
        return "[typed $given -filter_data] does nothing with -filter 2: smoothing gives the\
            same mean at every scale"
    }
    return ""
}
