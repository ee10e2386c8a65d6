# A photo's metadata: the EXIF (with its orientation), the colour profile
# (ICC), XMP and IPTC read from a JPEG, PNG or TIFF input and carried into a
# JPEG, PNG or TIFF output. Bytes from outside are checked at every step: a
# fault in one piece costs that piece (with a note), never the picture, and
# no size is trusted beyond the file's length.

namespace eval ::vekphoto::metadata {
    # A JPEG header of more segments than this is taken as hostile; a PNG
    # is looked into as far as this many chunks (its image data may come
    # in thousands).
    variable max_segments 1000
    variable max_chunks 100000
    # An inflated PNG profile or text larger than this is taken as a bomb.
    variable max_inflated [expr {64 << 20}]
    # Bytes of each TIFF type, and the unit a change of byte order swaps.
    variable type_size {1 1 2 1 3 2 4 4 5 8 6 1 7 1 8 2 9 4 10 8 11 4 12 8 13 4}
    variable type_unit {1 1 2 1 3 2 4 4 5 4 6 1 7 1 8 2 9 4 10 4 11 4 12 8 13 4}
    # The IFDs an EXIF links to: EXIF, GPS and interoperability.
    variable sub_ifds {34665 34853 40965}
    # Tags of a TIFF's IFD0 that describe its pixels (their layout, old-style
    # JPEG, a map's scale and place, which a resize makes wrong), or that
    # the other pieces carry (ICC, XMP, IPTC, Photoshop): no part of its
    # EXIF.
    variable layout_tags {
        254 255 256 257 258 259 262 263 266 273 277 278 279 280 281 282 283 284 290 291
        292 293 296 297 301 317 318 319 320 322 323 324 325 338 339 340 341 347 513 514
        530 531 532 700 33723 34377 34675 37724
        512 515 517 518 519 520 521 33550 33922 34264 34735 34736 34737
    }
    variable xmp_header "http://ns.adobe.com/xap/1.0/\0"
}

proc ::vekphoto::metadata::codes {order} {
    return [expr {$order eq "II" ? {su iu} : {Su Iu}}]
}

# COUNT bytes at OFFSET of the open CHANNEL of SIZE bytes; an error when
# they lie outside it.
proc ::vekphoto::metadata::channel_bytes {channel size offset count} {
    if {$offset < 0 || $count < 0 || $offset + $count > $size} {
        error "a value lies outside the file"
    }
    seek $channel $offset
    return [::read $channel $count]
}

proc ::vekphoto::metadata::blob_bytes {blob offset count} {
    if {$offset < 0 || $count < 0 || $offset + $count > [string length $blob]} {
        error "a value lies outside the block"
    }
    return [string range $blob $offset [expr {$offset + $count - 1}]]
}

# DATA of TIFF TYPE in byte order FROM as order TO.
proc ::vekphoto::metadata::swap {data type from to} {
    variable type_unit
    set unit [dict get $type_unit $type]
    if {$from eq $to || $unit == 1} {
        return $data
    }
    set swapped ""
    for {set at 0} {$at < [string length $data]} {incr at $unit} {
        append swapped [string reverse [string range $data $at [expr {$at + $unit - 1}]]]
    }
    return $swapped
}

# The entries of the IFD at OFFSET, read with FETCH (a command prefix taking
# offset and count) in byte order FROM: a list of {tag type count data},
# DATA in order TO, or {tag ifd {} ENTRIES} for a link to a sub-IFD. An
# entry that cannot be read is left out; a sub-IFD is followed once, to a
# depth of two.
proc ::vekphoto::metadata::read_ifd {fetch from to offset {depth 0}} {
    variable type_size
    variable sub_ifds
    lassign [codes $from] short long
    binary scan [{*}$fetch $offset 2] $short count
    set table [{*}$fetch [expr {$offset + 2}] [expr {12 * $count}]]
    set entries {}
    for {set n 0} {$n < $count} {incr n} {
        binary scan $table @[expr {12 * $n}]${short}${short}$long tag type values
        set field [string range $table [expr {12 * $n + 8}] [expr {12 * $n + 11}]]
        if {$tag in $sub_ifds && $depth < 2 && $values == 1 && $type in {4 13}} {
            binary scan $field $long link
            if {![catch {read_ifd $fetch $from $to $link [expr {$depth + 1}]} sub]} {
                lappend entries [list $tag ifd {} $sub]
            }
            continue
        }
        if {![dict exists $type_size $type]} {
            continue
        }
        set length [expr {[dict get $type_size $type] * $values}]
        if {$length <= 4} {
            set data [string range $field 0 [expr {$length - 1}]]
        } else {
            binary scan $field $long at
            if {[catch {{*}$fetch $at $length} data]} {
                continue
            }
        }
        lappend entries [list $tag $type $values [swap $data $type $from $to]]
    }
    return $entries
}

