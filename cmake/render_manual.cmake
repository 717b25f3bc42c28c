# Renders a manual page as plain text with Windows line ends, run as a script at build time:
#   cmake -DGROFF=groff -DINPUT=wcxhost.1 -DOUTPUT=wcxhost.txt -P this
# No bold or underline by overstriking: the text reads the same in any editor.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT}
                OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${INPUT}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
