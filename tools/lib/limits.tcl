# What one input file may cost, checked from its header before any pixel
# memory is taken: a file of a few hundred bytes can declare a picture of
# gigabytes, or a progressive JPEG thousands of scans that each walk the
# whole picture. Shared by the vekphoto tool and the viewer.
#
#   ::veklimits::resolve GIVEN
#       The limits as a dict {pixels N scans N memory N} (0: no limit) from
#       GIVEN, a dict of the values given with the options (pixels, scans,
#       memory), else the environment, else the defaults. An error names
#       the option or variable whose value is bad.
#   ::veklimits::inspect FILE LIMITS
#       What FILE's first bytes say: a dict with format (by its signature,
#       "" for none known) and, where the header declares them, width,
#       height and, for a JPEG, scans, progressive, components and
#       ends_early (1: cut short, no end marker after its scans). An error
#       is a refusal in the user's words, naming the limit and how to raise
#       it, or a kind of file that would be read wrong (TIFFs with alpha or
#       in Lab colours). A file that cannot be read is left to the reader
#       to report.
#   ::veklimits::describe KIND VALUE
#       VALUE as the limits' messages write it.

namespace eval ::veklimits {
    # Pixels an image: 2^27, the area that ImageMagick's resource policy
    # allows (128MP); scans a JPEG: the 500 that libjpeg-turbo's own tools
    # allow where asked to limit them; bytes a decode: 1 GiB.
    variable defaults {pixels 134217728 scans 500 memory 1073741824}
    variable options {pixels -max-pixels scans -max-scans memory -max-memory}
    variable variables {pixels VEKPHOTO_MAX_PIXELS scans VEKPHOTO_MAX_SCANS memory VEKPHOTO_MAX_MEMORY}
    variable units {K 1024 M 1048576 G 1073741824 T 1099511627776}
    # How much of a file is read at once while its JPEG scans are counted.
    variable chunk 1048576
}

proc ::veklimits::raise_hint {kind} {
    variable options
    variable variables
    return "raise it with [dict get $options $kind] or [dict get $variables $kind]"
}

# TEXT as a limit: a whole number, for pixels and memory with K, M, G or T
# (powers of 1024) after it; 0 is no limit. "" when it is none.
proc ::veklimits::value {kind text} {
    variable units
    set pattern [expr {$kind eq "scans" ? {^([0-9]+)$} : {^([0-9]+)([KMGTkmgt]?)[Bb]?$}}]
    if {![regexp $pattern [string trim $text] -> number unit]} {
        return ""
    }
    set number [string trimleft $number 0]
    if {$number eq ""} {
        set number 0
    }
    if {[string length $number] > 18} {
        return ""
    }
    if {[info exists unit] && $unit ne ""} {
        set number [expr {$number * [dict get $units [string toupper $unit]]}]
    }
    return $number
}

proc ::veklimits::resolve {given} {
    global env
    variable defaults
    variable options
    variable variables
    set limits $defaults
    foreach kind {pixels scans memory} {
        set what [dict get $options $kind]
        if {[dict exists $given $kind]} {
            set text [dict get $given $kind]
        } elseif {[info exists env([dict get $variables $kind])]
                && $env([dict get $variables $kind]) ne ""} {
            set text $env([dict get $variables $kind])
            set what [dict get $variables $kind]
        } else {
            continue
        }
        set number [value $kind $text]
        if {$number eq ""} {
            set example [dict get {pixels {268435456 or 256M} scans 1000 memory {2G}} $kind]
            error "$what needs a whole number (0 for no limit), such as $example, not \"$text\""
        }
        dict set limits $kind $number
    }
    return $limits
}