# ENTRIES (as read_ifd gives them, in ORDER) as the bytes of an IFD placed
# at BASE (even) of its file, its values and sub-IFDs after it, and no link
# to a next IFD.
proc ::vekphoto::metadata::write_ifd {entries order base} {
    lassign [codes $order] short long
    set entries [lsort -integer -index 0 $entries]
    set table [binary format $short [llength $entries]]
    set after [expr {$base + 2 + 12 * [llength $entries] + 4}]
    set values ""
    foreach entry $entries {
        lassign $entry tag type count data
        set at [expr {$after + [string length $values]}]
        if {$type eq "ifd"} {
            append values [write_ifd $data $order $at]
            append table [binary format $short$short$long$long $tag 4 1 $at]
        } elseif {[string length $data] <= 4} {
            append table [binary format $short$short$long $tag $type $count] \
                [string range $data\0\0\0\0 0 3]
        } else {
            append values $data
            append table [binary format $short$short$long$long $tag $type $count $at]
        }
        if {[string length $values] % 2} {
            append values \0
        }
    }
    return $table[binary format $long 0]$values
}

# Where the parts of an EXIF block (TIFF bytes, from its byte order on) lie
# that a written picture changes: a dict with order, orientation (1 to 8, 1
# when none is readable), at (each Orientation value, {position type}),
# sizes (ExifImageWidth then Height values, {position type} or {}), next
# (IFD0's link to IFD1) and note (tags ignored, or ""). Of two Orientation
# entries the first readable counts, as exiftool, libvips and ImageMagick
# take it. An error says what makes the whole block unreadable.
proc ::vekphoto::metadata::exif_layout {blob} {
    set size [string length $blob]
    if {$size < 8} {
        error "its TIFF header is cut short"
    }
    set order [string range $blob 0 1]
    if {$order ni {II MM}} {
        error "its byte order is neither II nor MM"
    }
    lassign [codes $order] short long
    binary scan $blob @2$short@4$long magic ifd
    if {$magic != 42} {
        error "its TIFF header has no 42"
    }
    if {$ifd < 8 || $ifd > $size - 2} {
        error "its first IFD lies outside the segment (offset $ifd of $size bytes)"
    }
    binary scan $blob @$ifd$short count
    if {$ifd + 2 + 12 * $count + 4 > $size} {
        error "its first IFD claims $count entries, more than the segment holds"
    }
    set layout [dict create order $order orientation 1 at {} sizes {} note {} \
        next [expr {$ifd + 2 + 12 * $count}]]
    set found 0
    for {set n 0} {$n < $count} {incr n} {
        set entry [expr {$ifd + 2 + 12 * $n}]
        binary scan $blob @$entry${short}${short}$long tag type values
        if {$tag == 0x8769} {
            dict set layout sizes [exif_sizes $blob $order $type $values [expr {$entry + 8}]]
            continue
        }
        if {$tag != 0x0112} {
            continue
        }
        if {$type ni {3 4 9} || $values != 1} {
            dict set layout note "its orientation is not one number (type $type, count $values)"
            continue
        }
        binary scan $blob @[expr {$entry + 8}][dict get [list 3 $short 4 $long 9 $long] $type] value
        dict lappend layout at [list [expr {$entry + 8}] $type]
        if {$value < 1 || $value > 8} {
            dict set layout note "its orientation $value is none of 1 to 8"
        } elseif {!$found} {
            set found 1
            dict set layout orientation $value
        }
    }
    return $layout
}

# The ExifImageWidth and ExifImageHeight values of the EXIF IFD that the
# entry at FIELD links to ({position type} each, or "" for one that is
# absent or not one SHORT or LONG); {} when the link is unreadable.
proc ::vekphoto::metadata::exif_sizes {blob order type values field} {
    lassign [codes $order] short long
    binary scan $blob @$field$long ifd
    if {$type ni {4 13} || $values != 1 || $ifd < 8
            || [binary scan $blob @$ifd$short count] != 1
            || $ifd + 2 + 12 * $count > [string length $blob]} {
        return {}
    }
    set sizes {{} {}}
    for {set n 0} {$n < $count} {incr n} {
        set entry [expr {$ifd + 2 + 12 * $n}]
        binary scan $blob @$entry${short}${short}$long tag type values
        set which [lsearch -exact {40962 40963} $tag]
        if {$which >= 0 && $type in {3 4} && $values == 1} {
            lset sizes $which [list [expr {$entry + 8}] $type]
        }
    }
    return $sizes
}

