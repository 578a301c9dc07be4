# Writes the seed corpus of fuzz_picture: small pictures of every kind
# pixfit reads, by ImageMagick.
#   cmake -DCONVERT=convert -DOUT=dir -P picture_seeds.cmake
file(MAKE_DIRECTORY "${OUT}")
set(source -size 24x16 gradient:red-blue -fill yellow -draw "rectangle 4,4 9,9")
foreach(kind "PNG8:p8.png" "PNG24:p24.png" "PNG32:p32.png" "PNG48:p48.png" "-interlace;PNG;PNG24:pi.png"
             "JPEG:b.jpg" "-interlace;JPEG;JPEG:p.jpg" "GIF:g.gif" "-colors;2;-type;Palette;BMP3:b1.bmp"
             "-colors;16;-type;Palette;BMP3:b4.bmp" "-compress;RLE;-colors;200;-type;Palette;BMP3:r8.bmp"
             "BMP3:b24.bmp" "-alpha;on;BMP:b32.bmp" "-define;bmp:subtype=RGB565;BMP:b16.bmp")
  execute_process(COMMAND "${CONVERT}" ${source} ${kind} WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "convert could not write ${kind}")
  endif()
endforeach()
