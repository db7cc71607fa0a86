# SPDX-License-Identifier: GPL-2.0-or-later
# Turns the DIALOGEX blocks of a resource script into C++ tables for the
# in-memory dialog engine: cmake -DRC=file.rc -DOUT=file.inc -P rc_dialogs.cmake
#
# It reads the forms the module's script uses, one statement per line:
#   ID DIALOGEX x, y, w, h / STYLE expr / EXSTYLE expr / CAPTION "text" /
#   FONT size, "name"[, ...] / BEGIN / CONTROL "text", id, "class", style,
#   x, y, w, h[, exstyle] / END
# Style expressions are copied as C++ expressions over the engine's
# constants; control and dialog numbers may be names, which the script's
# own #include "..." headers define, and the table includes them too.
# Anything else inside a dialog stops the build, so the table never
# silently differs from what the resource compiler makes of the file.
if(NOT RC OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DRC=file.rc -DOUT=file.inc -P rc_dialogs.cmake")
endif()

file(STRINGS "${RC}" lines)
set(sp "[ \t]*")
set(num "-?(0[xX][0-9a-fA-F]+|[0-9]+)")
set(id_expr "(-?(0[xX][0-9a-fA-F]+|[0-9]+)|[A-Za-z_][A-Za-z0-9_]*)")

# rc doubles a quote inside a string; C++ escapes it.
function(cxx_string out rc_text)
  string(REPLACE "\"\"" "\\\"" text "${rc_text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(fail line)
  message(FATAL_ERROR "${RC}: cannot read this dialog line: ${line}")
endfunction()

set(state outside)
set(includes "")
set(dialogs "")
set(body "")
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  string(STRIP "${line}" stripped)
  if(stripped STREQUAL "" OR stripped MATCHES "^//")
    continue()
  endif()
  if(state STREQUAL "outside")
    if(stripped MATCHES "^#include${sp}\"([^\"]+)\"$")
      # Found beside the script, as the resource compiler finds it.
      get_filename_component(rc_dir "${RC}" DIRECTORY)
      string(APPEND includes "#include \"${rc_dir}/${CMAKE_MATCH_1}\"\n")
    elseif(stripped MATCHES "^([0-9]+|[A-Za-z_][A-Za-z0-9_]*)${sp}DIALOGEX${sp}(.*)$")
      set(dialog_id "${CMAKE_MATCH_1}")
      string(REPLACE "," ";" rect "${CMAKE_MATCH_2}")
      list(LENGTH rect n)
      if(NOT n EQUAL 4)
        fail("${line}")
      endif()
      set(dialog_rect "")
      foreach(v IN LISTS rect)
        string(STRIP "${v}" v)
        list(APPEND dialog_rect "${v}")
      endforeach()
      list(JOIN dialog_rect ", " dialog_rect)
      set(dialog_style "0")
      set(dialog_exstyle "0")
      set(dialog_caption "\"\"")
      set(dialog_font "nullptr, 0")
      set(controls "")
      set(control_count 0)
      set(state header)
    endif()
  elseif(state STREQUAL "header")
    if(stripped MATCHES "^STYLE${sp}(.+)$")
      set(dialog_style "${CMAKE_MATCH_1}")
    elseif(stripped MATCHES "^EXSTYLE${sp}(.+)$")
      set(dialog_exstyle "${CMAKE_MATCH_1}")
    elseif(stripped MATCHES "^CAPTION${sp}\"(([^\"]|\"\")*)\"$")
      cxx_string(dialog_caption "${CMAKE_MATCH_1}")
    elseif(stripped MATCHES "^FONT${sp}([0-9]+)${sp},${sp}\"([^\"]*)\"")
      set(dialog_font "\"${CMAKE_MATCH_2}\", ${CMAKE_MATCH_1}")
    elseif(stripped STREQUAL "BEGIN" OR stripped STREQUAL "{")
      set(state controls)
    else()
      fail("${line}")
    endif()
  else()
    if(stripped STREQUAL "END" OR stripped STREQUAL "}")
      string(APPEND body
        "const ControlTemplate dialog_${dialog_id}_controls[] = {\n${controls}};\n\n")
      string(APPEND dialogs
        "    {${dialog_id}, ${dialog_caption}, ${dialog_style}, ${dialog_exstyle}, "
        "${dialog_rect}, ${dialog_font}, dialog_${dialog_id}_controls, ${control_count}},\n")
      set(state outside)
    elseif(stripped MATCHES "^CONTROL${sp}\"(([^\"]|\"\")*)\"${sp},(.*)$")
      cxx_string(text "${CMAKE_MATCH_1}")
      set(rest "${CMAKE_MATCH_3}")
      if(NOT rest MATCHES "^${sp}${id_expr}${sp},${sp}\"([^\"]*)\"${sp},(.*)$")
        fail("${line}")
      endif()
      set(id "${CMAKE_MATCH_1}")
      set(class "${CMAKE_MATCH_3}")
      string(REPLACE "," ";" fields "${CMAKE_MATCH_4}")
      list(LENGTH fields n)
      if(NOT (n EQUAL 5 OR n EQUAL 6))
        fail("${line}")
      endif()
      set(values "")
      foreach(v IN LISTS fields)
        string(STRIP "${v}" v)
        if(v STREQUAL "")
          fail("${line}")
        endif()
        list(APPEND values "${v}")
      endforeach()
      list(GET values 0 style)
      list(SUBLIST values 1 4 geometry)
      foreach(v IN LISTS geometry)
        if(NOT v MATCHES "^${num}$")
          fail("${line}")
        endif()
      endforeach()
      list(JOIN geometry ", " geometry)
      set(exstyle "0")
      if(n EQUAL 6)
        list(GET values 5 exstyle)
      endif()
      # The resource compiler makes every control a visible child window.
      string(APPEND controls
        "    {${text}, ${id}, \"${class}\", WS_CHILD | WS_VISIBLE | (${style}), ${exstyle}, "
        "${geometry}},\n")
      math(EXPR control_count "${control_count} + 1")
    else()
      fail("${line}")
    endif()
  endif()
endforeach()
if(NOT state STREQUAL "outside")
  message(FATAL_ERROR "${RC}: a dialog has no END")
endif()
if(dialogs STREQUAL "")
  message(FATAL_ERROR "${RC}: no DIALOGEX found")
endif()

file(WRITE "${OUT}.tmp"
  "// Generated from ${RC} by cmake/rc_dialogs.cmake; edit the resource script.\n\n"
  "${includes}\n${body}const DialogTemplate dialog_templates[] = {\n${dialogs}};\n")
# Rewrite only on a change, so an edit elsewhere in the script rebuilds nothing.
configure_file("${OUT}.tmp" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.tmp")
