# What the vekphoto tool and the viewer share: finding and loading the
# library and the tool's averaging helper, and writing a file so that a failure can neither pass unseen nor
# destroy the file it was to replace.
#
#   ::vekshared::load_library LIB PREFIX
#       Loads the library and returns where from, for the user: LIB (a file
#       the user named, or ""), else $VEKPHOTO_LIB (how developers and tests
#       run the tool from a source tree), else the package VEKPhoto, looked
#       for first under PREFIX/lib/tcltk (where cmake --install puts it
#       beside PREFIX/bin). An error's message is for the user.
#   ::vekshared::load_rules LIB PREFIX
#       Loads the tool's helper for its commands that need no Tk (the
#       library's stage decisions, ::vekphoto::stage_plan and stage_size),
#       before any display, from beside the library that load_library would
#       load: beside LIB or $VEKPHOTO_LIB, else the package VEKPhotoTool
#       that the installed library's index offers. Returns "" or why not,
#       in words.
#   ::vekshared::photo_bytes PHOTO FORMAT ?NAME?
#       The bytes of a file of PHOTO in FORMAT (a format name, with its
#       options if any: {jpeg -quality 80}). NAME is the file's name, for
#       the formats that write it into the file (XBM, XPM).
#   ::vekshared::literal NAME, ::vekshared::shown TEXT
#       NAME as Tcl's file commands take it for the file of that name (one
#       that begins with ~ or |), and TEXT with such names as given.
#   ::vekshared::write_file PATH BYTES ?HOOK?
#       Writes BYTES to a partial file beside PATH and renames it over PATH
#       once every byte is known to be on disk. On failure PATH is as it was
#       and the error's message is the reason, in words. HOOK, a command
#       prefix, is called with "writing PARTIAL" before the partial file is
#       made, "written PARTIAL" before the rename and "done" at the end.
#   ::vekshared::load_helper
#       Loads the tool's helper (::vekphoto::area_average, the exact area
#       average, and the rest), which is built and installed beside the
#       library, from beside the library this interpreter loaded. Returns
#       "" or why it could not, in words.
#   ::vekshared::layout NAME
#       The words of NAME in the layout file (cmake/layout.txt, installed
#       as layout beside this file), which names the libraries.
#   ::vekshared::transform PHOTO WORDS
#       ::VEK::imgtransform PHOTO WORDS, and an error "memory ran out ..."
#       where its filter could not be done.
#   ::vekshared::reduce PHOTO BPP
#       ::VEK::imgcolorreduce PHOTO BPP, and an error "memory ran out ..."
#       where the reduction could not be done.

namespace eval ::vekshared {
    # The folder this file was sourced from, where layout looks.
    variable parts [file dirname [file normalize [info script]]]
}

# The library file given by LIB or $VEKPHOTO_LIB, with where it came from;
# "" for the installed package.
proc ::vekshared::given_library {lib} {
    global env
    if {$lib ne ""} {
        return [list $lib -lib]
    }
    if {[info exists env(VEKPHOTO_LIB)] && $env(VEKPHOTO_LIB) ne ""} {
        return [list $env(VEKPHOTO_LIB) VEKPHOTO_LIB]
    }
    return ""
}

proc ::vekshared::load_library {lib prefix} {
    global auto_path
    lassign [given_library $lib] file origin
    if {$file ne ""} {
        if {[catch {load $file Vekphoto} message]} {
            error "cannot load the VEKPhoto library $file: $message"
        }
        return "$file ($origin)"
    }
    set packages [file join $prefix lib tcltk]
    set auto_path [linsert $auto_path 0 $packages]
    if {[catch {package require VEKPhoto} message]} {
        error "cannot find the VEKPhoto library: looked for the package VEKPhoto in\
            $packages and in Tcl's package path ($message); give -lib FILE or set\
            VEKPHOTO_LIB to the library's file"
    }
    set where [lsearch -inline -index 1 [info loaded] Vekphoto]
    return "package VEKPhoto [package provide VEKPhoto] ([lindex $where 0])"
}

proc ::vekshared::layout {name} {
    variable layout
    variable parts
    if {![info exists layout]} {
        # Installed beside this file (without its .txt); in a source tree,
        # tools/lib/../../cmake/layout.txt.
        set places [list [file join $parts layout] \
            [file join [file dirname [file dirname $parts]] cmake layout.txt]]
        set layout ""
        foreach place $places {
            if {![catch {open $place} channel]} {
                set layout [dict create]
                foreach line [split [read $channel] \n] {
                    if {[regexp {^([a-z][a-z0-9_]*) +(.+)$} $line -> key words]} {
                        dict set layout $key $words
                    }
                }
                close $channel
                break
            }
        }
        if {$layout eq ""} {
            unset layout
            error "cannot find the tool's layout file: looked for [join $places { and }]"
        }
    }
    return [dict get $layout $name]
}
# The tool's helper beside the library file LIBRARY: the library's name and
# the layout's helper suffix (libVEKPhoto.so, libVEKPhotoTool.so).
proc ::vekshared::helper_file {library} {
    return [file join [file dirname $library] [file rootname [file tail $library]][layout \
        helper_suffix][file extension $library]]
}

