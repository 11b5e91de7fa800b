cmake_minimum_required(VERSION 3.25)
# Builds the web interface into ui/dist for the program to compile in:
# its packages first when they are not installed yet, then `npm run build`.
#   cmake -DNPM=<npm> -DUI=<ui folder> -P construire_interface.cmake

function(lancer)
  execute_process(COMMAND ${NPM} ${ARGN} WORKING_DIRECTORY ${UI} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "l'interface n'a pas pu être construite (npm ${ARGN} : ${code}) ; "
                        "pour la construire : cd ui && npm ci && npm run build")
  endif()
endfunction()

if(NOT EXISTS ${UI}/node_modules)
  lancer(ci --no-audit --no-fund)
endif()
lancer(run --silent build)
