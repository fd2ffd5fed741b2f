# gzip -9 -n: the file IN as OUT, gzipped without its name or time, so that
# the same file always gives the same bytes. Run as
#   cmake -DIN=<file> -DOUT=<file.gz> -P gzip.cmake
execute_process(COMMAND gzip -9 -n -c ${IN} OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
