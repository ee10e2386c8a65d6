# The viewer's window: menus, controls, panes and keys.

# The window as a picture, through the Img extension's window format.
proc ::viewer::screenshot {path} {
    if {[catch {package require img::window}]} {
        error "a screenshot needs the Img extension (Debian: libtk-img)"
    }
    update
    set shot [image create photo -format window -data .]
    $shot write $path -format png
    image delete $shot
}

# --- The window.

proc ::viewer::entry_row {parent name label variable} {
    ttk::label $parent.l$name -text $label
    ttk::entry $parent.e$name -textvariable $variable -width 6
    grid $parent.l$name $parent.e$name -sticky w -padx 2 -pady 1
}

proc ::viewer::build {} {
    variable filters
    option add *tearOff 0
    menu .menu
    . configure -menu .menu
    menu .menu.file
    .menu add cascade -label File -menu .menu.file
    .menu.file add command -label "Open..." -accelerator Ctrl+O -command ::viewer::choose_open
    menu .menu.file.recent -postcommand {::viewer::fill_recent .menu.file.recent}
    .menu.file add cascade -label "Recent" -menu .menu.file.recent
    .menu.file add command -label "Next in the folder" -accelerator PgDn \
        -command {::viewer::step_file 1}
    .menu.file add command -label "Previous in the folder" -accelerator PgUp \
        -command {::viewer::step_file -1}
    .menu.file add separator
    .menu.file add command -label "Save" -accelerator Ctrl+S -command ::viewer::save
    .menu.file add command -label "Save as..." -accelerator Ctrl+Shift+S \
        -command ::viewer::choose_save
    .menu.file add separator
    .menu.file add command -label Quit -accelerator Ctrl+Q -command ::viewer::quit
    menu .menu.edit
    .menu add cascade -label Edit -menu .menu.edit
    .menu.edit add command -label Undo -accelerator Ctrl+Z -command ::viewer::undo
    .menu.edit add command -label Redo -accelerator Ctrl+Y -command ::viewer::redo
    .menu.edit add command -label "Back to the original" -command ::viewer::revert
    .menu.edit add checkbutton -label "Compare with the original" \
        -variable ::viewer::compare_original -command {::viewer::refresh compare}
    menu .menu.ops
    .menu add cascade -label Operations -menu .menu.ops
    .menu.ops add command -label "Scale by percent" -command {::viewer::resize scale}
    .menu.ops add command -label "Scale width and height" -command {::viewer::resize axes}
    .menu.ops add command -label "Resize to width x height" -command {::viewer::resize fixed}
    .menu.ops add checkbutton -label "Smooth resizing (bilinear)" \
        -variable ::viewer::param(bilinear)
    .menu.ops add separator
    foreach angle {90 180 270} {
        .menu.ops add command -label "Rotate $angle" -command [list ::viewer::transform [list -rotate $angle]]
    }
    .menu.ops add separator
    .menu.ops add command -label Gray -command {::viewer::transform {-gray 1}}
    .menu.ops add command -label "Black and white" -command {::viewer::transform {-bw 1}}
    .menu.ops add separator
    foreach entry $filters {
        .menu.ops add command -label "Filter [lindex $entry 0]: [lrange $entry 1 end]" \
            -command [list ::viewer::filter_number [lindex $entry 0]]
    }
    .menu.ops add separator
    .menu.ops add command -label "Copy alpha from..." -command ::viewer::choose_alpha
    foreach {bpp colours} {1 2 4 16 8 256} {
        .menu.ops add command -label "Reduce to $colours colours" -command [list ::viewer::reduce $bpp]
    }
    menu .menu.view
    .menu add cascade -label View -menu .menu.view
    .menu.view add radiobutton -label "Zoom to fit" -accelerator Ctrl+0 \
        -variable ::viewer::zoom -value fit -command {::viewer::refresh zoom}
    foreach percent $::viewer::zoom_steps {
        .menu.view add radiobutton -label "$percent %" -variable ::viewer::zoom \
            -value $percent -command {::viewer::refresh zoom}
    }
    .menu.view add separator
    .menu.view add command -label "Zoom in" -accelerator Ctrl++ -command {::viewer::zoom_step 1}
    .menu.view add command -label "Zoom out" -accelerator Ctrl+- -command {::viewer::zoom_step -1}
    bind . <Control-Key-0> {::viewer::set_zoom fit}
    bind . <Control-plus> {::viewer::zoom_step 1}
    bind . <Control-equal> {::viewer::zoom_step 1}
    bind . <Control-minus> {::viewer::zoom_step -1}
    bind . <Control-o> ::viewer::choose_open
    bind . <Control-s> ::viewer::save
    bind . <Control-S> ::viewer::choose_save
    bind . <Next> {::viewer::step_file 1}
    bind . <Prior> {::viewer::step_file -1}
    bind . <Control-z> ::viewer::undo
    bind . <Control-y> ::viewer::redo
    bind . <Control-Z> ::viewer::redo
    bind . <Control-q> ::viewer::quit
    wm protocol . WM_DELETE_WINDOW ::viewer::quit
    menu .menu.help
    .menu add cascade -label Help -menu .menu.help
    .menu.help add command -label "Using the viewer" -command {
        tk_messageBox -parent . -title "Using the viewer" -message [::viewer::help_text]
    }

    ttk::frame .controls -padding 4
    # Made first, so that what is packed into it lies above it.
    ttk::frame .right
    set f [ttk::labelframe .controls.size -text Size -padding 4]
    entry_row $f scale "Scale (%)" ::viewer::param(scale)
    ttk::button $f.scale -text "Scale" -command {::viewer::resize scale}
    grid $f.scale - -sticky ew
    entry_row $f scalex "Width (%)" ::viewer::param(scalex)
    entry_row $f scaley "Height (%)" ::viewer::param(scaley)
    ttk::button $f.axes -text "Scale each side" -command {::viewer::resize axes}
    grid $f.axes - -sticky ew
    entry_row $f width "Width (pixels)" ::viewer::param(width)
    entry_row $f height "Height (pixels)" ::viewer::param(height)
    ttk::button $f.fixed -text "Resize to this size" -command {::viewer::resize fixed}
    grid $f.fixed - -sticky ew
    ttk::checkbutton $f.bilinear -text "Smooth resizing (bilinear)" \
        -variable ::viewer::param(bilinear)
    grid $f.bilinear - -sticky w

    set f [ttk::labelframe .controls.rotate -text Rotate -padding 4]
    foreach angle {90 180 270} {
        ttk::button $f.r$angle -text $angle\u00b0 -width 5 \
            -command [list ::viewer::transform [list -rotate $angle]]
    }
    grid $f.r90 $f.r180 $f.r270 -padx 1

    set f [ttk::labelframe .controls.tone -text Tone -padding 4]
    ttk::button $f.gray -text Gray -command {::viewer::transform {-gray 1}}
    ttk::button $f.bw -text "Black & white" -command {::viewer::transform {-bw 1}}
    grid $f.gray $f.bw -padx 1

    set f [ttk::labelframe .controls.filter -text Filter -padding 4]
    ttk::combobox $f.number -textvariable ::viewer::param(filter) -values $filters \
        -state readonly -width 20
    grid $f.number - -sticky ew
    entry_row $f data "Filter strength (0: its default)" ::viewer::param(filter_data)
    ttk::button $f.apply -text "Apply filter" -command ::viewer::filter
    grid $f.apply - -sticky ew

    set f [ttk::labelframe .controls.alpha -text Alpha -padding 4]
    ttk::button $f.copy -text "Copy alpha from..." -command ::viewer::choose_alpha
    grid $f.copy -sticky ew

    set f [ttk::labelframe .controls.colours -text Colours -padding 4]
    foreach {bpp colours} {1 2 4 16 8 256} {
        ttk::button $f.c$colours -text $colours -width 5 -command [list ::viewer::reduce $bpp]
    }
    grid $f.c2 $f.c16 $f.c256 -padx 1

    set f [ttk::labelframe .controls.view -text Zoom -padding 4]
    ttk::button $f.fit -text Fit -width 4 -command {::viewer::set_zoom fit}
    ttk::button $f.actual -text 1:1 -width 4 -command {::viewer::set_zoom 100}
    ttk::button $f.out -text \u2212 -width 3 -command {::viewer::zoom_step -1}
    ttk::button $f.in -text + -width 3 -command {::viewer::zoom_step 1}
    grid $f.fit $f.actual $f.out $f.in -padx 1

    set f [ttk::frame .controls.edit -padding {0 6 0 0}]
    ttk::button $f.undo -text Undo -width 6 -command ::viewer::undo
    ttk::button $f.redo -text Redo -width 6 -command ::viewer::redo
    ttk::button $f.revert -text Original -width 8 -command ::viewer::revert
    grid $f.undo $f.redo $f.revert -padx 1

    # The files' row and the command line above the panes, beside the
    # controls, so that the window grows no taller than they are.
    set f [ttk::frame .files -padding {2 4 2 0}]
    ttk::button $f.previous -text "Previous" -command {::viewer::step_file -1}
    ttk::button $f.next -text "Next" -command {::viewer::step_file 1}
    ttk::button $f.save -text "Save" -command ::viewer::save
    ttk::button $f.saveas -text "Save as..." -command ::viewer::choose_save
    ttk::label $f.lquality -text "JPEG quality" -padding {8 0 2 0}
    ttk::entry $f.equality -textvariable ::viewer::param(quality) -width 4
    pack $f.previous $f.next $f.save $f.saveas $f.lquality $f.equality -side left -padx 1

    foreach part {size rotate tone filter alpha colours view edit} {
        pack .controls.$part -fill x -pady 2
    }

    ttk::frame .views
    foreach {side photo} [list before $::viewer::original after $::viewer::current] {
        set frame [ttk::labelframe .views.$side -text $side -padding 2]
        set canvas $frame.canvas
        canvas $canvas -width 360 -height 300 -background #c8c8c8 -highlightthickness 0 \
            -xscrollcommand [list $frame.x set] -yscrollcommand [list $frame.y set]
        ttk::scrollbar $frame.x -orient horizontal -command [list ::viewer::scroll $side x]
        ttk::scrollbar $frame.y -orient vertical -command [list ::viewer::scroll $side y]
        $canvas create image 0 0 -anchor nw -image $photo -tags picture
        bind $canvas <Configure> ::viewer::pane_resized
        bind $canvas <MouseWheel> [list ::viewer::wheel $side y %D]
        bind $canvas <Shift-MouseWheel> [list ::viewer::wheel $side x %D]
        bind $canvas <Control-MouseWheel> "::viewer::zoom_step \[expr {%D > 0 ? 1 : -1}\]"
        if {![package vsatisfies [package provide Tk] 8.7-]} {
            # Tk 8.6 on X11 gives the wheel as buttons 4 and 5.
            foreach {button delta} {4 120 5 -120} {
                bind $canvas <Button-$button> [list ::viewer::wheel $side y $delta]
                bind $canvas <Shift-Button-$button> [list ::viewer::wheel $side x $delta]
                bind $canvas <Control-Button-$button> [list ::viewer::zoom_step [expr {$delta / 120}]]
            }
        }
        bind $canvas <ButtonPress-1> [list ::viewer::drag_start $side %x %y]
        bind $canvas <B1-Motion> [list ::viewer::drag $side %x %y]
        bind $canvas <ButtonRelease-1> [list $canvas configure -cursor {}]
        bind $canvas <Motion> [list ::viewer::readout $side %x %y]
        bind $canvas <Leave> {set ::viewer::pixel ""}
        grid $frame.canvas $frame.y -sticky nsew
        grid $frame.x -sticky ew
        grid rowconfigure $frame 0 -weight 1
        grid columnconfigure $frame 0 -weight 1
        pack $frame -side left -fill both -expand 1 -padx 2
    }
    ttk::frame .bottom
    # A long message is cut at the window's edge: it must not widen the
    # window, which would fit the panes anew behind the user's back.
    ttk::label .status -textvariable ::viewer::status -anchor w -padding {6 2} -width 1
    ttk::label .bottom.pixel -textvariable ::viewer::pixel -anchor e -padding {6 2}
    pack .bottom.pixel -in .bottom -side right
    pack .status -in .bottom -side left -fill x -expand 1
    # The last operation as a vekphoto command, to be selected and copied.
    ttk::frame .command -padding {2 2}
    ttk::label .command.label -text "As a command:" -padding {4 0 2 0}
    ttk::entry .command.line -textvariable ::viewer::command_line -state readonly -width 1
    pack .command.label -side left
    pack .command.line -side left -fill x -expand 1 -padx {0 4}
    pack .bottom -side bottom -fill x
    pack .controls -side left -fill y
    pack .right -side left -fill both -expand 1
    pack .files -in .right -side top -fill x
    pack .command -in .right -side top -fill x
    pack .views -in .right -side top -fill both -expand 1
}
