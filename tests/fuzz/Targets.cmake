# The fuzz targets, one per reader entry point: fuzz_<name>.cpp here, and a ctest fuzz_<name> of label fuzz.
set(VELQUOR_FUZZ_TARGETS binlog_scan binlog_rows binlog_click genlog_scan genlog_click frm frm_loaders redo_scan
                         redo_ring ibdata dict80 replay_parser option_files settings binlog_index update_files)
