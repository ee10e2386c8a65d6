# Camera JPEGs: the EXIF orientation (APP1) read and applied, and the EXIF
# and the colour profile (ICC, APP2) carried into a JPEG output. Bytes from
# outside are checked at every step: a fault in them costs the EXIF (with
# a note), never the picture.

namespace eval ::vekphoto::exif {
    # A header of more segments than this is taken as hostile.
    variable max_segments 1000
}

# The APP1 and APP2 segments of a JPEG file before its image data, as a
# list of {marker payload}: "" for a file that is no JPEG. An error names
# what is wrong with the header.
proc ::vekphoto::exif::read_segments {file} {
    variable max_segments
    set channel [open $file rb]
    try {
        if {[read $channel 2] ne "\xff\xd8"} {
            return {}
        }
        set segments {}
        for {set count 0} {$count < $max_segments} {incr count} {
            set bytes [read $channel 2]
            if {[string length $bytes] < 2} {
                error "the file ends inside its header"
            }
            binary scan $bytes cucu lead marker
            if {$lead != 0xff} {
                error "a segment does not start with a marker"
            }
            # Fill bytes before a marker.
            while {$marker == 0xff} {
                if {[binary scan [read $channel 1] cu marker] != 1} {
                    error "the file ends inside its header"
                }
            }
            # Start of scan or end of image: the header is over.
            if {$marker == 0xda || $marker == 0xd9} {
                return $segments
            }
            if {$marker == 0x01 || ($marker >= 0xd0 && $marker <= 0xd7)} {
                continue
            }
            if {[binary scan [read $channel 2] Su length] != 1 || $length < 2} {
                error "a segment has no valid length"
            }
            set payload [read $channel [expr {$length - 2}]]
            if {[string length $payload] != $length - 2} {
                error "a segment is cut short"
            }
            # APP1, APP2 and the frame header with the picture's size.
            if {$marker == 0xe1 || $marker == 0xe2 || ($marker >= 0xc0 && $marker <= 0xcf
                    && $marker != 0xc4 && $marker != 0xc8 && $marker != 0xcc)} {
                lappend segments [list $marker $payload]
            }
        }
        error "more than $max_segments segments before the picture"
    } finally {
        close $channel
    }
}

# The EXIF of an APP1 payload: a dict with orientation (1 to 8, 1 when the
# tag is absent), at (where the value of each Orientation entry lies in the
# payload) and next (where IFD0's link to the next IFD lies), plus order
# (II or MM); "" for an APP1 that is no EXIF. Of two Orientation entries
# the first counts, as exiftool, libvips and ImageMagick take it (Pillow
# takes the last). Only IFD0 is read, so no chain of IFDs is followed. An
# error says what is malformed.
proc ::vekphoto::exif::parse {payload} {
    if {[string range $payload 0 5] ne "Exif\0\0"} {
        return {}
    }
    set base 6
    set size [expr {[string length $payload] - $base}]
    if {$size < 8} {
        error "its TIFF header is cut short"
    }
    set order [string range $payload $base [expr {$base + 1}]]
    switch -exact -- $order {
        II { lassign {su iu} short long }
        MM { lassign {Su Iu} short long }
        default { error "its byte order is neither II nor MM" }
    }
    binary scan $payload @[expr {$base + 2}]$short magic
    if {$magic != 42} {
        error "its TIFF header has no 42"
    }
    binary scan $payload @[expr {$base + 4}]$long ifd
    if {$ifd < 8 || $ifd > $size - 2} {
        error "its first IFD lies outside the segment (offset $ifd of $size bytes)"
    }
    binary scan $payload @[expr {$base + $ifd}]$short count
    if {$ifd + 2 + 12 * $count + 4 > $size} {
        error "its first IFD claims $count entries, more than the segment holds"
    }
    set result [dict create orientation 1 at {} order $order \
        next [expr {$base + $ifd + 2 + 12 * $count}]]
    for {set n 0} {$n < $count} {incr n} {
        set entry [expr {$base + $ifd + 2 + 12 * $n}]
        binary scan $payload @$entry${short}${short}$long tag type values
        if {$tag != 0x0112} {
            continue
        }
        if {$type != 3 || $values != 1} {
            error "its orientation is not one SHORT (type $type, count $values)"
        }
        binary scan $payload @[expr {$entry + 8}]$short orientation
        if {$orientation < 1 || $orientation > 8} {
            error "its orientation $orientation is none of 1 to 8"
        }
        if {[llength [dict get $result at]] == 0} {
            dict set result orientation $orientation
        }
        dict lappend result at [expr {$entry + 8}]
    }
    return $result
}

