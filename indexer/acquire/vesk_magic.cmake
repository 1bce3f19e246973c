# The magic database "vesk.mg" in the program folder. libmagic loads a
# database path P from its compiled form "P.mgc" when that exists, else from
# the text magic file P. The system ships only the compiled database, so the
# build installs it as vesk.mg.mgc and writes a short text vesk.mg beside it
# (which names the compiled file and holds no tests of its own).
find_file(VESK_SYSTEM_MAGIC_DB magic.mgc
          PATHS /usr/lib/file /usr/share/misc /usr/share/file /usr/local/share/misc
          NO_DEFAULT_PATH)
if(NOT VESK_SYSTEM_MAGIC_DB)
  message(FATAL_ERROR "The compiled libmagic database magic.mgc was not found "
                      "(Debian: install libmagic-mgc).")
endif()

set(VESK_MAGIC_TEXT ${VESK_DIST}/vesk.mg)
set(VESK_MAGIC_COMPILED ${VESK_DIST}/vesk.mg.mgc)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vesk.mg
     "# Magic database of the Vesk indexer.\n"
     "# libmagic loads the compiled tests from vesk.mg.mgc beside this file;\n"
     "# replace both to change how files without a known extension are typed.\n")
add_custom_command(
  OUTPUT ${VESK_MAGIC_COMPILED} ${VESK_MAGIC_TEXT}
  COMMAND ${CMAKE_COMMAND} -E copy ${VESK_SYSTEM_MAGIC_DB} ${VESK_MAGIC_COMPILED}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/vesk.mg ${VESK_MAGIC_TEXT}
  DEPENDS ${VESK_SYSTEM_MAGIC_DB} ${CMAKE_CURRENT_BINARY_DIR}/vesk.mg
  COMMENT "Installing the magic database vesk.mg")
add_custom_target(vesk_magic_db ALL DEPENDS ${VESK_MAGIC_COMPILED} ${VESK_MAGIC_TEXT})