# The APP1, APP2, APP13 and frame header segments of a JPEG before its image
# data, as a list of {marker payload}: "" for a file that is no JPEG. Bytes
# between segments that are no marker are skipped, as libjpeg does. An
# error names what is wrong with the header.
proc ::vekphoto::metadata::jpeg_segments {channel} {
    variable max_segments
    if {[::read $channel 2] ne "\xff\xd8"} {
        return {}
    }
    set segments {}
    for {set count 0} {$count < $max_segments} {incr count} {
        set marker 0
        # To the next 0xff that starts a marker (0xff 0x00 is none).
        while {$marker == 0 || $marker == 0xff} {
            set byte [::read $channel 1]
            if {$byte eq ""} {
                error "the file ends inside its header"
            }
            if {$byte ne "\xff" && $marker != 0xff} {
                continue
            }
            binary scan $byte cu marker
        }
        if {$marker == 0xda || $marker == 0xd9} {
            return $segments
        }
        if {$marker == 0x01 || ($marker >= 0xd0 && $marker <= 0xd7)} {
            continue
        }
        if {[binary scan [::read $channel 2] Su length] != 1 || $length < 2} {
            error "a segment has no valid length"
        }
        set payload [::read $channel [expr {$length - 2}]]
        if {[string length $payload] != $length - 2} {
            error "a segment is cut short"
        }
        if {$marker == 0xe1 || $marker == 0xe2 || $marker == 0xed || ($marker >= 0xc0
                && $marker <= 0xcf && $marker != 0xc4 && $marker != 0xc8 && $marker != 0xcc)} {
            lappend segments [list $marker $payload]
        }
    }
    error "more than $max_segments segments before the picture"
}

# The IPTC records of a Photoshop image resource block (8BIM resources,
# resource 0x0404), or "".
proc ::vekphoto::metadata::iptc_of_resources {block} {
    set at 0
    set size [string length $block]
    while {$at + 12 <= $size && [string range $block $at [expr {$at + 3}]] eq "8BIM"} {
        binary scan $block @[expr {$at + 4}]Sucu id name
        # The name, a Pascal string, padded to an even length.
        set at [expr {$at + 6 + (($name + 2) & ~1)}]
        if {[binary scan $block @${at}Iu length] != 1 || $at + 4 + $length > $size} {
            return ""
        }
        if {$id == 0x0404} {
            return [string range $block [expr {$at + 4}] [expr {$at + 3 + $length}]]
        }
        set at [expr {$at + 4 + (($length + 1) & ~1)}]
    }
    return ""
}

# The IIM records at the start of BYTES, without the padding after them.
proc ::vekphoto::metadata::iim_records {bytes} {
    set at 0
    while {[binary scan $bytes @${at}cux2Su tag length] == 2 && $tag == 0x1c
            && $length < 0x8000 && $at + 5 + $length <= [string length $bytes]} {
        incr at [expr {5 + $length}]
    }
    return [string range $bytes 0 [expr {$at - 1}]]
}

proc ::vekphoto::metadata::iptc_resources {iptc} {
    set block "8BIM[binary format Sx2I 0x0404 [string length $iptc]]$iptc"
    if {[string length $iptc] % 2} {
        append block \0
    }
    return $block
}