# What a JPEG input brings: a dict with orientation, exif (the APP1 payload
# to write back, or ""), icc (the APP2 profile payloads in order), note
# (why its EXIF was ignored, or "") and, when its header says, size.
proc ::vekphoto::exif::camera_data {file} {
    set data [dict create orientation 1 exif {} icc {} note {}]
    # A file that cannot be read is the reader's to report.
    if {![file readable $file]} {
        return $data
    }
    if {[catch {read_segments $file} segments]} {
        dict set data note "EXIF ignored: $segments"
        return $data
    }
    foreach segment $segments {
        lassign $segment marker payload
        if {$marker >= 0xc0 && $marker <= 0xcf} {
            if {[binary scan $payload cuSuSu precision height width] == 3} {
                dict set data size [list $width $height]
            }
            continue
        }
        if {$marker == 0xe2} {
            if {[string range $payload 0 11] eq "ICC_PROFILE\0" && [string length $payload] > 14} {
                dict lappend data icc $payload
            }
            continue
        }
        if {[dict get $data exif] ne "" || [dict get $data note] ne ""} {
            continue
        }
        if {[catch {parse $payload} exif]} {
            dict set data note "EXIF ignored: $exif"
            continue
        }
        if {$exif eq ""} {
            continue
        }
        dict set data orientation [dict get $exif orientation]
        dict set data exif $payload
        dict set data layout $exif
    }
    return $data
}

# The EXIF payload to write: every Orientation entry set to upright when
# the picture is written upright (any reader, whichever entry it takes,
# then shows it so), and no link to IFD1, whose thumbnail shows the
# picture as it was.
proc ::vekphoto::exif::written_exif {data upright} {
    set payload [dict get $data exif]
    if {$payload eq ""} {
        return ""
    }
    set layout [dict get $data layout]
    set format [expr {[dict get $layout order] eq "II" ? "s" : "S"}]
    set long [expr {[dict get $layout order] eq "II" ? "i" : "I"}]
    if {$upright} {
        foreach at [dict get $layout at] {
            set payload [string replace $payload $at [expr {$at + 1}] [binary format $format 1]]
        }
    }
    set next [dict get $layout next]
    set payload [string replace $payload $next [expr {$next + 3}] [binary format $long 0]]
    return $payload
}

# The JPEG BYTES with the segments (a list of {marker payload}) after its
# start (and its JFIF segment, which readers want first).
proc ::vekphoto::exif::splice {bytes segments} {
    if {[llength $segments] == 0} {
        return $bytes
    }
    if {[string range $bytes 0 1] ne "\xff\xd8"} {
        error "the JPEG written has no start marker"
    }
    set at 2
    if {[string range $bytes 2 3] eq "\xff\xe0" && [binary scan $bytes @4Su length] == 1} {
        incr at [expr {2 + $length}]
    }
    set inserted ""
    foreach segment $segments {
        lassign $segment marker payload
        append inserted [binary format ccS 0xff $marker \
            [expr {[string length $payload] + 2}]] $payload
    }
    return [string range $bytes 0 [expr {$at - 1}]]$inserted[string range $bytes $at end]
}

# PHOTO turned upright from the EXIF ORIENTATION: quarter turns with the
# library, mirrors with Tk's copy. Returns the photo (a new one after a
# mirror; the old one is deleted).
proc ::vekphoto::exif::upright {photo orientation} {
    set turn [dict get {1 {} 2 {} 3 180 4 {} 5 90 6 90 7 90 8 270} $orientation]
    set mirror [dict get {1 {} 2 {-1 1} 3 {} 4 {1 -1} 5 {-1 1} 6 {} 7 {1 -1} 8 {}} $orientation]
    if {$turn ne ""} {
        ::VEK::imgtransform $photo -rotate $turn
    }
    if {$mirror ne ""} {
        set mirrored [image create photo]
        if {[catch {$mirrored copy $photo -subsample {*}$mirror} message]} {
            image delete $mirrored
            error $message
        }
        image delete $photo
        set photo $mirrored
    }
    return $photo
}

# The camera data of INPUT (see camera_data), without orientation and note
# when the run is not to look at its EXIF.
proc ::vekphoto::camera_input {config input} {
    set camera [::vekphoto::exif::camera_data $input]
    if {[dict get $config keep_orientation] && [dict get $config strip]} {
        dict set camera note ""
        dict set camera orientation 1
    }
    return $camera
}

# The JPEG BYTES with the EXIF and the colour profile of CAMERA, unless
# -strip.
proc ::vekphoto::keep_camera_data {config camera bytes} {
    if {[dict get $config strip]} {
        return $bytes
    }
    set segments {}
    set exif [::vekphoto::exif::written_exif $camera \
        [expr {![dict get $config keep_orientation]}]]
    if {$exif ne ""} {
        lappend segments [list 0xe1 $exif]
    }
    foreach profile [dict get $camera icc] {
        lappend segments [list 0xe2 $profile]
    }
    return [::vekphoto::exif::splice $bytes $segments]
}
