# Writes SORTIE, a C++ source defining the std::string_view SYMBOLE (its
# namespaces written out) over the bytes of ENTREE, kept as character escapes:
# no delimiter to choose, whatever the file holds.
# Run as: cmake -DENTREE=<fichier> -DSORTIE=<source> -DSYMBOLE=<a::b::NOM> -P donnee_compilee.cmake
file(READ ${ENTREE} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," octets "${hex}")
string(REGEX MATCH "[^:]+$" nom "${SYMBOLE}")
string(REGEX REPLACE "::[^:]+$" "" espace "${SYMBOLE}")
get_filename_component(source ${ENTREE} NAME)
set(texte "// Generated from ${source}.\n#include <string_view>\nnamespace ${espace} {\n")
string(APPEND texte "extern const std::string_view ${nom};\n")
string(APPEND texte "static constexpr char OCTETS_DE_${nom}[] = {${octets}};\n")
string(APPEND texte "const std::string_view ${nom}{OCTETS_DE_${nom}, sizeof OCTETS_DE_${nom}};\n}\n")
# Written only when it changes: an unchanged file leaves its object as it is.
file(CONFIGURE OUTPUT ${SORTIE} CONTENT "${texte}" @ONLY)
