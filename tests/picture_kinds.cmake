# The table of picture kinds that every host must turn into the same
# screen, byte for byte, or refuse alike: PNG of every colour type and
# depth, JPEG of every coding, GIF and BMP, and damaged ones. Written here
# by independent programs (netpbm, ImageMagick, libjpeg-turbo's cjpeg)
# from ImageMagick's built-in picture; the tests under Wine
# (same_screens.cmake) and in the page (web/tests/same_screens.test.mjs)
# give each to pixfit there and on Linux.
#   cmake -DOUT=dir -P picture_kinds.cmake
cmake_minimum_required(VERSION 3.25)

# Each kind's file, a space and the shell pipeline that writes it, in OUT, from
# base.ppm (400 x 300, colour), grey.pgm, alpha.pgm (a gradient: partial
# alpha everywhere but at its ends) and mask.pgm (alpha 0 or 255 only);
# the 16-bit ones blurred, so that their low bytes are no copies of the
# high ones.
set(kinds
  "grey1.png pgmtopbm -threshold grey.pgm | pnmtopng"
  "grey2.png pnmdepth 3 grey.pgm | pnmtopng"
  "grey4.png pnmdepth 15 grey.pgm | pnmtopng"
  "grey8.png pnmtopng grey.pgm"
  "grey16.png convert grey.pgm -depth 16 -blur 0x0.7 PNG:grey16.png"
  "grey-alpha.png pnmtopng -alpha=alpha.pgm grey.pgm"
  "grey-alpha16.png convert grey.pgm -depth 16 -blur 0x0.7 \\( alpha.pgm -depth 16 -blur 0x0.7 \\) -alpha off -compose copy_opacity -composite PNG:grey-alpha16.png"
  "grey-trns.png pnmtopng -transparent=rgb:00/00/00 grey.pgm"
  "rgb8.png pnmtopng base.ppm"
  "rgb16.png convert base.ppm -depth 16 -blur 0x0.7 PNG48:rgb16.png"
  "rgb-alpha.png pnmtopng -alpha=alpha.pgm base.ppm"
  "rgb-alpha16.png convert base.ppm -depth 16 -blur 0x0.7 \\( alpha.pgm -depth 16 -blur 0x0.7 \\) -alpha off -compose copy_opacity -composite PNG64:rgb-alpha16.png"
  "rgb-trns.png convert base.ppm -transparent white PNG24:rgb-trns.png"
  "rgb-gamma.png pnmtopng -gamma 0.45 base.ppm"
  "rgb-srgb.png convert base.ppm -intent Perceptual PNG24:rgb-srgb.png"
  "palette1.png pnmquant 2 base.ppm | pnmtopng"
  "palette2.png pnmquant 4 base.ppm | pnmtopng"
  "palette4.png pnmquant 16 base.ppm | pnmtopng"
  "palette8.png pnmquant 256 base.ppm | pnmtopng"
  "palette-trns.png pnmquant 16 base.ppm | pnmtopng -alpha=mask.pgm"
  "palette-alpha.png convert base.ppm -alpha on -channel A -fx 'i/w' -colors 200 PNG8:palette-alpha.png"
  "interlaced-rgb.png pnmtopng -interlace base.ppm"
  "interlaced-palette2.png pnmquant 4 base.ppm | pnmtopng -interlace"
  "interlaced-alpha16.png convert base.ppm -depth 16 -blur 0x0.7 \\( alpha.pgm -depth 16 -blur 0x0.7 \\) -alpha off -compose copy_opacity -composite -interlace PNG PNG64:interlaced-alpha16.png"
  "baseline.jpg cjpeg -quality 90 base.ppm"
  "sampled444.jpg cjpeg -sample 1x1 base.ppm"
  "sampled422.jpg cjpeg -sample 2x1 base.ppm"
  "sampled440.jpg cjpeg -sample 1x2 base.ppm"
  "sampled411.jpg cjpeg -sample 4x1 base.ppm"
  "optimized.jpg cjpeg -optimize base.ppm"
  "progressive.jpg cjpeg -progressive base.ppm"
  "arithmetic.jpg cjpeg -arithmetic base.ppm"
  "progressive-arithmetic.jpg cjpeg -progressive -arithmetic base.ppm"
  "restarts.jpg cjpeg -restart 1 base.ppm"
  "restarts-blocks.jpg cjpeg -restart 3B base.ppm"
  "grey.jpg cjpeg -grayscale base.ppm"
  "ycck.jpg convert base.ppm -colorspace CMYK -quality 90 JPEG:ycck.jpg"
  "odd-size.jpg pnmcut 0 0 333 217 base.ppm | cjpeg"
  "picture.gif pnmquant 256 base.ppm | ppmtogif"
  "interlaced.gif pnmquant 64 base.ppm | ppmtogif -interlace"
  "transparent.gif pnmquant 64 base.ppm | ppmtogif -transparent=rgb:ff/ff/ff"
  "eight.bmp pnmquant 256 base.ppm | ppmtobmp -bpp=8"
  "twentyfour.bmp ppmtobmp base.ppm"
)

