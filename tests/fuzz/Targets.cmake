# The fuzz targets, one per reader entry point: fuzz_<name>.cpp here, and a ctest fuzz_<name> of label fuzz.
set(VELQUOR_FUZZ_TARGETS binlog_scan binlog_rows genlog_scan frm redo_scan ibdata dict80 replay_parser option_files
                         binlog_index)
