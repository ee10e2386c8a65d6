# The tool's JPEG decisions: quarter turns and mirrors of a JPEG done on its
# coded blocks, without loss; the quality a JPEG is written at (the input's
# own where it is a JPEG); a gray picture written as a gray JPEG; and JPEGs
# Img cannot read (CMYK, YCCK, arithmetic coding) read by the helper. Each
# needs the helper (libVEKPhotoTool, built with libjpeg); without it the
# tool does what Img can.

namespace eval ::vekphoto::jpeg {
    # The quality of a JPEG made from a picture that is no JPEG, or from a
    # JPEG whose tables are none of libjpeg's scaled ones.
    variable default_quality 92
    # The turns as 2 x 2 matrices on (x, y), y downwards: -rotate's
    # clockwise quarter turns, and the EXIF orientations' turns to upright
    # (as ::vekphoto::exif::upright makes them: the turn, then the mirror).
    variable turns {0 {1 0 0 1} 90 {0 -1 1 0} 180 {-1 0 0 -1} 270 {0 1 -1 0}}
    variable uprights {1 {1 0 0 1} 2 {-1 0 0 1} 3 {-1 0 0 -1} 4 {1 0 0 -1}
        5 {0 1 1 0} 6 {0 -1 1 0} 7 {0 -1 -1 0} 8 {0 1 -1 0}}
}

# Whether the helper's JPEG command COMMAND can be called.
proc ::vekphoto::jpeg::has {command} {
    return [expr {[::vekshared::load_helper] eq ""
        && [info commands ::vekphoto::$command] ne ""}]
}

# The contents of FILE when it starts as a JPEG, else "".
proc ::vekphoto::jpeg::file_bytes {file} {
    if {[catch {open $file rb} channel]} {
        return ""
    }
    try {
        if {[read $channel 3] ne "\xff\xd8\xff"} {
            return ""
        }
        seek $channel 0
        return [read $channel]
    } finally {
        close $channel
    }
}

# The quality the JPEG FILE was written at, estimated from its quantisation
# tables; "" for a file that is no JPEG, whose tables are not libjpeg's, or
# where the helper is missing.
proc ::vekphoto::jpeg::quality {file} {
    if {![has jpeg_quality]} {
        return ""
    }
    set bytes [file_bytes $file]
    if {$bytes eq "" || [catch {::vekphoto::jpeg_quality $bytes} quality]} {
        return ""
    }
    return $quality
}

# The quality to write OUTPUT's FORMAT at for INPUT: -quality, else the JPEG
# input's own, else the default; "" for a format that has none.
proc ::vekphoto::jpeg::output_quality {config input format} {
    variable default_quality
    if {$format ne "jpeg"} {
        return ""
    }
    if {[dict get $config quality] ne ""} {
        return [dict get $config quality]
    }
    set quality [quality $input]
    return [expr {$quality eq "" ? $default_quality : $quality}]
}

# PHOTO as a JPEG at QUALITY: of one component where the picture is gray,
# else Img's three.
proc ::vekphoto::jpeg::encode {photo quality} {
    variable default_quality
    if {$quality eq ""} {
        set quality $default_quality
    }
    if {[has gray_jpeg]} {
        set bytes [::vekphoto::gray_jpeg $photo $quality]
        if {$bytes ne ""} {
            return $bytes
        }
    }
    return [::vekshared::photo_bytes $photo [list jpeg -quality $quality]]
}

proc ::vekphoto::jpeg::multiply {a b} {
    lassign $a a1 a2 a3 a4
    lassign $b b1 b2 b3 b4
    return [list [expr {$a1 * $b1 + $a2 * $b3}] [expr {$a1 * $b2 + $a2 * $b4}] \
        [expr {$a3 * $b1 + $a4 * $b3}] [expr {$a3 * $b2 + $a4 * $b4}]]
}

# What the run does to a JPEG whose EXIF says ORIENTATION, when that is
# nothing but quarter turns and mirrors: {transpose mirror_x mirror_y}
# (transposed first), for ::vekphoto::turn_jpeg; "" when it does anything
# else, or nothing.
proc ::vekphoto::jpeg::pure_turn {config orientation} {
    variable turns
    variable uprights
    if {[dict get $config fit] ne "" || [dict get $config reduce] ne ""
            || [dict get $config quality] ne ""} {
        return ""
    }
    set plan [::vekrules::plan [dict get $config words]]
    if {$plan eq "" || [llength [dict remove [dict get $plan given] -rotate]] > 0} {
        return ""
    }
    set rotate [dict get $plan values -rotate]
    set matrix [dict get $uprights [expr {[dict get $config keep_orientation] ? 1 : $orientation}]]
    if {[dict exists $turns $rotate]} {
        set matrix [multiply [dict get $turns $rotate] $matrix]
    }
    if {$matrix eq {1 0 0 1}} {
        return ""
    }
    lassign $matrix m1 m2 m3 m4
    if {$m1 == 0} {
        # (x, y) to (m2 y, m3 x): the transpose, then the mirrors.
        return [list 1 [expr {$m2 < 0}] [expr {$m3 < 0}]]
    }
    return [list 0 [expr {$m1 < 0}] [expr {$m4 < 0}]]
}

# For a JPEG INPUT (FACTS from ::veklimits::inspect, CAMERA its camera
# data) written as the JPEG OUTPUT when the run only turns it: the turn
# done on the coded blocks, the metadata kept as for any JPEG output, the
# file written. Returns process's outcome, or "" where the picture must be
# decoded instead: another operation, no helper, sides that are not whole
# coding units along a turned edge, a stream with faults (the decoder
# reports them).
proc ::vekphoto::jpeg::turn_without_loss {config input output format facts camera} {
    if {$format ne "jpeg" || [dict get $facts format] ne "jpeg" || ![has turn_jpeg]} {
        return ""
    }
    set turn [pure_turn $config [dict get $camera orientation]]
    if {$turn eq ""} {
        return ""
    }
    set bytes [file_bytes $input]
    set limits [dict get $config limits]
    if {$bytes eq "" || [catch {::vekphoto::turn_jpeg $bytes {*}$turn [dict get $limits scans] \
            [dict get $limits memory]} turned] || $turned eq ""} {
        return ""
    }
    set outcome [::vekphoto::outcome]
    if {[dict get $camera note] ne ""} {
        dict lappend outcome notes [list $input [dict get $camera note]]
    }
    # The EXIF's pixel sizes are those written: a transposed turn swaps them.
    lassign {{} {}} width height
    if {[dict exists $camera size]} {
        lassign [dict get $camera size] width height
        if {[lindex $turn 0]} {
            lassign [list $height $width] width height
        }
    }
    if {[catch {::vekphoto::keep_camera_data $config $camera $turned jpeg $width $height} \
            turned]} {
        dict set outcome failure [list $output "cannot write: $turned"]
        return $outcome
    }
    if {[catch {::vekshared::write_file $output $turned \
            [list ::vekphoto::writing $output]} message]} {
        dict set outcome failure [list $output "cannot write: $message"]
    }
    return $outcome
}

# The photo of the JPEG INPUT decoded whole by the helper, for one that Img
# cannot read; "" where the helper cannot either. Without Img at all the
# tool says what to install, as for any JPEG. An error is a refusal of the
# run's limits.
proc ::vekphoto::jpeg::read_whole {config input} {
    if {![::vekphoto::has_img] || ![has read_jpeg]} {
        return ""
    }
    set bytes [file_bytes $input]
    if {$bytes eq ""} {
        return ""
    }
    return [::vekphoto::helper_decode $config $bytes 1]
}
