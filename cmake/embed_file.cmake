# Writes the bytes of IN into OUT as a C++ array NAMESPACE::NAME with its size NAME_size
# (cmake -P).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Made by cmake/embed_file.cmake from ${IN}.\n#include <cstddef>\n"
     "namespace ${NAMESPACE} {\nextern const unsigned char ${NAME}[] = {\n${body}\n};\n"
     "extern const size_t ${NAME}_size = ${bytes};\n}\n")
