# Run by the Windows tests before all others: a Wine server that stays for
# all of them, in place of any left over, and the build's own Wine prefix.
# What they write goes to a file: the server lives on, and would hold a pipe
# open.
set(log OUTPUT_FILE ${LOG} ERROR_FILE ${LOG})
file(MAKE_DIRECTORY $ENV{WINEPREFIX})
execute_process(COMMAND ${WINESERVER} --kill ${log})
execute_process(COMMAND ${WINESERVER} --wait ${log})
execute_process(COMMAND ${WINESERVER} --persistent ${log} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${WINE} wineboot --init ${log} COMMAND_ERROR_IS_FATAL ANY)
