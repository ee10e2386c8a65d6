# The tool's choice of resampling: the library's nearest and bilinear
# resizes, or its own area average (the helper ::vekphoto::area_average,
# beside the library), the default for -fit and
# -width/-height shrinks.

namespace eval ::vekphoto {
    variable resamplings {nearest 1 bilinear 2 average {}}
}

# The size in WORDS as the library's size stage would make it from a
# picture of WIDTH x HEIGHT, and which rule: {fixed|percent W H}; "" when
# no size stage runs, or its size does not fit (the library refuses it).
# The library's own code decides (::vekphoto::stage_size, in the helper).
proc ::vekphoto::size_stage {words width height} {
    if {[catch {::vekphoto::stage_size $words $width $height} stage]} {
        return ""
    }
    return $stage
}

# The words without the size stage's options.
proc ::vekphoto::without_size {words} {
    set kept {}
    foreach {option value} $words {
        if {$option ni $::vekrules::size_options && $option ne "-algo"} {
            lappend kept $option $value
        } elseif {$option eq "-scale" && [::vekrules::int_value $value] > 100} {
            # An enlargement after the turn stays the library's.
            lappend kept $option $value
        }
    }
    return $kept
}

# How to resize a picture of WIDTH x HEIGHT for WORDS (-fit already turned into -width and
# -height) and the -resample choice RESAMPLE ("" for the default):
# {words size}: the words for ::VEK::imgtransform and, when the tool
# averages, the size {W H} to average to first. Without the helper, an
# error where the request needs more than the library's own resamplings.
proc ::vekphoto::resize_plan {words resample width height} {
    variable resamplings
    if {[info commands ::vekphoto::stage_size] eq ""} {
        # Without the helper: the size is not known here, and only the
        # library's own resamplings can be had.
        if {[llength [dict filter $words script {option value} {
            expr {$option in $::vekrules::size_options}
        }]] == 0} {
            return [list $words {}]
        }
        set algo [expr {$resample eq "" ? "" : [dict get $resamplings $resample]}]
        if {$algo eq ""} {
            error "[::vekshared::load_helper]; give -resample bilinear or nearest"
        }
        return [list [concat $words [list -algo $algo]] {}]
    }
    set stage [size_stage $words $width $height]
    if {$stage eq ""} {
        return [list $words {}]
    }
    lassign $stage rule new_width new_height
    set shrinks [expr {$new_width < $width || $new_height < $height}]
    set grows [expr {$new_width > $width || $new_height > $height}]
    if {$resample eq ""} {
        # The library's own default, except for a shrink to a given size.
        if {$rule ne "fixed" || !$shrinks || [dict exists $words -algo]} {
            return [list $words {}]
        }
        set resample average
    }
    if {$resample ne "average" || (!$shrinks && $grows) || $new_width < 1 || $new_height < 1} {
        # Averaging has nothing to average when the picture only grows.
        set algo [dict get $resamplings $resample]
        if {$algo eq ""} {
            set algo 2
        }
        return [list [concat $words [list -algo $algo]] {}]
    }
    if {$new_width == $width && $new_height == $height} {
        return [list [without_size $words] {}]
    }
    return [list [without_size $words] [list $new_width $new_height]]
}

# Averages PHOTO down to WIDTH x HEIGHT with the tool's helper.
proc ::vekphoto::average {photo width height} {
    set problem [::vekshared::load_helper]
    if {$problem ne ""} {
        error "$problem; give -resample bilinear or nearest"
    }
    ::vekphoto::area_average $photo $width $height
}

# The photo of INPUT (with CAMERA, its camera_data) for CONFIG, and the
# picture's size upright as the file has it when the photo holds it
# smaller, else "". A JPEG that the tool averages down to half its sides or
# less is decoded at a fraction of its size by the helper's read_jpeg,
# which still leaves the average twice the thumbnail's sides to work on;
# where the helper cannot, Img decodes it the fast way (no smoothed colour
# planes, a quicker transform). Either loss is one the average hides.
proc ::vekphoto::read_input {config input camera} {
    variable jpeg_margin
    lassign [shrink_to $config $camera] width height size
    if {$size eq ""} {
        return [list [read_with_img $config $input {}] {}]
    }
    lassign $size new_width new_height
    set denominator 1
    foreach candidate {8 4 2} {
        if {($width + $candidate - 1) / $candidate >= $jpeg_margin * $new_width
                && ($height + $candidate - 1) / $candidate >= $jpeg_margin * $new_height} {
            set denominator $candidate
            break
        }
    }
    if {$denominator > 1 && [::vekphoto::jpeg::has read_jpeg]
            && ![catch {open $input rb} channel]} {
        set bytes [read $channel]
        close $channel
        set photo [helper_decode $config $bytes $denominator]
        if {$photo ne ""} {
            return [list $photo [list $width $height]]
        }
    }
    return [list [read_with_img $config $input {-format {jpeg -fast}}] {}]
}

# The photo of INPUT read by Img with the WORDS of image create; a JPEG
# that Img cannot read (CMYK, YCCK, arithmetic coding), decoded whole by
# the helper. Img's error where neither reads it.
proc ::vekphoto::read_with_img {config input words} {
    if {![catch {image create photo -file $input {*}$words} photo options]} {
        return $photo
    }
    set whole [::vekphoto::jpeg::read_whole $config $input]
    if {$whole ne ""} {
        return $whole
    }
    return -options $options $photo
}

# A new photo of the JPEG BYTES decoded at 1/DENOMINATOR of its sides by
# the helper, within CONFIG's limits; "" where the helper cannot decode it.
# An error is the refusal of a limit.
proc ::vekphoto::helper_decode {config bytes denominator} {
    set photo [image create photo]
    set limits [dict get $config limits]
    if {![catch {::vekphoto::read_jpeg $photo $bytes $denominator [dict get $limits scans] \
            [dict get $limits memory]} message]} {
        return $photo
    }
    image delete $photo
    if {$message in {"limit: scans" "limit: memory"}} {
        # What the header check could not see; Img would not stop.
        set kind [string range $message 7 end]
        set what [dict get {scans "it has more scans than the limit"
            memory "decoding it would take more memory than the limit"} $kind]
        error "refused: $what, [::veklimits::describe $kind [dict get $limits $kind]]\
            ([::veklimits::raise_hint $kind])"
    }
    return ""
}

namespace eval ::vekphoto {
    # How many times the thumbnail's sides a fractional decode keeps.
    variable jpeg_margin 2
}

# For a JPEG (CAMERA has its size) that the tool averages down to half its
# sides or less: its width and height upright and the size to average to;
# else "".
proc ::vekphoto::shrink_to {config camera} {
    if {![dict exists $camera size]} {
        return ""
    }
    lassign [dict get $camera size] width height
    if {[dict get $camera orientation] in {5 6 7 8} && ![dict get $config keep_orientation]} {
        lassign [list $height $width] width height
    }
    if {[catch {resize_plan [photo_words $config $width $height] [dict get $config resample] \
            $width $height} plan]} {
        # Without the helper: the run says why.
        return ""
    }
    lassign $plan words size
    if {$size eq "" || 2 * [lindex $size 0] > $width || 2 * [lindex $size 1] > $height} {
        return ""
    }
    return [list $width $height $size]
}
