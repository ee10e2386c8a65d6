# Neighbourhood filters on the 4000 × 3000 photo. Sharpen and smooth with
# their defaults take the integer sums; -filter_data 3.7 the walk with
# single-precision sums (screened, the undecided pixels walked exactly).
# An edge map is a gray conversion (1-byte round trip) plus a 4-byte one.
bench_case "filter 1 sharpen" {::VEK::imgtransform work -filter 1} {floor4_same}
bench_case "filter 1 -filter_data 3.7" {::VEK::imgtransform work -filter 1 -filter_data 3.7} \
    {floor4_same}
bench_case "filter 2 smooth" {::VEK::imgtransform work -filter 2} {floor4_same}
bench_case "filter 2 -filter_data 3.7" {::VEK::imgtransform work -filter 2 -filter_data 3.7} \
    {floor4_same}
foreach number {3 4 5 6} {
    bench_case "filter $number edges" [list ::VEK::imgtransform work -filter $number] \
        {floor1; floor4_same}
}
