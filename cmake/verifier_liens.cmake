# The runtime program starts without the heavy outside libraries: each lives
# in its module (orvalin-<nom>.so), which alone is linked to it.
# cmake -DPROGRAMME=<orvalin-runtime> -DMODULES=<dossier> -P verifier_liens.cmake
execute_process(COMMAND ldd ${PROGRAMME} OUTPUT_VARIABLE liens RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAMME} a échoué (${code})")
endif()
# bibliothèque=module qui la porte
set(LOURDES libpoppler=pdf libcairo=pdf libpython3=python libgmime=courriel libgsf=courriel libsecret=bureau libvips=images libglib-2.0=bureau libgio-2.0=bureau libcurl=reseau libcpp-httplib=boucle libssl=boucle
    libharfbuzz=documents libfreetype=documents libfontconfig=documents)
foreach(paire ${LOURDES})
  string(REPLACE "=" ";" paire "${paire}")
  list(GET paire 0 bibliotheque)
  list(GET paire 1 module)
  if(liens MATCHES "${bibliotheque}")
    message(FATAL_ERROR "orvalin-runtime est lié à ${bibliotheque}, qui doit rester dans orvalin-${module}.so")
  endif()
  execute_process(COMMAND ldd ${MODULES}/orvalin-${module}.so OUTPUT_VARIABLE liens_du_module)
  if(NOT liens_du_module MATCHES "${bibliotheque}")
    message(FATAL_ERROR "orvalin-${module}.so n'est pas lié à ${bibliotheque}")
  endif()
endforeach()

# Every module resolves the project's own symbols in the program: each one it
# needs must be exported there, or the module would not load.
file(GLOB modules ${MODULES}/orvalin-*.so)
foreach(module ${modules})
  execute_process(
    COMMAND bash -c "comm -23 <(nm -D --undefined-only \"$1\" | awk '{print $2}' | grep 7orvalin | sort -u) <(nm -D --defined-only \"$0\" | awk '{print $3}' | sort -u) | c++filt"
            ${PROGRAMME} ${module}
    OUTPUT_VARIABLE manquants RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "la lecture des symboles de ${module} a échoué (${code})")
  endif()
  if(NOT manquants STREQUAL "")
    message(FATAL_ERROR "${module} attend ce que orvalin-runtime n'exporte pas :\n${manquants}")
  endif()
endforeach()
