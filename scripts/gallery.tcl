# Makes a synthetic test chart, runs every operation of the four commands on
# it, and writes each result and a contact sheet, gallery.png, into a folder.
# Usage: tclsh scripts/gallery.tcl ?OUTDIR?   (needs a display)
# The library: $VEKPHOTO_LIB, else the installed package.
package require Tk
wm withdraw .

set here [file dirname [file normalize [info script]]]
source [file join $here pixfont.tcl]

proc fail {message} {
    puts stderr "gallery: $message"
    exit 1
}

if {[info exists env(VEKPHOTO_LIB)] && $env(VEKPHOTO_LIB) ne ""} {
    if {[catch {load $env(VEKPHOTO_LIB) Vekphoto} message]} {
        fail "cannot load $env(VEKPHOTO_LIB): $message"
    }
} elseif {[catch {package require VEKPhoto} message]} {
    fail "set VEKPHOTO_LIB to the library, or install it: $message"
}

set outdir [expr {[llength $argv] > 0 ? [lindex $argv 0] : "out"}]
file mkdir $outdir

# --- A PNG encoder, the one way to hand partial alpha to Tk 8.6 from a script.

proc png_chunk {type data} {
    return [binary format I [string length $data]]$type$data[binary format I [zlib crc32 $type$data]]
}

# A photo from rows of {r g b a} pixels.
proc photo_from_rgba {rows} {
    set height [llength $rows]
    set width [llength [lindex $rows 0]]
    set raw ""
    foreach row $rows {
        append raw \x00
        foreach pixel $row {
            append raw [binary format cccc {*}$pixel]
        }
    }
    set png "\x89PNG\r\n\x1a\n"
    append png [png_chunk IHDR [binary format IIccccc $width $height 8 6 0 0 0]]
    append png [png_chunk IDAT [zlib compress $raw]]
    append png [png_chunk IEND ""]
    return [image create photo -format png -data [binary encode base64 $png]]
}

# --- The test chart: 160 × 120.

set chart_width 160
set chart_height 120

proc hue {x width} {
    set h [expr {6.0 * $x / $width}]
    set f [expr {$h - floor($h)}]
    set up [expr {int(255 * $f + 0.5)}]
    set down [expr {255 - $up}]
    return [lindex [list \
        [list 255 $up 0] [list $down 255 0] [list 0 255 $up] \
        [list 0 $down 255] [list $up 0 255] [list 255 0 $down]] [expr {int($h) % 6}]]
}

set patches {
    {0 0 0} {255 255 255} {255 0 0} {0 255 0} {0 0 255} {0 255 255} {255 0 255} {255 255 0}
    {128 128 128} {64 64 64} {192 192 192} {255 128 0} {128 0 128} {0 128 128} {128 64 0} {255 192 203}
}

proc chart_pixel {x y} {
    global chart_width patches
    if {$y < 12} {
        return [list {*}[hue $x $chart_width] 255]
    }
    set ramp [expr {$x * 255 / ($chart_width - 1)}]
    if {$y < 24} {
        return [list $ramp $ramp $ramp 255]
    }
    if {$y < 36} {
        return [lreplace {0 0 0 255} [expr {($y - 24) / 4}] [expr {($y - 24) / 4}] $ramp]
    }
    if {$y < 60} {
        set index [expr {$x / 20 + ($y < 48 ? 0 : 8)}]
        return [list {*}[lindex $patches $index] 255]
    }
    if {$y < 92} {
        # Fine lines: one-pixel columns, rows, diagonals and rings.
        if {$x < 40} {
            set on [expr {$x % 2}]
        } elseif {$x < 80} {
            set on [expr {$y % 2}]
        } elseif {$x < 120} {
            set on [expr {($x + $y) % 4 == 0}]
        } else {
            set d [expr {hypot($x - 139.5, $y - 75.5)}]
            set on [expr {int($d * $d / 12.0) % 2}]
        }
        return [expr {$on ? {0 0 0 255} : {255 255 255 255}}]
    }
    if {$x < 100} {
        return {255 255 255 255}
    }
    # Partly transparent: orange fading out, half-transparent blue, a hole.
    if {$y < 106} {
        return [list 255 128 0 [expr {255 * (159 - $x) / 59}]]
    }
    if {$x >= 140} {
        return {0 0 0 0}
    }
    return {0 64 255 128}
}

# Rows of the chart's size, each pixel {r g b a} from [PIXEL x y].
proc chart_rows {pixel} {
    global chart_width chart_height
    set rows {}
    for {set y 0} {$y < $chart_height} {incr y} {
        set row {}
        for {set x 0} {$x < $chart_width} {incr x} {
            lappend row [$pixel $x $y]
        }
        lappend rows $row
    }
    return $rows
}

proc make_chart {} {
    set rows [chart_rows chart_pixel]
    # Text in the white corner, large and small.
    foreach {text tx ty scale} {vekphoto 2 93 2 {abc 0123456789} 2 111 1} {
        set dy 0
        foreach bits [::pixfont::bits $text $scale] {
            set dx 0
            foreach bit $bits {
                if {$bit} {
                    lset rows [expr {$ty + $dy}] [expr {$tx + $dx}] {0 0 0 255}
                }
                incr dx
            }
            incr dy
        }
    }
    return [photo_from_rgba $rows]
}

# An alpha mask of the chart's size: opaque in an ellipse, fading to the edge.
proc mask_pixel {x y} {
    set d [expr {hypot(($x - 79.5) / 80.0, ($y - 59.5) / 60.0)}]
    set a [expr {$d < 0.6 ? 255 : max(0, int(255 * (1.0 - $d) / 0.4))}]
    return [list 255 255 255 $a]
}