proc ::vekshared::load_rules {lib prefix} {
    global auto_path
    if {[info commands ::vekphoto::stage_plan] ne ""} {
        return ""
    }
    lassign [given_library $lib] library
    if {$library eq ""} {
        set auto_path [linsert $auto_path 0 [file join $prefix lib tcltk]]
        if {[catch {package require VEKPhotoTool} message]} {
            return "the tool's helper is not installed beside the library ($message)"
        }
        return ""
    }
    if {[catch {helper_file $library} file]} {
        return $file
    }
    if {![file exists $file]} {
        return "the tool's rules need $file, which is built and installed with the library"
    }
    if {[catch {load $file Vekphototool} message]} {
        return "cannot load $file: $message"
    }
    return ""
}

proc ::vekshared::photo_bytes {photo format {name image}} {
    set data [$photo data -format $format]
    # Tk 8.6 and the Img extension give base64, which has no byte outside
    # this set; Tk 9 gives the bytes themselves, and every binary format
    # has such a byte in its header (a PPM's space, a PNG's 0x89).
    if {[regexp {^[A-Za-z0-9+/=\r\n]+$} $data]} {
        return [binary decode base64 $data]
    }
    set bytes [encoding convertto iso8859-1 $data]
    # The text formats are C source that names its array after the image.
    if {[lindex $format 0] in {xbm xpm}} {
        set identifier [regsub -all {[^A-Za-z0-9_]} [lindex [split [file tail $name] .] 0] _]
        if {![regexp {^[A-Za-z_]} $identifier]} {
            set identifier _$identifier
        }
        set bytes [string map [list InlineData $identifier] $bytes]
    }
    return $bytes
}

# The reason in an error of a channel command: "no space left on device"
# rather than 'error flushing "file7": no space left on device'.
proc ::vekshared::reason {message options} {
    set code [dict get $options -errorcode]
    if {[lindex $code 0] eq "POSIX" && [llength $code] >= 3} {
        return [lindex $code 2]
    }
    return $message
}

# NAME as Tcl's open takes it for the file of that name: a name that begins
# with | would be a command to run.
proc ::vekshared::as_file {name} {
    return [expr {[string match |* $name] ? "./$name" : $name}]
}

# Tcl 8 reads a name that begins with ~ as a user's home folder, and
# Tcl's open one that begins with | as a command to run; written ./~name or
# ./|name it is the file of that name, as the user meant.
proc ::vekshared::literal {name} {
    if {[string match ~* $name] && ![package vsatisfies [info tclversion] 9-]} {
        return ./$name
    }
    return [as_file $name]
}

