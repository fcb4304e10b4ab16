# Checks the floors of the data bus model: a file includes no model header from a floor above its
# own. Every file of data/ counts (it is a library of its own); elsewhere the headers do, since
# the sources of settings/ to bus/ build as one library.
#   cmake -DROOT=<source tree> -P check_model_include_order.cmake
cmake_minimum_required(VERSION 3.25)
set(floors data settings fields tasks nodes bus)
set(task_classes pro_task script_tasks lookup_tasks task_roll guide_tasks)

# The floor of a model file or include path ("lumivane/model/nodes/data_node.h"), or -1 when the
# path is no part of the model. The script binding in lumivane/tasks stands above every floor.
function(model_floor path out)
  set(floor -1)
  if(path MATCHES "lumivane/model/([a-z_]+)/")
    list(FIND floors "${CMAKE_MATCH_1}" floor)
  elseif(path MATCHES "lumivane/tasks/([a-z_]+)\\.(h|cpp)$")
    if(CMAKE_MATCH_1 IN_LIST task_classes)
      list(FIND floors tasks floor)
    else()
      set(floor 99)
    endif()
  endif()
  set(${out} ${floor} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/lumivane/model/*.h ${ROOT}/lumivane/model/*.cpp)
foreach(name IN LISTS task_classes)
  foreach(ext h cpp)
    if(EXISTS ${ROOT}/lumivane/tasks/${name}.${ext})
      list(APPEND files lumivane/tasks/${name}.${ext})
    endif()
  endforeach()
endforeach()

set(faults "")
foreach(file IN LISTS files)
  model_floor(${file} own)
  if(own LESS 0)
    continue()
  endif()
  if(NOT file MATCHES "\\.h$" AND NOT file MATCHES "^lumivane/model/data/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"lumivane/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" target "${line}")
    model_floor(${target} floor)
    if(floor GREATER own)
      string(APPEND faults "  ${file} includes ${target}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that run up the model's floors "
                      "(data, settings, fields, tasks, nodes, bus):\n${faults}")
endif()
list(LENGTH files count)
message(STATUS "model include order: ${count} files checked")
