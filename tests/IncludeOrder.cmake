cmake_minimum_required(VERSION 3.20)

# The folders form layers, each including only its own folder and the layers below it:
#   platform <- schema <- redo, binlog, genlog <- replay <- output <- app <- update <- ui
# so that a reader can be built and tested without the application object, and the updater without a window. This script fails, naming the
# file and the line, when a file of a checked folder includes a folder above it.
#   cmake -DSOURCE_DIR=<project folder> -P IncludeOrder.cmake
# A folder is added to CHECKED once it keeps the order.
set(CHECKED schema redo binlog genlog replay output update ui)

set(LAYERS "platform" "schema" "redo;binlog;genlog" "replay" "output" "app" "update" "ui")

set(_failed 0)
foreach(folder ${CHECKED})
  # What the folder may include: its own files and every folder of the layers below its own.
  set(_allowed ${folder})
  set(_below TRUE)
  foreach(layer IN LISTS LAYERS)
    string(REPLACE ";" "|" _layer_re "${layer}")
    if(folder MATCHES "^(${_layer_re})$")
      set(_below FALSE)
    elseif(_below)
      list(APPEND _allowed ${layer})
    endif()
  endforeach()
  file(GLOB _files ${SOURCE_DIR}/${folder}/*)
  foreach(file ${_files})
    file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" _dir "${line}")
      if(NOT _dir IN_LIST _allowed)
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${file})
        message("${_rel}: ${line} (${folder}/ may include only ${_allowed})")
        set(_failed 1)
      endif()
    endforeach()
  endforeach()
endforeach()
if(_failed)
  message(FATAL_ERROR "a checked folder includes a folder above it")
endif()
