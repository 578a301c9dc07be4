# Makes the page one file that works opened straight from disk: the style,
# the script and the three programs' WebAssembly (in base64) inside it, and a
# Content-Security-Policy that allows only these very style and script
# texts, by their hashes, and nothing from anywhere.
#   cmake -DTEMPLATE=index.html -DSTYLE=pixtools.css -DSCRIPT=pixtools.js
#         -DPIXDUMP=pixdump.wasm -DPIXMAKE=pixmake.wasm -DPIXFIT=pixfit.wasm -DOUT=index.html
#         -P assemble.cmake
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

file(READ "${TEMPLATE}" page)
file(READ "${STYLE}" style)
file(READ "${SCRIPT}" script)
base64_of_file("${PIXDUMP}" pixdump)
base64_of_file("${PIXMAKE}" pixmake)
base64_of_file("${PIXFIT}" pixfit)
string(REPLACE "@PIXDUMP_WASM@" "${pixdump}" script "${script}")
string(REPLACE "@PIXMAKE_WASM@" "${pixmake}" script "${script}")
string(REPLACE "@PIXFIT_WASM@" "${pixfit}" script "${script}")

csp_hash("${style}" style_hash)
csp_hash("${script}" script_hash)
set(csp "default-src 'none'; script-src ${script_hash} 'wasm-unsafe-eval'; style-src ${style_hash}; base-uri 'none'; form-action 'none'")
string(REPLACE "@CSP@" "${csp}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
file(WRITE "${OUT}" "${page}")
