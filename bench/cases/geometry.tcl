# Resizes and rotations on the 4000 × 3000 photo.
set halfW [expr {($W * 50 + 50) / 100}]
set halfH [expr {($H * 50 + 50) / 100}]
bench_case "nearest -scale 50" {::VEK::imgtransform work -scale 50} \
    {floor4 $halfW $halfH} {tk_copy -subsample 2}
bench_case "nearest -scale 200" {::VEK::imgtransform work -scale 200} \
    {floor4 [expr {$W * 2}] [expr {$H * 2}]} {tk_copy -zoom 2}
bench_case "nearest -width 3000 -height 4000" {::VEK::imgtransform work -width 3000 -height 4000} \
    {floor4 3000 4000}
bench_case "nearest same size" {::VEK::imgtransform work -width $W -height $H} \
    {floor4 $W $H}
bench_case "nearest -scalex 150" {::VEK::imgtransform work -scalex 150} \
    {floor4 [expr {($W * 150 + 50) / 100}] $H}
bench_case "rotate 90" {::VEK::imgtransform work -rotate 90} {floor4 $H $W}
bench_case "rotate 180" {::VEK::imgtransform work -rotate 180} {floor4 $W $H}
bench_case "rotate 270" {::VEK::imgtransform work -rotate 270} {floor4 $H $W}
bench_case "bilinear -scale 50" {::VEK::imgtransform work -scale 50 -algo 2} \
    {floor4 $halfW $halfH}
bench_case "bilinear -scale 200" {::VEK::imgtransform work -scale 200 -algo 2} \
    {floor4 [expr {$W * 2}] [expr {$H * 2}]}
bench_case "bilinear same size" {::VEK::imgtransform work -width $W -height $H -algo 2} \
    {floor4 $W $H}
bench_case "bilinear -scale 25" {::VEK::imgtransform work -scale 25 -algo 2} \
    {floor4 [expr {($W * 25 + 50) / 100}] [expr {($H * 25 + 50) / 100}]}
