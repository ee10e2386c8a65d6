# Resizes (and, as they land, rotations) on the 4000 × 3000 photo.
set halfW [expr {($W * 50 + 50) / 100}]
set halfH [expr {($H * 50 + 50) / 100}]
bench_case "nearest -scale 50" {::VEK::imgtransform work -scale 50} \
    {floor4 $halfW $halfH} {tkcopy blank; tkcopy copy work -subsample 2}
bench_case "nearest -scale 200" {::VEK::imgtransform work -scale 200} \
    {floor4 [expr {$W * 2}] [expr {$H * 2}]} {tkcopy blank; tkcopy copy work -zoom 2}
bench_case "nearest -width 3000 -height 4000" {::VEK::imgtransform work -width 3000 -height 4000} \
    {floor4 3000 4000}
bench_case "nearest same size" {::VEK::imgtransform work -width $W -height $H} \
    {floor4 $W $H}
bench_case "nearest -scalex 150" {::VEK::imgtransform work -scalex 150} \
    {floor4 [expr {($W * 150 + 50) / 100}] $H}
