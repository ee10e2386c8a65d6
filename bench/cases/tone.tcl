# Gray, black and white, and the alpha copy on the 4000 × 3000 photo.
bench_case "gray" {::VEK::imgtransform work -gray 1} {floor1}
bench_case "gray, random colours" {::VEK::imgtransform work -gray 1} {floor1} "" -base colours
# Two round trips: the gray one and the diffusion's own.
bench_case "bw" {::VEK::imgtransform work -bw 1} {floor1; floor1}
bench_case "bw, random colours" {::VEK::imgtransform work -bw 1} {floor1; floor1} "" -base colours
# The opaque colours receive the photographic photo's band of partial alpha.
bench_case "imgcopyalpha" {::VEK::imgcopyalpha base work} {floor_own} "" -base colours
bench_case "imgcopyalpha, same photo" {::VEK::imgcopyalpha work work} {floor_own}
