# The host library's sources, listed once for its build here and for the page's WebAssembly
# build (web/CMakeLists.txt), relative to hostlib/; the module's TGA header is named under
# zunhost_root, the tree's root, which the includer sets.
set(zunhost_sources
  errors/error.cpp
  module/plugin_loader.cpp
  source/file_stream.cpp source/memory_stream.cpp source/spliced_stream.cpp source/whole_file.cpp
  source/input_file.cpp
  image/raster_image.cpp
  tga/tga_codec.cpp tga/band_plan.cpp tga/packet_scan.cpp tga/banded_decode.cpp tga/module_reading.cpp
  tga/rle_packets.cpp tga/check_findings.cpp tga/info_report.cpp
  pixels/image_ops.cpp pixels/host_image.cpp pixels/memory_estimate.cpp pixels/sample_view.cpp
  formats/png_io.cpp formats/pnm_io.cpp formats/image_files.cpp
  io/output_file.cpp
  batch/conversion.cpp batch/convert_plan.cpp batch/file_list.cpp batch/path_names.cpp
  text/utf8_text.cpp text/json_records.cpp text/names.cpp
  ${zunhost_root}/tga/format/tga_header.cpp)
# One file per system for what the system does its own way.
set(zunhost_posix_sources
  source/mapped_file_posix.cpp formats/png_spng.cpp io/file_system_posix.cpp io/output_posix.cpp
  io/large_pages_posix.cpp)
set(zunhost_windows_sources
  source/mapped_file_windows.cpp formats/png_wic.cpp io/file_system_windows.cpp io/output_windows.cpp
  io/large_pages_windows.cpp io/wide_text_windows.cpp)