proc ::vekphoto::metadata::read_jpeg {channel data} {
    variable xmp_header
    set segments [jpeg_segments $channel]
    set chunks {}
    foreach segment $segments {
        lassign $segment marker payload
        if {$marker >= 0xc0 && $marker <= 0xcf} {
            if {[binary scan $payload cuSuSu precision height width] == 3} {
                dict set data size [list $width $height]
            }
        } elseif {$marker == 0xe2 && [string range $payload 0 11] eq "ICC_PROFILE\0"
                && [binary scan $payload @12cucu number total] == 2} {
            lappend chunks [list $number $total [string range $payload 14 end]]
        } elseif {$marker == 0xe1 && [string range $payload 0 5] eq "Exif\0\0"
                && ![dict exists $data exif_found]} {
            dict set data exif_found 1
            set_exif data [string range $payload 6 end]
        } elseif {$marker == 0xe1 && [string first $xmp_header $payload] == 0
                && [dict get $data xmp] eq ""} {
            dict set data xmp [string range $payload [string length $xmp_header] end]
        } elseif {$marker == 0xed && [string range $payload 0 13] eq "Photoshop 3.0\0"
                && [dict get $data iptc] eq ""} {
            dict set data iptc [iptc_of_resources [string range $payload 14 end]]
        }
    }
    dict unset data exif_found
    # The profile's chunks numbered 1 to their count, each once.
    set chunks [lsort -integer -index 0 $chunks]
    set numbers [lmap chunk $chunks {lindex $chunk 0}]
    set totals [lsort -unique [lmap chunk $chunks {lindex $chunk 1}]]
    if {[llength $chunks] > 0} {
        set expected {}
        for {set n 1} {$n <= [llength $chunks]} {incr n} {
            lappend expected $n
        }
        if {$numbers eq $expected && $totals eq [llength $chunks]} {
            dict set data icc [join [lmap chunk $chunks {lindex $chunk 2}] ""]
        } else {
            add_note data "colour profile ignored: its chunks are not numbered 1 to their count"
        }
    }
    return $data
}

# DATA inflated, or an error when it is corrupt or grows past the limit.
proc ::vekphoto::metadata::inflate {data} {
    variable max_inflated
    set stream [zlib stream decompress]
    try {
        $stream put -finalize $data
        set result ""
        while {![$stream eof]} {
            set piece [$stream get 65536]
            if {$piece eq "" && ![$stream eof]} {
                error "it is cut short"
            }
            append result $piece
            if {[string length $result] > $max_inflated} {
                error "it inflates to more than $max_inflated bytes"
            }
        }
        return $result
    } finally {
        $stream close
    }
}

# The bytes of an ImageMagick "Raw profile type" text: a line with the
# name, one with the length, then hexadecimal digits.
proc ::vekphoto::metadata::raw_profile {text} {
    if {![regexp {^\s*\S*\s+(\d+)\s+([0-9a-fA-F\s]*)$} $text -> length digits]} {
        error "it is no raw profile"
    }
    set bytes [binary decode hex [regsub -all {\s} $digits ""]]
    if {[string length $bytes] != $length} {
        error "its length is wrong"
    }
    return $bytes
}

proc ::vekphoto::metadata::read_png {channel size data} {
    variable max_chunks
    if {[::read $channel 8] ne "\x89PNG\r\n\x1a\n"} {
        return $data
    }
    set at 8
    for {set count 0} {$count < $max_chunks && $at + 12 <= $size} {incr count} {
        seek $channel $at
        binary scan [::read $channel 8] Iua4 length type
        if {$at + 12 + $length > $size} {
            error "a chunk is longer than the file"
        }
        set at [expr {$at + 12 + $length}]
        if {$type eq "IEND"} {
            break
        }
        if {$type ni {eXIf iCCP iTXt zTXt tEXt}} {
            continue
        }
        set body [::read $channel $length]
        set what [dict get {eXIf EXIF iCCP "colour profile" iTXt XMP zTXt text tEXt text} $type]
        if {[catch {png_chunk data $type $body} message]} {
            add_note data "$what ignored: $message"
        }
    }
    return $data
}

