# A small 5 × 7 pixel font with descenders, so that the gallery draws the same
# text on every machine without depending on the fonts installed. Each glyph
# is rows of five bits, top row first: seven rows above the baseline's end,
# two more for the letters that descend.

namespace eval ::pixfont {
    variable glyphs {
        " " {00000 00000 00000 00000 00000 00000 00000}
        0 {01110 10001 10011 10101 11001 10001 01110}
        1 {00100 01100 00100 00100 00100 00100 01110}
        2 {01110 10001 00001 00010 00100 01000 11111}
        3 {11111 00010 00100 00010 00001 10001 01110}
        4 {00010 00110 01010 10010 11111 00010 00010}
        5 {11111 10000 11110 00001 00001 10001 01110}
        6 {00110 01000 10000 11110 10001 10001 01110}
        7 {11111 00001 00010 00100 01000 01000 01000}
        8 {01110 10001 10001 01110 10001 10001 01110}
        9 {01110 10001 10001 01111 00001 00010 01100}
        a {00000 00000 01110 00001 01111 10001 01111}
        b {10000 10000 10110 11001 10001 10001 11110}
        c {00000 00000 01110 10000 10000 10001 01110}
        d {00001 00001 01101 10011 10001 10001 01111}
        e {00000 00000 01110 10001 11111 10000 01110}
        f {00110 01001 01000 11100 01000 01000 01000}
        g {00000 00000 01111 10001 10001 10001 01111 00001 01110}
        h {10000 10000 10110 11001 10001 10001 10001}
        i {00100 00000 01100 00100 00100 00100 01110}
        j {00010 00000 00110 00010 00010 00010 00010 10010 01100}
        k {10000 10000 10010 10100 11000 10100 10010}
        l {01100 00100 00100 00100 00100 00100 01110}
        m {00000 00000 11010 10101 10101 10001 10001}
        n {00000 00000 10110 11001 10001 10001 10001}
        o {00000 00000 01110 10001 10001 10001 01110}
        p {00000 00000 11110 10001 10001 10001 11110 10000 10000}
        q {00000 00000 01111 10001 10001 10001 01111 00001 00001}
        r {00000 00000 10110 11001 10000 10000 10000}
        s {00000 00000 01110 10000 01110 00001 11110}
        t {01000 01000 11100 01000 01000 01001 00110}
        u {00000 00000 10001 10001 10001 10011 01101}
        v {00000 00000 10001 10001 10001 01010 00100}
        w {00000 00000 10001 10001 10101 10101 01010}
        x {00000 00000 10001 01010 00100 01010 10001}
        y {00000 00000 10001 10001 10001 10001 01111 00001 01110}
        z {00000 00000 11111 00010 00100 01000 11111}
        - {00000 00000 00000 11111 00000 00000 00000}
        _ {00000 00000 00000 00000 00000 00000 11111}
        . {00000 00000 00000 00000 00000 01100 01100}
        , {00000 00000 00000 00000 00000 01100 01100 00100 01000}
        : {00000 01100 01100 00000 01100 01100 00000}
        ( {00010 00100 01000 01000 01000 00100 00010}
        ) {01000 00100 00010 00010 00010 00100 01000}
        / {00000 00001 00010 00100 01000 10000 00000}
        % {11000 11001 00010 00100 01000 10011 00011}
        = {00000 00000 11111 00000 11111 00000 00000}
        ? {01110 10001 00001 00010 00100 00000 00100}
    }
    # Drawn for a character the table lacks.
    variable unknown {11111 10001 10001 10001 10001 10001 11111}
    variable advance 6
    variable glyph_rows 9
    variable line_height 11
}

# Width in pixels of TEXT at SCALE.
proc ::pixfont::width {text {scale 1}} {
    variable advance
    return [expr {[string length $text] * $advance * $scale}]
}

# Rows of 0 and 1 for TEXT at SCALE, [width] wide and 9 × SCALE high.
proc ::pixfont::bits {text {scale 1}} {
    variable glyphs
    variable unknown
    variable glyph_rows
    set rows {}
    for {set r 0} {$r < $glyph_rows} {incr r} {
        set row {}
        foreach char [split [string tolower $text] ""] {
            set glyph [expr {[dict exists $glyphs $char] ? [dict get $glyphs $char] : $unknown}]
            set bits [lindex $glyph $r]
            if {$bits eq ""} {
                set bits 00000
            }
            foreach bit [split ${bits}0 ""] {
                lappend row {*}[lrepeat $scale $bit]
            }
        }
        for {set s 0} {$s < $scale} {incr s} {
            lappend rows $row
        }
    }
    return $rows
}

# Draws TEXT in COLOUR into PHOTO with its top-left corner at X, Y; the
# pixels between the strokes are left as they are.
proc ::pixfont::draw {photo x y text {colour #000000} {scale 1}} {
    set dy 0
    foreach row [bits $text $scale] {
        set dx 0
        foreach bit $row {
            if {$bit} {
                $photo put $colour -to [expr {$x + $dx}] [expr {$y + $dy}]
            }
            incr dx
        }
        incr dy
    }
}

# Splits TEXT into lines of at most LIMIT characters at spaces.
proc ::pixfont::wrap {text limit} {
    set lines {}
    set line ""
    foreach word [split $text " "] {
        if {$line ne "" && [string length "$line $word"] > $limit} {
            lappend lines $line
            set line $word
        } elseif {$line eq ""} {
            set line $word
        } else {
            append line " " $word
        }
    }
    if {$line ne ""} {
        lappend lines $line
    }
    return $lines
}
