# Makes the page one file that works opened straight from disk: the style,
# the scripts and the three programs' WebAssembly (in base64) inside it, the
# numbers it shares with the programs written in from their headers, and a
# Content-Security-Policy that allows only these very style and script
# texts, by their hashes, a worker only from a blob: URL (the page makes
# its own from the worker's scripts), and nothing from anywhere.
#   cmake -DTEMPLATE=index.html -DSTYLE=pixtools.css -DWORKER_SCRIPTS="a.js|b.js|..."
#         -DPAGE_SCRIPTS="c.js|..." -DHEADERS="inputs.h|screen.h" -DPIXDUMP=pixdump.wasm
#         -DPIXMAKE=pixmake.wasm -DPIXFIT=pixfit.wasm -DOUT=index.html -P assemble.cmake
# Each list of scripts is joined in the order given into the body of one
# function, so that their names stay out of the page's global scope: the
# worker's into pixtoolsWorker, whose text the page starts its worker
# from, and the page's into one it calls at once.
cmake_minimum_required(VERSION 3.25)  # so that @NAME@ in a quoted text is not a variable

# Base64 of bytes given in hexadecimal.
function(base64_of_hex hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" digits)
    string(SUBSTRING "${group}000000" 0 6 group)
    math(EXPR value "0x${group}")
    set(piece "")
    foreach(shift 18 12 6 0)
      math(EXPR sextet "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${sextet} 1 letter)
      string(APPEND piece "${letter}")
    endforeach()
    # One or two bytes in the last group: padding for what is missing.
    if(digits EQUAL 2)
      string(SUBSTRING "${piece}" 0 2 piece)
      string(APPEND piece "==")
    elseif(digits EQUAL 4)
      string(SUBSTRING "${piece}" 0 3 piece)
      string(APPEND piece "=")
    endif()
    string(APPEND result "${piece}")
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(base64_of_file path out)
  file(READ "${path}" hex HEX)
  base64_of_hex("${hex}" encoded)
  set(${out} "${encoded}" PARENT_SCOPE)
endfunction()

# The CSP source for a text: 'sha256-' and its digest in base64.
function(csp_hash text out)
  string(SHA256 digest "${text}")
  base64_of_hex("${digest}" encoded)
  set(${out} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

# Writes into `text` the value of each constant NAME of the headers where
# it says @NAME@. A header line `inline constexpr TYPE NAME = VALUE;` gives
# a number, a sum or product of numbers and constants before it, or, for
# a list of bytes `{0x89, 0x50}`, the JavaScript array [0x89, 0x50]. A
# @kNAME@ left over names no such constant, and stops the build.
function(write_constants headers text out)
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" lines REGEX "^inline constexpr [A-Za-z0-9_:]+ k[A-Za-z0-9]+(\\[\\])? = [^;]+;")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^inline constexpr [A-Za-z0-9_:]+ (k[A-Za-z0-9]+)(\\[\\])? = ([^;]+);" _ "${line}")
      set(name "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_3}")
      if(value MATCHES "^{(.*)}$")
        set(value "[${CMAKE_MATCH_1}]")
      else()
        string(REPLACE " " ";" terms "${value}")
        set(value "")
        foreach(term IN LISTS terms)
          if(DEFINED value_${term})
            set(term "${value_${term}}")
          endif()
          string(APPEND value "${term} ")
        endforeach()
        if(NOT value MATCHES "^[0-9 *+]+$")
          continue()  # not a number the page could take
        endif()
        math(EXPR value "${value}")
      endif()
      set(value_${name} "${value}")
      string(REPLACE "@${name}@" "${value}" text "${text}")
    endforeach()
  endforeach()
  string(REGEX MATCH "@k[A-Za-z0-9]+@" unknown "${text}")
  if(unknown)
    message(FATAL_ERROR "${unknown}: no such constant in ${headers}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The scripts of a list given as "a.js|b.js", one after the other.
function(joined list out)
  string(REPLACE "|" ";" scripts "${list}")
  set(all "")
  foreach(script IN LISTS scripts)
    file(READ "${script}" text)
    string(APPEND all "${text}")
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" headers "${HEADERS}")
file(READ "${TEMPLATE}" page)
file(READ "${STYLE}" style)
joined("${WORKER_SCRIPTS}" worker)
joined("${PAGE_SCRIPTS}" own)
set(script "\"use strict\";\nfunction pixtoolsWorker() {\n${worker}}\n(function () {\n${own}})();\n")
write_constants("${headers}" "${script}" script)
base64_of_file("${PIXDUMP}" pixdump)
base64_of_file("${PIXMAKE}" pixmake)
base64_of_file("${PIXFIT}" pixfit)
string(REPLACE "@PIXDUMP_WASM@" "${pixdump}" script "${script}")
string(REPLACE "@PIXMAKE_WASM@" "${pixmake}" script "${script}")
string(REPLACE "@PIXFIT_WASM@" "${pixfit}" script "${script}")

csp_hash("${style}" style_hash)
csp_hash("${script}" script_hash)
set(csp "default-src 'none'; script-src ${script_hash} 'wasm-unsafe-eval'; worker-src blob:; style-src ${style_hash}; base-uri 'none'; form-action 'none'")
string(REPLACE "@CSP@" "${csp}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
file(WRITE "${OUT}" "${page}")