proc ::vekphoto::metadata::png_chunk {name type body} {
    upvar 1 $name data
    switch -exact -- $type {
        eXIf {
            # Some writers put JPEG's header first.
            if {[string range $body 0 5] eq "Exif\0\0"} {
                set body [string range $body 6 end]
            }
            if {![dict exists $data exif_found]} {
                dict set data exif_found 1
                set_exif data $body
            }
        }
        iCCP {
            set zero [string first \0 $body]
            if {$zero < 1 || $zero > 79 || [string index $body $zero+1] ne "\0"} {
                error "its name or compression method is wrong"
            }
            dict set data icc [inflate [string range $body $zero+2 end]]
        }
        iTXt {
            set keyword "XML:com.adobe.xmp\0"
            if {[string first $keyword $body] != 0} {
                return
            }
            # The compression flag and method, a language and a translated
            # keyword, each ended by a zero.
            set at [string length $keyword]
            set flag [string index $body $at]
            set language [string first \0 $body [expr {$at + 2}]]
            set translated [string first \0 $body [expr {$language + 1}]]
            if {$language < 0 || $translated < 0} {
                error "its header is cut short"
            }
            set text [string range $body [expr {$translated + 1}] end]
            dict set data xmp [expr {$flag eq "\1" ? [inflate $text] : $text}]
        }
        zTXt - tEXt {
            set zero [string first \0 $body]
            set keyword [string range $body 0 $zero-1]
            if {$keyword ni {"Raw profile type iptc" "Raw profile type exif"
                    "Raw profile type xmp"}} {
                return
            }
            set text [expr {$type eq "zTXt" ? [inflate [string range $body $zero+2 end]]
                : [string range $body $zero+1 end]}]
            set bytes [raw_profile $text]
            if {$keyword eq "Raw profile type xmp"} {
                if {[dict get $data xmp] eq ""} {
                    dict set data xmp $bytes
                }
            } elseif {$keyword eq "Raw profile type iptc"} {
                # ImageMagick wraps the records as Photoshop resources.
                dict set data iptc [expr {[string range $bytes 0 3] eq "8BIM"
                    ? [iptc_of_resources $bytes] : $bytes}]
            } elseif {![dict exists $data exif_found]} {
                dict set data exif_found 1
                set_exif data [regsub {^Exif\0\0} $bytes ""]
            }
        }
    }
}

proc ::vekphoto::metadata::read_tiff {channel size data} {
    variable layout_tags
    set header [::read $channel 8]
    set order [string range $header 0 1]
    if {$order ni {II MM}} {
        return $data
    }
    lassign [codes $order] short long
    if {[binary scan $header @2$short@4$long magic ifd] != 2 || $magic != 42} {
        return $data
    }
    dict set data format tiff
    set fetch [list ::vekphoto::metadata::channel_bytes $channel $size]
    set entries [read_ifd $fetch $order $order $ifd]
    set exif {}
    foreach entry $entries {
        lassign $entry tag type count bytes
        switch -exact -- $tag {
            274 {
                set value 0
                if {$count == 1 && $type == 3} {
                    binary scan $bytes $short value
                }
                if {$value >= 1 && $value <= 8} {
                    dict set data orientation $value
                } else {
                    add_note data "orientation ignored: it is not one number of 1 to 8"
                }
                lappend exif $entry
            }
            34675 { dict set data icc $bytes }
            700 { dict set data xmp $bytes }
            33723 {
                # IIM records, whatever type the writer gave them, are bytes
                # as they stand.
                dict set data iptc [iim_records [channel_iptc $channel $size $order $ifd $tag]]
            }
            default {
                if {$tag ni $layout_tags} {
                    lappend exif $entry
                }
            }
        }
    }
    # Img's TIFF reader turns the picture by the first four orientations
    # only, and by the other four as if they were those minus 4: what it
    # applied, to be undone.
    set stored [expr {[dict exists $data orientation] ? [dict get $data orientation] : 1}]
    dict set data decoded [expr {$stored > 4 ? $stored - 4 : $stored}]
    # An orientation of 1 alone, as Img writes, says nothing to keep.
    if {[llength $exif] > 1 || $stored != 1} {
        dict set data exif $order[binary format [lindex [codes $order] 0][lindex [codes $order] 1] \
            42 8][write_ifd $exif $order 8]
        dict set data layout [exif_layout [dict get $data exif]]
    }
    return $data
}

# The bytes of the IPTC tag of the IFD at IFD as the file stores them.
proc ::vekphoto::metadata::channel_iptc {channel size order ifd wanted} {
    variable type_size
    lassign [codes $order] short long
    binary scan [channel_bytes $channel $size $ifd 2] $short count
    set table [channel_bytes $channel $size [expr {$ifd + 2}] [expr {12 * $count}]]
    for {set n 0} {$n < $count} {incr n} {
        binary scan $table @[expr {12 * $n}]${short}${short}$long tag type values
        if {$tag != $wanted || ![dict exists $type_size $type]} {
            continue
        }
        set length [expr {[dict get $type_size $type] * $values}]
        if {$length <= 4} {
            return [string range $table [expr {12 * $n + 8}] [expr {12 * $n + 7 + $length}]]
        }
        binary scan $table @[expr {12 * $n + 8}]$long at
        return [channel_bytes $channel $size $at $length]
    }
    return ""
}

proc ::vekphoto::metadata::add_note {name note} {
    upvar 1 $name data
    if {[dict get $data note] eq ""} {
        dict set data note $note
    } else {
        dict append data note "; $note"
    }
}