proc make_mask {} {
    return [photo_from_rgba [chart_rows mask_pixel]]
}

# --- The operations: name, kind, words.

set operations {
    original     none       {}
    scale50      transform  {-scale 50}
    scale150     transform  {-scale 150}
    scalexy      transform  {-scalex 150 -scaley 75}
    size         transform  {-width 200 -height 90}
    scale30      transform  {-scale 30}
    bilinear50   transform  {-scale 50 -algo 2}
    bilinear150  transform  {-scale 150 -algo 2}
    bilinearsize transform  {-width 200 -height 90 -algo 2}
    bilinear30   transform  {-scale 30 -algo 2}
    rotate90     transform  {-rotate 90}
    rotate180    transform  {-rotate 180}
    rotate270    transform  {-rotate 270}
    gray         transform  {-gray 1}
    bw           transform  {-bw 1}
    sharpen      transform  {-filter 1}
    sharpen2     transform  {-filter 1 -filter_data 2}
    smooth       transform  {-filter 2}
    edges3       transform  {-filter 3}
    edges4       transform  {-filter 4}
    edges5       transform  {-filter 5}
    edges6       transform  {-filter 6}
    edges6t60    transform  {-filter 6 -filter_data 60}
    pipeline     transform  {-scale 50 -rotate 90 -bw 1 -filter 3}
    copy         copy       {-scale 50 -rotate 90 -gray 1}
    copyalpha    alpha      {}
    reduce1      reduce     1
    reduce4      reduce     4
    reduce8      reduce     8
}

proc caption {kind words} {
    switch -- $kind {
        none      { return "original chart" }
        transform { return "imgtransform $words" }
        copy      { return "imgcopy $words" }
        alpha     { return "imgcopyalpha mask" }
        reduce    { return "imgcolorreduce $words" }
    }
}

# A failed script would leave Tk's event loop waiting: report and exit.
try {
    set chart [make_chart]
    set mask [make_mask]
    $chart write [file join $outdir chart.png] -format png

    set tiles {}
    set n 0
    foreach {name kind words} $operations {
        set text [caption $kind $words]
        set result [image create photo]
        switch -- $kind {
            none      { $result copy $chart }
            transform { $result copy $chart; ::VEK::imgtransform $result {*}$words }
            copy      { ::VEK::imgcopy $chart $result {*}$words }
            alpha     { $result copy $chart; ::VEK::imgcopyalpha $mask $result }
            reduce    { $result copy $chart; ::VEK::imgcolorreduce $result $words }
        }
        set file [format %02d-%s.png [incr n] $name]
        $result write [file join $outdir $file] -format png
        lappend tiles $result $file $text
    }

    # --- The contact sheet: a checkerboard behind every tile shows transparency.

    set columns 5
    set cell_width 248
    set tile_height 184
    set caption_lines 3
    set cell_height [expr {$tile_height + 6 + $caption_lines * $::pixfont::line_height}]
    set margin 12
    set title_height 30
    set tile_count [expr {[llength $tiles] / 3}]
    set rows [expr {($tile_count + $columns - 1) / $columns}]
    set limit [expr {($cell_width - 8) / $::pixfont::advance}]
    set sheet_width [expr {2 * $margin + $columns * $cell_width}]
    set sheet_height [expr {2 * $margin + $title_height + $rows * $cell_height}]

    set sheet [image create photo -width $sheet_width -height $sheet_height]
    $sheet put #ffffff -to 0 0 $sheet_width $sheet_height
    ::pixfont::draw $sheet $margin $margin "vekphoto gallery" #000000 2

    set checker [image create photo -width $cell_width -height $tile_height]
    $checker put #ffffff -to 0 0 $cell_width $tile_height
    for {set y 0} {$y < $tile_height} {incr y 8} {
        for {set x [expr {($y / 8) % 2 * 8}]} {$x < $cell_width} {incr x 16} {
            $checker put #d0d0d0 -to $x $y [expr {min($x + 8, $cell_width)}] [expr {min($y + 8, $tile_height)}]
        }
    }

    set index 0
    foreach {result file text} $tiles {
        set column [expr {$index % $columns}]
        set row [expr {$index / $columns}]
        incr index
        set cell_x [expr {$margin + $column * $cell_width}]
        set cell_y [expr {$margin + $title_height + $row * $cell_height}]
        set w [expr {min([image width $result], $cell_width - 8)}]
        set h [expr {min([image height $result], $tile_height)}]
        set x [expr {$cell_x + ($cell_width - $w) / 2}]
        $sheet copy $checker -from 0 0 $w $h -to $x $cell_y
        $sheet copy $result -from 0 0 $w $h -to $x $cell_y -compositingrule overlay
        set lines [::pixfont::wrap $text $limit]
        lappend lines "[image width $result] x [image height $result]"
        set line_y [expr {$cell_y + $tile_height + 4}]
        foreach line [lrange $lines 0 [expr {$caption_lines - 1}]] {
            ::pixfont::draw $sheet [expr {$cell_x + 4}] $line_y $line
            incr line_y $::pixfont::line_height
        }
    }
    $sheet write [file join $outdir gallery.png] -format png

    # The caption list, also on standard output.
    set list [open [file join $outdir captions.txt] w]
    foreach {result file text} $tiles {
        puts $list "$file\t$text"
    }
    close $list
    set channel [open [file join $outdir captions.txt]]
    puts -nonewline [read $channel]
    close $channel
    puts "gallery: $tile_count results and gallery.png in $outdir"
} on error {message options} {
    puts stderr [dict get $options -errorinfo]
    exit 1
}
exit 0
