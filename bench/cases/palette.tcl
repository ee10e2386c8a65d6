# Palette reduction: the 4000 × 3000 photo of random colours is the worst
# case for the colour matching (no cache helps); the photographic one shows
# the common case. The floor puts the photo's own storage back.
foreach bpp {1 4 8} {
    bench_case "colorreduce $bpp random colours" "::VEK::imgcolorreduce work $bpp" \
        floor_own "" -base colours
}
foreach bpp {1 4 8} {
    bench_case "colorreduce $bpp photographic" "::VEK::imgcolorreduce work $bpp" floor_own
}