# Takes BLOB as the EXIF of DATA, or notes why not.
proc ::vekphoto::metadata::set_exif {name blob} {
    upvar 1 $name data
    if {[catch {exif_layout $blob} layout]} {
        add_note data "EXIF ignored: $layout"
        return
    }
    dict set data exif $blob
    dict set data layout $layout
    dict set data orientation [dict get $layout orientation]
    if {[dict get $layout note] ne ""} {
        add_note data "EXIF orientation ignored: [dict get $layout note]; the rest of\
            the EXIF is kept"
    }
}

# The orientation an XMP packet states (tiff:Orientation), or 0.
proc ::vekphoto::metadata::xmp_orientation {xmp} {
    if {[regexp {tiff:Orientation(?:\s*=\s*["']|>)\s*([1-8])\s*["'<]} $xmp -> value]} {
        return $value
    }
    return 0
}

# What FILE carries: a dict with orientation (1 to 8), note (what was
# ignored and why, or ""), format (jpeg, png, tiff or ""), exif (TIFF bytes
# from the byte order on, or ""), icc (the profile), xmp (the packet), iptc
# (the IIM records), layout (where the EXIF's changing parts lie), for a
# JPEG size (as its header says) and for a TIFF decoded (the orientation
# Img's reader applied).
proc ::vekphoto::metadata::read {file} {
    set data [dict create orientation 1 note {} format {} exif {} icc {} xmp {} iptc {}]
    # A file that cannot be read is the reader's to report.
    if {![file isfile $file] || [catch {open $file rb} channel]} {
        return $data
    }
    try {
        set size [file size $file]
        set signature [::read $channel 4]
        seek $channel 0
        if {[string range $signature 0 1] eq "\xff\xd8"} {
            dict set data format jpeg
            set reader [list read_jpeg $channel]
        } elseif {$signature eq "\x89PNG"} {
            dict set data format png
            set reader [list read_png $channel $size]
        } elseif {$signature in {"II*\0" "MM\0*"}} {
            set reader [list read_tiff $channel $size]
        } else {
            return $data
        }
        if {[catch {{*}$reader $data} read]} {
            add_note data "metadata ignored: $read"
        } else {
            set data $read
        }
    } finally {
        close $channel
    }
    dict unset data exif_found
    set from_xmp [xmp_orientation [dict get $data xmp]]
    if {$from_xmp > 0 && ([dict get $data exif] eq ""
            || [llength [dict get $data layout at]] == 0)} {
        dict set data orientation $from_xmp
    }
    return $data
}

# The EXIF of META to write for a picture of WIDTH x HEIGHT ("" for no
# change): every Orientation entry set to upright when the picture is
# written UPRIGHT (any reader, whichever entry it takes, then shows it so),
# ExifImageWidth and Height set to the size where their type holds it, and
# no link to IFD1, whose thumbnail shows the picture as it was.
proc ::vekphoto::metadata::written_exif {meta width height upright} {
    set blob [dict get $meta exif]
    if {$blob eq ""} {
        return ""
    }
    set layout [dict get $meta layout]
    lassign [codes [dict get $layout order]] short long
    set put [list 3 $short 4 $long 9 $long]
    if {$upright} {
        foreach place [dict get $layout at] {
            lassign $place at type
            set blob [string replace $blob $at [expr {$at + 3}] \
                [string range [binary format [dict get $put $type] 1]\0\0 0 3]]
        }
    }
    if {$width ne ""} {
        foreach place [dict get $layout sizes] value [list $width $height] {
            lassign $place at type
            if {$at ne "" && ($type == 4 || $value < 65536)} {
                set blob [string replace $blob $at [expr {$at + 3}] \
                    [string range [binary format [dict get $put $type] $value]\0\0 0 3]]
            }
        }
    }
    set next [dict get $layout next]
    return [string replace $blob $next [expr {$next + 3}] [binary format $long 0]]
}

proc ::vekphoto::metadata::written_xmp {meta upright} {
    set xmp [dict get $meta xmp]
    if {$upright} {
        regsub -all {(tiff:Orientation(?:\s*=\s*["']|>)\s*)[1-8]} $xmp {\11} xmp
    }
    return $xmp
}

# The JPEG BYTES with the segments (a list of {marker payload}) after its
# start (and its JFIF segment, which readers want first).
proc ::vekphoto::metadata::splice_jpeg {bytes segments} {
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
        if {[string length $payload] > 65533} {
            error "a segment of [string length $payload] bytes does not fit in a JPEG"
        }
        append inserted [binary format ccS 0xff $marker \
            [expr {[string length $payload] + 2}]] $payload
    }
    return [string range $bytes 0 [expr {$at - 1}]]$inserted[string range $bytes $at end]
}

proc ::vekphoto::metadata::embed_jpeg {bytes exif xmp icc iptc} {
    variable xmp_header
    set segments {}
    # A piece too large for one segment (EXIF, XMP, IPTC) is left out.
    if {$exif ne "" && [string length $exif] <= 65527} {
        lappend segments [list 0xe1 "Exif\0\0$exif"]
    }
    if {$xmp ne "" && [string length $xmp$xmp_header] <= 65533} {
        lappend segments [list 0xe1 $xmp_header$xmp]
    }
    set chunk 65519
    set total [expr {([string length $icc] + $chunk - 1) / $chunk}]
    if {$total <= 255} {
        for {set n 0} {$n < $total} {incr n} {
            lappend segments [list 0xe2 "ICC_PROFILE\0[binary format cucu [expr {$n + 1}] \
                $total][string range $icc [expr {$n * $chunk}] [expr {($n + 1) * $chunk - 1}]]"]
        }
    }
    set resources "Photoshop 3.0\0[iptc_resources $iptc]"
    if {$iptc ne "" && [string length $resources] <= 65533} {
        lappend segments [list 0xed $resources]
    }
    return [splice_jpeg $bytes $segments]
}

proc ::vekphoto::metadata::png_chunk_bytes {type body} {
    return [binary format I [string length $body]]$type$body[binary format I \
        [zlib crc32 $type$body]]
}

# ImageMagick's form of a profile in a PNG text.
proc ::vekphoto::metadata::raw_profile_text {name bytes} {
    set hex [binary encode hex $bytes]
    set text "\n$name\n[format %8d [string length $bytes]]\n"
    for {set at 0} {$at < [string length $hex]} {incr at 72} {
        append text [string range $hex $at [expr {$at + 71}]] \n
    }
    return $text
}

# The PNG BYTES with the pieces as chunks after IHDR, before the image
# data, where readers look for them.
proc ::vekphoto::metadata::embed_png {bytes exif xmp icc iptc} {
    if {[string range $bytes 0 7] ne "\x89PNG\r\n\x1a\n" || [string range $bytes 12 15] ne "IHDR"} {
        error "the PNG written has no header chunk"
    }
    set chunks ""
    if {$icc ne ""} {
        append chunks [png_chunk_bytes iCCP "ICC Profile\0\0[zlib compress $icc]"]
    }
    if {$exif ne ""} {
        append chunks [png_chunk_bytes eXIf $exif]
    }
    if {$xmp ne ""} {
        append chunks [png_chunk_bytes iTXt "XML:com.adobe.xmp\0\0\0\0\0$xmp"]
    }
    if {$iptc ne ""} {
        append chunks [png_chunk_bytes zTXt "Raw profile type iptc\0\0[zlib compress \
            [raw_profile_text iptc [iptc_resources $iptc]]]"]
    }
    binary scan $bytes @8Iu length
    set at [expr {8 + 12 + $length}]
    return [string range $bytes 0 [expr {$at - 1}]]$chunks[string range $bytes $at end]
}

# An EXIF IFD's FIELD with ExifImageWidth or Height as a LONG, the one type
# libtiff takes for them.
proc ::vekphoto::metadata::long_size {field order} {
    lassign $field tag type count data
    if {$tag in {40962 40963} && $type == 3 && $count == 1} {
        lassign [codes $order] short long
        binary scan $data $short value
        return [list $tag 4 1 [binary format $long $value]]
    }
    return $field
}

# The TIFF BYTES with a new IFD0 appended: its own entries, the EXIF's
# (IFD0's tags it lacks and the EXIF, GPS and interoperability IFDs), the
# profile, XMP and IPTC, and the ORIENTATION. The old IFD0 stays, unread.
proc ::vekphoto::metadata::embed_tiff {bytes exif xmp icc iptc orientation} {
    set order [string range $bytes 0 1]
    if {$order ni {II MM}} {
        error "the TIFF written has no header"
    }
    lassign [codes $order] short long
    binary scan $bytes @4$long ifd
    set fetch [list ::vekphoto::metadata::blob_bytes $bytes]
    set own {}
    # A link to a next IFD (more pages) would be lost: only one is written.
    foreach entry [read_ifd $fetch $order $order $ifd] {
        dict set own [lindex $entry 0] $entry
    }
    if {$exif ne ""} {
        set from [string range $exif 0 1]
        lassign [codes $from] exif_short exif_long
        binary scan $exif @4$exif_long first
        variable layout_tags
        foreach entry [read_ifd [list ::vekphoto::metadata::blob_bytes $exif] $from $order $first] {
            set tag [lindex $entry 0]
            if {$tag == 34665} {
                lset entry 3 [lmap field [lindex $entry 3] {long_size $field $order}]
            }
            if {![dict exists $own $tag] && $tag ni $layout_tags} {
                dict set own $tag $entry
            }
        }
    }
    dict set own 274 [list 274 3 1 [binary format $short $orientation]]
    if {$icc ne ""} {
        dict set own 34675 [list 34675 7 [string length $icc] $icc]
    }
    if {$xmp ne ""} {
        dict set own 700 [list 700 1 [string length $xmp] $xmp]
    }
    if {$iptc ne ""} {
        # Readers take IPTC as LONGs, its bytes as they stand.
        set padded $iptc[string repeat \0 [expr {(4 - [string length $iptc] % 4) % 4}]]
        dict set own 33723 [list 33723 4 [expr {[string length $padded] / 4}] $padded]
    }
    if {[string length $bytes] % 2} {
        append bytes \0
    }
    set base [string length $bytes]
    set table [write_ifd [dict values $own] $order $base]
    # Offsets are 32 bits.
    if {$base + [string length $table] > 0xffffffff} {
        error "the TIFF written is too large to hold its metadata"
    }
    return [string replace $bytes 4 7 [binary format $long $base]]$table
}

# The encoded BYTES of a picture of WIDTH x HEIGHT in FORMAT with the
# metadata META (as read gives it) carried in, the orientation upright when
# UPRIGHT. Formats that hold none are returned as they are.
proc ::vekphoto::metadata::embed {bytes format meta width height upright} {
    if {$format ni {jpeg png tiff}} {
        return $bytes
    }
    set exif [written_exif $meta $width $height $upright]
    set xmp [written_xmp $meta $upright]
    set icc [dict get $meta icc]
    set iptc [dict get $meta iptc]
    # Nothing to carry: the encoder's bytes as they are.
    if {"$exif$xmp$icc$iptc" eq ""} {
        return $bytes
    }
    switch -exact -- $format {
        jpeg { return [embed_jpeg $bytes $exif $xmp $icc $iptc] }
        png { return [embed_png $bytes $exif $xmp $icc $iptc] }
        tiff {
            set orientation [expr {$upright ? 1 : [dict get $meta orientation]}]
            return [embed_tiff $bytes $exif $xmp $icc $iptc $orientation]
        }
    }
}

namespace eval ::vekphoto::exif {}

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

# The metadata of INPUT (see ::vekphoto::metadata::read), without
# orientation and note when the run is not to look at it.
proc ::vekphoto::camera_input {config input} {
    set camera [::vekphoto::metadata::read $input]
    if {[dict get $config keep_orientation] && [dict get $config strip]} {
        dict set camera note ""
        dict set camera orientation 1
    }
    return $camera
}

# The photo named in the variable NAME, decoded from an input with the
# metadata CAMERA, turned upright (or, with -keep-orientation, as the file
# stores it); the variable names the photo even after a failed step.
proc ::vekphoto::upright_input {config camera name} {
    upvar 1 $name photo
    # Undone first: a flip or a half turn undoes itself.
    if {[dict exists $camera decoded] && [dict get $camera decoded] != 1} {
        set photo [::vekphoto::exif::upright $photo [dict get $camera decoded]]
    }
    if {[dict get $camera orientation] != 1 && ![dict get $config keep_orientation]} {
        set photo [::vekphoto::exif::upright $photo [dict get $camera orientation]]
    }
}

# The BYTES of FORMAT with the metadata of CAMERA, unless -strip; WIDTH and
# HEIGHT, the picture's, for the EXIF's size.
proc ::vekphoto::keep_camera_data {config camera bytes {format jpeg} {width ""} {height ""}} {
    if {[dict get $config strip]} {
        return $bytes
    }
    return [::vekphoto::metadata::embed $bytes $format $camera $width $height \
        [expr {![dict get $config keep_orientation]}]]
}
