# Sourced by the scripts: cmake/layout.txt's names as the Linux build files
# them, vek_layout_NAME for each of its lines (the words as they stand),
# and vek_library_tcl8, vek_library_tcl9, vek_helper_tcl8, vek_helper_tcl9
# (file names: libVEKPhoto.so, libVEKPhotoTool.so, ...), vek_dll_tcl8 and
# vek_dll_tcl9 (Windows's: VEKPhoto.dll, ...).
while read -r vek_name vek_words; do
  case $vek_name in
    [a-z]*) printf -v "vek_layout_$vek_name" '%s' "$vek_words" ;;
  esac
done <"$(dirname "${BASH_SOURCE[0]}")/../cmake/layout.txt"
unset vek_name vek_words
vek_library_tcl8=lib$vek_layout_library_tcl8.so
vek_library_tcl9=lib$vek_layout_library_tcl9.so
vek_helper_tcl8=lib$vek_layout_library_tcl8$vek_layout_helper_suffix.so
vek_helper_tcl9=lib$vek_layout_library_tcl9$vek_layout_helper_suffix.so
vek_dll_tcl8=$vek_layout_library_tcl8.dll
vek_dll_tcl9=$vek_layout_library_tcl9.dll
