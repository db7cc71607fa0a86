# SPDX-License-Identifier: GPL-2.0-or-later
# Builds without Windows present the settings dialog through the in-memory
# dialog engine in platform/win32/. Its dialog table is generated from the
# module's resource script at build time, so the two never drift apart.
if(NOT WIN32)
  set(velvane_rc_dialogs ${CMAKE_BINARY_DIR}/generated/velvane_rc_dialogs.inc)
  add_custom_command(
    OUTPUT ${velvane_rc_dialogs}
    COMMAND ${CMAKE_COMMAND} -DRC=${PROJECT_SOURCE_DIR}/plugin/velvane.rc
            -DOUT=${velvane_rc_dialogs} -P ${PROJECT_SOURCE_DIR}/cmake/rc_dialogs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/plugin/velvane.rc ${PROJECT_SOURCE_DIR}/cmake/rc_dialogs.cmake
    COMMENT "Generating the dialog table from plugin/velvane.rc"
    VERBATIM)
  target_sources(velvane_filter PRIVATE ${velvane_rc_dialogs})
  target_include_directories(velvane_filter PRIVATE ${CMAKE_BINARY_DIR}/generated)
endif()