# TEXT with the names that literal made, as the user gave them.
proc ::vekshared::shown {text} {
    return [regsub -all {(^|[\s"])\./([~|])} $text {\1\2}]
}

proc ::vekshared::write_file {path bytes {hook {}}} {
    set partial [as_file $path.partial-[pid]]
    if {$hook ne ""} {
        {*}$hook writing $partial
    }
    try {
        # A partial file left by a killed run of the same process number is
        # ours; a new one is made, never one that a link points to.
        file delete -- $partial
        if {[catch {open $partial {WRONLY CREAT EXCL}} channel options]} {
            error "couldn't open \"$path\": [reason $channel $options]"
        }
        set failed [catch {
            fconfigure $channel -translation binary -buffering full
            puts -nonewline $channel $bytes
            flush $channel
        } message options]
        # close reports what the flush could not write, a full disk above all.
        if {[catch {close $channel} close_message close_options] && !$failed} {
            lassign [list 1 $close_message $close_options] failed message options
        }
        if {$failed} {
            error [reason $message $options]
        }
        set written [file size $partial]
        if {$written != [string length $bytes]} {
            error "only $written of [string length $bytes] bytes reached the disk"
        }
        if {$hook ne ""} {
            {*}$hook written $partial
        }
        if {[catch {file rename -force -- $partial $path} message options]} {
            error [string map [list $partial $path] [reason $message $options]]
        }
    } on error {message} {
        catch {file delete -- $partial}
        error $message
    } finally {
        if {$hook ne ""} {
            {*}$hook done
        }
    }
}

proc ::vekshared::load_helper {} {
    if {[info commands ::vekphoto::area_average] ne ""} {
        return ""
    }
    # Loaded before Tk (load_rules): its photo commands now.
    if {[info commands ::vekphoto::photo_commands] ne ""} {
        if {[catch {::vekphoto::photo_commands} message]} {
            return "cannot start the tool's helper: $message"
        }
        return ""
    }
    set library [lindex [lsearch -inline -index 1 [info loaded] Vekphoto] 0]
    if {$library eq ""} {
        return "the VEKPhoto library is not loaded"
    }
    if {[catch {helper_file $library} file]} {
        return $file
    }
    if {![file exists $file]} {
        return "the averaging needs $file, which is built and installed with the library"
    }
    if {[catch {load $file Vekphototool} message]} {
        return "cannot load $file: $message"
    }
    return ""
}

# A filter or a reduction that cannot get its memory is no error of the
# library's: the call succeeds and leaves the photo as it was (an edge
# filter gray), which a picture that the operation does not change looks
# like too. So the photo is fingerprinted before and after; where it did
# not change, the operation runs again on strips of at most about 1 MB
# (with the rows around each that a 3 x 3 filter reads), and one strip that
# it changes shows that the operation would have changed the picture.

# A fingerprint of PHOTO's pixels, or of its rows FROM up to TO: the
# helper's hash, else Tk's PPM of them (alpha, which neither operation
# touches, left out).
proc ::vekshared::fingerprint {photo {from 0} {to ""}} {
    if {$to eq ""} {
        set to [image height $photo]
    }
    set width [image width $photo]
    if {[load_helper] eq "" && [info commands ::vekphoto::fingerprint] ne ""} {
        return [::vekphoto::fingerprint $photo 0 $from $width [expr {$to - $from}]]
    }
    if {$width == 0 || $to <= $from} {
        return ""
    }
    return [zlib crc32 [$photo data -format ppm -from 0 $from $width $to]]
}

# Whether the command prefix OPERATION, given a photo, changes any row of
# PHOTO when run on strips of it; MARGIN rows around each strip are the
# neighbours that it reads.
proc ::vekshared::changes_strips {photo operation margin} {
    set width [image width $photo]
    set height [image height $photo]
    set rows [expr {max(1, 262144 / max(1, $width))}]
    for {set from 0} {$from < $height} {incr from $rows} {
        set to [expr {min($height, $from + $rows)}]
        set top [expr {max(0, $from - $margin)}]
        set bottom [expr {min($height, $to + $margin)}]
        # A photo of its own for each strip: a photo keeps its size when
        # blanked, and rows left from a longer strip would be neighbours.
        set strip [image create photo]
        try {
            $strip copy $photo -from 0 $top $width $bottom -compositingrule set
            {*}$operation $strip
            set changed [expr {[fingerprint $strip [expr {$from - $top}] [expr {$to - $top}]]
                ne [fingerprint $photo $from $to]}]
        } finally {
            image delete $strip
        }
        if {$changed} {
            return 1
        }
    }
    return 0
}

# Runs OPERATION (a command prefix, given PHOTO) on PHOTO; an error WHAT
# where it left the photo as it was but changes it when run on strips.
proc ::vekshared::run_checked {photo operation margin what} {
    set before [fingerprint $photo]
    {*}$operation $photo
    if {[fingerprint $photo] eq $before && [changes_strips $photo $operation $margin]} {
        error $what
    }
}

proc ::vekshared::transform {photo words} {
    set others {}
    set filter {}
    foreach {option value} $words {
        if {$option in {-filter -filter_data}} {
            lappend filter $option $value
        } else {
            lappend others $option $value
        }
    }
    set number 0
    if {[dict exists $filter -filter]} {
        # As the library reads it: a 32-bit integer.
        binary scan [binary format i [dict get $filter -filter]] i number
    }
    if {$number < 1 || $number > 6} {
        ::VEK::imgtransform $photo {*}$words
        return
    }
    # The filter is the last stage: the others first, as one call would.
    if {[llength $others] > 0} {
        ::VEK::imgtransform $photo {*}$others
    }
    if {$number >= 3} {
        # An edge map starts from gray, which it leaves should its own
        # memory fail; gray twice is gray once.
        ::VEK::imgtransform $photo -gray 1
    }
    run_checked $photo [list ::vekshared::transform_words $filter] 1 \
        "memory ran out: the filter could not be done"
}

proc ::vekshared::transform_words {words photo} {
    ::VEK::imgtransform $photo {*}$words
}

proc ::vekshared::reduce {photo bpp} {
    run_checked $photo [list ::vekshared::reduce_bpp $bpp] 0 \
        "memory ran out: the colours could not be reduced"
}

proc ::vekshared::reduce_bpp {bpp photo} {
    ::VEK::imgcolorreduce $photo $bpp
}