proc ::veklimits::describe {kind value} {
    switch -exact -- $kind {
        pixels {
            if {$value >= 1048576 && $value % 1048576 == 0} {
                return "$value pixels ([expr {$value / 1048576}]M)"
            }
            return "$value pixels"
        }
        scans {
            return "$value scans"
        }
        memory {
            foreach {unit size} {G 1073741824 M 1048576 K 1024} {
                if {$value >= $size} {
                    return "[format %.3g [expr {double($value) / $size}]] ${unit}B"
                }
            }
            return "$value bytes"
        }
    }
}

# The refusal of a file over a limit of LIMITS; nothing when within it.
proc ::veklimits::check {limits kind amount what} {
    set limit [dict get $limits $kind]
    if {$limit > 0 && $amount > $limit} {
        set per [dict get {pixels "an image" scans "a JPEG" memory "a decode"} $kind]
        error "refused: $what; the limit is [describe $kind $limit] $per\
            ([raise_hint $kind])"
    }
}

# The format that the first bytes HEAD announce, or "".
proc ::veklimits::signature {head} {
    foreach {format pattern} {
        png {^\x89PNG\r\n\x1a\n}
        jpeg {^\xff\xd8\xff}
        gif {^GIF8[79]a}
        bmp {^BM}
        tiff {^(II\*\x00|MM\x00\*|II\+\x00|MM\x00\+)}
        ppm {^P[1-6][\s#]}
        sun {^\x59\xa6\x6a\x95}
        sgi {^\x01\xda}
        ico {^\x00\x00[\x01\x02]\x00[^\x00]}
        xpm {^/\* XPM \*/}
        xbm {^\s*#define\s}
        ps {^(%!|%PDF|\xc5\xd0\xd3\xc6)}
        pcx {^\x0a[\x00\x02-\x05]\x01}
        dted {^(UHL|VOL|HDR)}
        flir {^(FFF\x00|AFF\x00)}
    } {
        if {[regexp $pattern $head]} {
            return $format
        }
    }
    # A Targa file has no signature: a known image type, colour map type and
    # depth in its header, and a size.
    if {[binary scan $head @1cucu map_type type] == 2 && [binary scan $head @16cu depth] == 1
            && $map_type in {0 1} && $type in {1 2 3 9 10 11} && $depth in {8 15 16 24 32}} {
        return tga
    }
    return ""
}

proc ::veklimits::inspect {file limits} {
    if {[catch {open $file rb} channel]} {
        return [dict create format ""]
    }
    try {
        set head [read $channel 4096]
        set format [signature $head]
        set facts [dict create format $format]
        if {$format eq "jpeg"} {
            seek $channel 2
            set facts [dict merge $facts [jpeg $channel $limits]]
        } else {
            set size [declared_size $format $head $channel]
            if {[llength $size] == 2} {
                lassign $size width height
                dict set facts width $width
                dict set facts height $height
                check_size $limits $width $height 0
            }
            if {$format eq "tiff" && [set problem [tiff_problem $channel]] ne ""} {
                error $problem
            }
        }
    } finally {
        close $channel
    }
    return $facts
}

# The pixels and the memory of a picture of WIDTH x HEIGHT: Tk keeps 4 bytes
# a pixel, and a decoder may need EXTRA bytes besides.
proc ::veklimits::check_size {limits width height extra} {
    set pixels [expr {$width * $height}]
    check $limits pixels $pixels "it declares $width x $height pixels ($pixels)"
    set bytes [expr {4 * $pixels + $extra}]
    check $limits memory $bytes "decoding it would take about [describe memory $bytes]"
}

# The width and height that the header of a file of FORMAT declares
# (HEAD, its first bytes; CHANNEL for what lies further in), or "".
proc ::veklimits::declared_size {format head channel} {
    switch -exact -- $format {
        png {
            # The IHDR chunk comes first.
            if {[string range $head 12 15] eq "IHDR" && [binary scan $head @16IuIu w h] == 2} {
                return [list $w $h]
            }
        }
        gif {
            return [gif_size $head $channel]
        }
        bmp {
            if {[binary scan $head @14iu header] != 1} {
                return ""
            }
            if {$header == 12 && [binary scan $head @18susu w h] == 2} {
                return [list $w $h]
            }
            if {[binary scan $head @18ii w h] == 2} {
                return [list [expr {abs($w)}] [expr {abs($h)}]]
            }
        }
        tiff {
            return [tiff_size $channel]
        }
        ppm {
            # The header's words, comments left out: magic, width, height.
            set text [regsub -all {#[^\n\r]*} [string range $head 0 1023] " "]
            if {[regexp {^P[1-6]\s+([0-9]+)\s+([0-9]+)} $text -> w h]} {
                return [list [scan $w %lld] [scan $h %lld]]
            }
        }
        sun {
            if {[binary scan $head @4IuIu w h] == 2} {
                return [list $w $h]
            }
        }
        sgi {
            if {[binary scan $head @6SuSu w h] == 2} {
                return [list $w $h]
            }
        }
        pcx {
            if {[binary scan $head @4sususu x0 y0 x1 y1] == 4} {
                return [list [expr {max(0, $x1 - $x0 + 1)}] [expr {max(0, $y1 - $y0 + 1)}]]
            }
        }
        tga {
            if {[binary scan $head @12susu w h] == 2} {
                return [list $w $h]
            }
        }
        xbm {
            if {[regexp {#define\s+\S*width\s+([0-9]+)} $head -> w]
                    && [regexp {#define\s+\S*height\s+([0-9]+)} $head -> h]} {
                return [list [scan $w %lld] [scan $h %lld]]
            }
        }
        xpm {
            if {[regexp {"\s*([0-9]+)\s+([0-9]+)\s+[0-9]+\s+[0-9]+} $head -> w h]} {
                return [list [scan $w %lld] [scan $h %lld]]
            }
        }
    }
    return ""
}

# A GIF's size: its logical screen, or its first frame where that reaches
# farther (what Tk reads by default).
proc ::veklimits::gif_size {head channel} {
    if {[binary scan $head @6susucu w h flags] != 3} {
        return ""
    }
    set at 13
    if {$flags & 0x80} {
        incr at [expr {3 << (($flags & 7) + 1)}]
    }
    seek $channel $at
    # Extensions before the first frame, each a chain of sub-blocks.
    for {set blocks 0} {$blocks < 100000} {incr blocks} {
        if {[binary scan [read $channel 1] cu introducer] != 1} {
            break
        }
        if {$introducer == 0x2c} {
            if {[binary scan [read $channel 8] susususu left top fw fh] == 4} {
                set w [expr {max($w, $left + $fw)}]
                set h [expr {max($h, $top + $fh)}]
            }
            break
        }
        if {$introducer != 0x21 || [string length [read $channel 1]] != 1} {
            break
        }
        while {[binary scan [read $channel 1] cu length] == 1 && $length > 0} {
            seek $channel $length current
        }
    }
    return [list $w $h]
}

# A TIFF's first picture (IFD 0): ImageWidth and ImageLength, classic or
# BigTIFF; "" where it does not say.
proc ::veklimits::tiff_size {channel} {
    set fields [tiff_fields $channel]
    if {[dict exists $fields 256] && [dict exists $fields 257]} {
        return [list [dict get $fields 256] [dict get $fields 257]]
    }
    return ""
}

# The first value of the tags of a TIFF's first picture that the checks
# read, by tag: ImageWidth, ImageLength, Photometric and ExtraSamples.
proc ::veklimits::tiff_fields {channel} {
    seek $channel 0
    set header [read $channel 16]
    set little [expr {[string range $header 0 1] eq "II"}]
    lassign [expr {$little ? {su iu wu} : {Su Iu Wu}}] short long wide
    if {[binary scan $header @2$short version] != 1} {
        return {}
    }
    set big [expr {$version == 43}]
    if {$big} {
        binary scan $header @8$wide ifd
    } else {
        binary scan $header @4$long ifd
    }
    seek $channel $ifd
    if {$big} {
        set count_bytes 8
        set entry_bytes 20
        set count_format $wide
    } else {
        set count_bytes 2
        set entry_bytes 12
        set count_format $short
    }
    if {[binary scan [read $channel $count_bytes] $count_format count] != 1} {
        return {}
    }
    set fields {}
    set entries [read $channel [expr {min($count, 4096) * $entry_bytes}]]
    for {set n 0} {$n < min($count, 4096)} {incr n} {
        set at [expr {$n * $entry_bytes}]
        if {[binary scan $entries @$at${short}$short tag type] != 2} {
            break
        }
        if {$tag ni {256 257 262 338}} {
            continue
        }
        set value_at [expr {$at + ($big ? 12 : 8)}]
        # SHORT, LONG or LONG8: the first value, which is in the entry.
        set format [dict get [list 3 $short 4 $long 16 $wide] [expr {$type in {3 4 16} ? $type : 4}]]
        if {[binary scan $entries @$value_at$format value] == 1} {
            dict set fields $tag $value
        }
    }
    return $fields
}

# Why the TIFF on CHANNEL cannot be read right, or "": the kinds that
# the Img extension's TIFF reader gives a wrong picture of.
proc ::veklimits::tiff_problem {channel} {
    set fields [tiff_fields $channel]
    if {[dict exists $fields 338] && [dict get $fields 338] in {1 2}} {
        return "cannot read: a TIFF with transparency (an alpha channel), which the TIFF\
            reader here makes opaque and darkens; save it as PNG, or as a TIFF without alpha"
    }
    if {[dict exists $fields 262] && [dict get $fields 262] in {8 9 10}} {
        return "cannot read: a TIFF in Lab colours, which the TIFF reader here makes\
            lighter; convert it to RGB first"
    }
    return ""
}

# A JPEG's frame and scans, the CHANNEL just after its start marker: the
# size is checked as soon as the frame header declares it, the scans as
# they come, the memory once the scans are known. The markers are found as
# libjpeg finds them: any byte up to an 0xff that is followed by neither 0
# (a stuffed byte of the entropy-coded data), a restart marker (inside a
# scan) nor another 0xff (fill). libjpeg's buffer for the whole picture is
# counted where it needs one: for a progressive JPEG, or a sequential one
# whose scans each hold some of the components.
proc ::veklimits::jpeg {channel limits} {
    set facts [dict create scans 0 progressive 0]
    set scans 0
    set ended 0
    set scan_start ""
    while {1} {
        set marker [next_marker $channel]
        if {$marker eq "" || $marker == 0xd9} {
            set ended [expr {$marker ne ""}]
            break
        }
        if {$marker == 0x01} {
            continue
        }
        if {[binary scan [read $channel 2] Su length] != 1 || $length < 2} {
            break
        }
        set start [tell $channel]
        if {$marker == 0xda} {
            incr scans
            check $limits scans $scans "it has more than [dict get $limits scans] scans"
            # A sequential JPEG whose first scan holds every component has
            # no other, and libjpeg reads no further: the rest of the file
            # needs no walk.
            if {$scans == 1 && ![dict get $facts progressive] && [dict exists $facts components]
                    && [binary scan [read $channel 1] cu in_scan] == 1
                    && $in_scan >= [llength [dict get $facts components]]} {
                set scan_start $start
                break
            }
        } elseif {$marker >= 0xc0 && $marker <= 0xcf && $marker ni {196 200 204}
                && ![dict exists $facts width]} {
            set frame [read $channel [expr {$length - 2}]]
            if {[binary scan $frame cuSuSucu precision height width count] != 4} {
                break
            }
            set components {}
            for {set n 0} {$n < $count} {incr n} {
                if {[binary scan $frame @[expr {6 + 3 * $n + 1}]cu sampling] == 1} {
                    lappend components [list [expr {$sampling >> 4}] [expr {$sampling & 15}]]
                }
            }
            dict set facts width $width
            dict set facts height $height
            dict set facts components $components
            # SOF2, 6, 10 and 14 (numbers: "in" compares strings).
            dict set facts progressive [expr {$marker in {194 198 202 206}}]
            check_size $limits $width $height 0
        }
        seek $channel [expr {$start + $length - 2}]
    }
    dict set facts scans $scans
    if {$scan_start ne ""} {
        set ended [has_end $channel $scan_start]
    }
    # Cut short after its header: libjpeg fills what is missing with gray
    # and the decode succeeds, so only this tells.
    dict set facts ends_early [expr {$scans > 0 && !$ended}]
    if {[dict exists $facts width]} {
        # The frame's size alone was checked at its header; a coefficient
        # buffer adds to it.
        if {[dict get $facts progressive] || $scans > 1} {
            set extra [coefficient_bytes [dict get $facts width] [dict get $facts height] \
                [dict get $facts components]]
            check_size $limits [dict get $facts width] [dict get $facts height] $extra
        }
    }
    return $facts
}

# Whether the JPEG on CHANNEL, whose one scan begins at START, has its end
# marker. Coded data never holds 0xff 0xd9, so its last bytes tell at once
# unless something was appended after the end; the markers from START on
# tell then.
proc ::veklimits::has_end {channel start} {
    seek $channel 0 end
    set size [tell $channel]
    seek $channel [expr {max($start, $size - 65536)}]
    if {[string first \xff\xd9 [read $channel]] >= 0} {
        return 1
    }
    seek $channel $start
    while {[set marker [next_marker $channel]] ne ""} {
        if {$marker == 0xd9} {
            return 1
        }
    }
    return 0
}

# The next marker's code from CHANNEL's position on, the channel left
# after it; "" at the end of the file.
proc ::veklimits::next_marker {channel} {
    variable chunk
    # Small reads first: most markers follow closely.
    set size 4096
    while {1} {
        set base [tell $channel]
        set bytes [read $channel $size]
        set size [expr {min(2 * $size, $chunk)}]
        if {$bytes eq ""} {
            return ""
        }
        if {[regexp -indices {\xff+[^\x00\xd0-\xd7\xff]} $bytes found]} {
            set at [lindex $found 1]
            seek $channel [expr {$base + $at + 1}]
            binary scan [string index $bytes $at] cu marker
            return $marker
        }
        # A marker may begin in this chunk's last bytes of fill.
        regexp {\xff*$} $bytes fill
        if {[eof $channel]} {
            return ""
        }
        seek $channel [expr {$base + max(1, [string length $bytes] - [string length $fill])}]
    }
}

# libjpeg's buffer of a picture's coefficients, which a progressive JPEG
# (or one of several scans) fills scan by scan: 64 of 2 bytes a block of
# 8 x 8 for each component, at its sampling.
proc ::veklimits::coefficient_bytes {width height components} {
    set most_h 1
    set most_v 1
    foreach sampling $components {
        lassign $sampling h v
        set most_h [expr {max($most_h, $h)}]
        set most_v [expr {max($most_v, $v)}]
    }
    set bytes 0
    foreach sampling $components {
        lassign $sampling h v
        set h [expr {max(1, $h)}]
        set v [expr {max(1, $v)}]
        set columns [expr {($width * $h + $most_h - 1) / $most_h}]
        set rows [expr {($height * $v + $most_v - 1) / $most_v}]
        # Whole blocks, rounded up to whole sampling units.
        set blocks_across [expr {(($columns + 7) / 8 + $h - 1) / $h * $h}]
        set blocks_down [expr {(($rows + 7) / 8 + $v - 1) / $v * $v}]
        incr bytes [expr {$blocks_across * $blocks_down * 128}]
    }
    return $bytes
}
