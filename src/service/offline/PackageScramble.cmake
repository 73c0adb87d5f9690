# The one-byte constant that offline page packages are scrambled with. The
# program descrambles with it and the build's packaging script scrambles
# with it, so both take it from here.
set(PLIMO_PACKAGE_SCRAMBLE_BYTE 0xA7)
