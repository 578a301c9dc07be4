# Writes the seed corpus of fuzz_picture: small pictures of every kind
# pixfit reads, by ImageMagick, by libjpeg-turbo's cjpeg (restart markers,
# arithmetic coding), and by make_seeds for the kinds neither writes (RLE4,
# OS/2 2.x, rows top first, bit fields, EXIF, a frame's own colour table,
# and the table of picture kinds in tests/support/picture_kinds.h).
#   cmake -DCONVERT=convert -DCJPEG=cjpeg -DMAKE_SEEDS=make_seeds -DOUT=dir -P picture_seeds.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not run ${ARGN}")
  endif()
endfunction()

set(source -size 24x16 gradient:red-blue -fill yellow -draw "rectangle 4,4 9,9")
foreach(kind "PNG8:p8.png" "PNG24:p24.png" "PNG32:p32.png" "PNG48:p48.png" "PNG64:p64.png"
             "-interlace;PNG;PNG24:pi.png" "-colorspace;Gray;-depth;2;PNG:g2.png"
             "-transparent;yellow;PNG8:pt.png" "JPEG:b.jpg" "-interlace;JPEG;JPEG:p.jpg"
             "-colorspace;CMYK;JPEG:cmyk.jpg" "-colorspace;Gray;JPEG:grey.jpg" "GIF:g.gif"
             "-interlace;GIF;GIF:gi.gif" "-transparent;yellow;GIF:gt.gif" "-colors;2;-type;Palette;BMP3:b1.bmp"
             "-colors;16;-type;Palette;BMP3:b4.bmp" "-compress;RLE;-colors;200;-type;Palette;BMP3:r8.bmp"
             "BMP3:b24.bmp" "BMP2:os2.bmp" "-alpha;on;BMP:b32.bmp" "-define;bmp:subtype=RGB565;BMP:b16.bmp")
  run("${CONVERT}" ${source} ${kind})
endforeach()
run("${CONVERT}" ${source} PPM:source.ppm)
run("${CJPEG}" -restart 1 -outfile restarts.jpg source.ppm)
run("${CJPEG}" -arithmetic -outfile arithmetic.jpg source.ppm)
run("${CJPEG}" -progressive -restart 1B -outfile progressive-restarts.jpg source.ppm)
file(REMOVE "${OUT}/source.ppm")
run("${MAKE_SEEDS}" --pictures "${OUT}")
