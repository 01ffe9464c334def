# Compresses SOURCE into DESTINATION as distributions want it: gzip -9n,
# with no name and no time stamp inside, so that every build gives the same
# bytes.
#   cmake -DSOURCE=... -DDESTINATION=... -P gzip.cmake
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9n -c ${SOURCE} OUTPUT_FILE ${DESTINATION} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${SOURCE} failed")
endif()
