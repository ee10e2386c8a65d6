# Which operations the loaded VEKPhoto library really performs. Every option
# word is parsed by every build, but a stage only takes effect once its
# operation is in the library, so each option is tried on a tiny photo.
# Needs Tk and the library; sourced by the gallery and by tests.

namespace eval ::vekfeatures {
    variable names {
        nearest algo2 rotate gray bw
        filter1 filter2 filter3 filter4 filter5 filter6
        imgcopyalpha imgcolorreduce
    }
}

# A photo of the given rows of "#rrggbb" colours (opaque).
proc ::vekfeatures::sample {rows} {
    set photo [image create photo]
    $photo put $rows
    return $photo
}

# Runs imgtransform with WORDS on a photo of ROWS; returns its size and pixels.
proc ::vekfeatures::after_transform {rows words} {
    set photo [sample $rows]
    set code [catch {::VEK::imgtransform $photo {*}$words}]
    set result [list $code [image width $photo] [image height $photo] [$photo data]]
    image delete $photo
    return $result
}

# True when the library performs FEATURE (one of the names above).
proc ::vekfeatures::has {feature} {
    set red_pair {{#0a0000 #150000}}
    set spot {{#000000 #000000 #000000} {#000000 #a0a0a0 #000000} {#000000 #000000 #000000}}
    switch -glob -- $feature {
        nearest {
            lassign [after_transform $red_pair {-width 4 -height 1}] code w h
            return [expr {$code == 0 && $w == 4 && $h == 1}]
        }
        algo2 {
            # Bilinear turns reds 10 21 into 10 10 15 21; nearest repeats them.
            lassign [after_transform $red_pair {-width 4 -height 1 -algo 2}] code w h data
            return [expr {$code == 0 && [lindex $data 0 2] eq "#0f0000"}]
        }
        rotate {
            lassign [after_transform $red_pair {-rotate 90}] code w h
            return [expr {$code == 0 && $w == 1 && $h == 2}]
        }
        gray {
            lassign [after_transform {{#c86400}} {-gray 1}] code w h data
            return [expr {$code == 0 && [lindex $data 0 0] eq "#646464"}]
        }
        bw {
            lassign [after_transform {{#646464}} {-bw 1}] code w h data
            return [expr {$code == 0 && [lindex $data 0 0] eq "#000000"}]
        }
        filter[1-6] {
            set number [string range $feature end end]
            set before [after_transform $spot {-scale 100}]
            set after [after_transform $spot [list -filter $number]]
            return [expr {[lindex $after 0] == 0 && [lindex $after 3] ne [lindex $before 3]}]
        }
        imgcopyalpha - imgcolorreduce {
            return [expr {[info commands ::VEK::$feature] ne ""}]
        }
    }
    error "unknown feature \"$feature\": should be one of [join $::vekfeatures::names {, }]"
}

# A dict of every feature name to 1 or 0.
proc ::vekfeatures::all {} {
    variable names
    set result {}
    foreach feature $names {
        dict set result $feature [has $feature]
    }
    return $result
}
