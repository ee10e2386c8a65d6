# Hostile image files made byte by byte, for the tests of the limits and
# bench/bombs.tcl: a few hundred bytes that declare a huge picture, or a
# JPEG of many scans. The JPEGs decode: every coefficient is 0 (the one
# Huffman code of each table, a 0 bit, is category 0 for the DC and the end
# of the block for the AC), so libjpeg turns zero bytes, and the zeros it
# puts where the data ends, into a gray picture.

namespace eval ::hostile {}

proc ::hostile::segment {marker payload} {
    return [binary format cucuS 0xff $marker [expr {[string length $payload] + 2}]]$payload
}

# A JPEG of WIDTH x HEIGHT. Options: -components 1 or 3, -progressive 0 or
# 1, -scans N (a progressive one repeats its DC scan), -data BYTES after
# each scan (default 16 zero bytes).
proc ::hostile::jpeg {width height args} {
    set options [dict merge {-components 3 -progressive 1 -scans 1 -data ""} $args]
    dict with options {}
    if {${-data} eq ""} {
        set -data [string repeat \x00 16]
    }
    set bytes \xff\xd8
    append bytes [segment 0xdb \x00[string repeat \x01 64]]
    set frame [binary format cuSuSucu 8 $height $width ${-components}]
    set scan [binary format cu ${-components}]
    for {set n 1} {$n <= ${-components}} {incr n} {
        append frame [binary format cucucu $n 0x11 0]
        append scan [binary format cucu $n 0x00]
    }
    append bytes [segment [expr {${-progressive} ? 0xc2 : 0xc0}] $frame]
    set counts \x01[string repeat \x00 15]
    append bytes [segment 0xc4 \x00$counts\x00\x10$counts\x00]
    # A progressive DC scan (Ss = Se = 0), or a baseline one of the whole block.
    append scan [expr {${-progressive} ? "\x00\x00\x00" : "\x00\x3f\x00"}]
    for {set n 0} {$n < ${-scans}} {incr n} {
        append bytes [segment 0xda $scan] ${-data}
    }
    return $bytes\xff\xd9
}

# A PNG header that declares WIDTH x HEIGHT, and nothing after it.
proc ::hostile::png {width height} {
    set ihdr [binary format IIcucucucucu $width $height 8 6 0 0 0]
    set chunk IHDR$ihdr
    return "\x89PNG\r\n\x1a\n[binary format I 13]$chunk[binary format I [zlib crc32 $chunk]]"
}

proc ::hostile::write {file bytes} {
    set channel [open $file wb]
    puts -nonewline $channel $bytes
    close $channel
    return $file
}
