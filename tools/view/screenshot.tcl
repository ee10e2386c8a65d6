# Drives the viewer for the README's screenshot: a few operations on the
# image it was opened with, then the window as a PNG to $VEK_SCREENSHOT.
# Usage: VEK_SCREENSHOT=doc/viewer.png wish tools/view/vekphoto-view -script tools/view/screenshot.tcl IMAGE
set ::viewer::param(scale) 150
.controls.size.scale invoke
.controls.rotate.r90 invoke
.controls.tone.gray invoke
if {$::viewer::last_error ne ""} {
    error $::viewer::last_error
}
::viewer::screenshot $env(VEK_SCREENSHOT)
exit 0