# JPEGs to be turned as their EXIF orientation says: an APP1 segment of
# that one tag (its value in octal for printf) put after the start of the
# image.
foreach(orientation 3 6 8)
  math(EXPR high "${orientation} / 8")
  math(EXPR low "${orientation} % 8")
  list(APPEND kinds "exif${orientation}.jpg cjpeg base.ppm > plain.jpg && head -c 2 plain.jpg && printf '\\377\\341\\000\\042Exif\\000\\000MM\\000*\\000\\000\\000\\010\\000\\001\\001\\022\\000\\003\\000\\000\\000\\001\\000\\0${high}${low}\\000\\000\\000\\000\\000\\000' && tail -c +3 plain.jpg")
endforeach()

# Files made from another, damaged most of them: the file, the kind it is
# made from, and how it is cut or changed.
# cut:N/D keeps the first N/D of it; end:K drops its last K bytes; flip:N/D
# inverts the byte at N/D of it (inside a PNG's image data: its CRC no
# longer holds); MM:K=V sets byte K of the first JPEG segment of marker
# 0xFFMM, counted from its length's first byte, to V.
# A CMYK JPEG that libjpeg writes is coded as YCCK, as its Adobe segment
# (ee) says in byte 13: 0 there makes its samples CMYK as stored. 12 in
# the frame header's (c0) byte 2, its precision, and 9 in byte 9, its
# first component's sampling, make files whole in their structure that
# libjpeg refuses.
set(damaged
  "cmyk.jpg ycck.jpg ee:13=0"
  "cut-half.png rgb8.png cut:1/2"
  "cut-most.png interlaced-rgb.png cut:19/20"
  "no-iend.png rgb8.png end:12"
  "bad-crc.png rgb8.png flip:1/2"
  "cut-half.jpg baseline.jpg cut:1/2"
  "cut-progressive.jpg progressive.jpg cut:1/2"
  "no-eoi.jpg baseline.jpg end:2"
  "precision-12.jpg baseline.jpg c0:2=12"
  "bad-sampling.jpg baseline.jpg c0:9=9"
  "cut-half.gif picture.gif cut:1/2"
)

function(run pipeline)
  execute_process(COMMAND sh -c "${pipeline}" WORKING_DIRECTORY "${OUT}"
                  RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${pipeline}:\n${errors}")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/sources")
run("convert logo: -resize 400x300! sources/base.ppm && ppmtopgm sources/base.ppm > sources/grey.pgm")
run("convert -size 400x300 gradient:white-black sources/alpha.pgm && pgmtopbm -threshold sources/alpha.pgm | pnmdepth 255 > sources/mask.pgm")
foreach(kind IN LISTS kinds)
  string(REGEX MATCH "^([^ ]+) (.*)$" _ "${kind}")
  set(name "${CMAKE_MATCH_1}")
  set(pipeline "${CMAKE_MATCH_2}")
  # Programs that name their output write it in sources/; the others' go
  # to standard output.
  if(pipeline MATCHES " [A-Z0-9]+:${name}$")
    string(REPLACE ":${name}" ":../${name}" pipeline "${pipeline}")
    run("cd sources && ${pipeline}")
  else()
    run("cd sources && (${pipeline}) > ../${name}")
  endif()
endforeach()
foreach(kind IN LISTS damaged)
  string(REPLACE " " ";" kind "${kind}")
  list(GET kind 0 name)
  list(GET kind 1 from)
  list(GET kind 2 change)
  file(SIZE "${OUT}/${from}" size)
  if(change MATCHES "^cut:([0-9]+)/([0-9]+)$")
    math(EXPR keep "${size} * ${CMAKE_MATCH_1} / ${CMAKE_MATCH_2}")
    run("head -c ${keep} ${from} > ${name}")
  elseif(change MATCHES "^end:([0-9]+)$")
    math(EXPR keep "${size} - ${CMAKE_MATCH_1}")
    run("head -c ${keep} ${from} > ${name}")
  elseif(change MATCHES "^flip:([0-9]+)/([0-9]+)$")
    math(EXPR at "${size} * ${CMAKE_MATCH_1} / ${CMAKE_MATCH_2}")
    run("cp ${from} ${name} && od -An -tu1 -j${at} -N1 ${from} | (read byte; printf \"\\\\$(printf %o $((255 - byte)))\") | dd of=${name} bs=1 seek=${at} conv=notrunc 2>/dev/null")
  elseif(change MATCHES "^([0-9a-f][0-9a-f]):([0-9]+)=([0-9]+)$")
    set(byte ${CMAKE_MATCH_2})
    set(value ${CMAKE_MATCH_3})
    # The marker's first byte, at an even place in the hex digits.
    file(READ "${OUT}/${from}" hex HEX)
    string(FIND "${hex}" "ff${CMAKE_MATCH_1}" marker)
    math(EXPR odd "${marker} % 2")
    if(marker LESS 0 OR odd)
      message(FATAL_ERROR "${from}: no marker ff${CMAKE_MATCH_1} found")
    endif()
    math(EXPR at "${marker} / 2 + 2 + ${byte}")
    run("cp ${from} ${name} && printf \"\\\\$(printf %o ${value})\" | dd of=${name} bs=1 seek=${at} conv=notrunc 2>/dev/null")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}/sources")
