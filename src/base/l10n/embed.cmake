# Turns a text table into a C++ source: cmake -DINPUT=<file> -DOUTPUT=<file> -DSYMBOL=<name> -P embed.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${bytes}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " body "${body}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace zendrik::l10n {\n"
  "extern const std::string_view ${SYMBOL};\n"
  "namespace {\n"
  "const char bytes[] = {\n    ${body}'\\0'};\n"
  "}\n"
  "const std::string_view ${SYMBOL}(bytes, ${size});\n"
  "}  // namespace zendrik::l10n\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
