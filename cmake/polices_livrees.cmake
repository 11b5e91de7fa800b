# The free font families shipped with the runtime: their npm packages, pinned by
# the lockfile in PAQUETS (the checkout's runtime/data/documents/polices), are
# installed in the build tree and each face is copied into POLICES, the build's
# own data folder, under its shipped name
# (<dossier>/<Famille>-<Style>.ttf, with the family's licence as OFL.txt).
# A face missing from its package fails the build. The same lockfile pins
# Mermaid, whose browser build and licence are copied into MERMAID
# (mermaid.min.js, LICENSE); a missing file fails the build too.
# Nothing is written in the checkout.
# cmake -DPAQUETS=<runtime/data/documents/polices> -DPOLICES=<build>/runtime/data/documents/polices
#       -DMERMAID=<build>/runtime/data/documents/mermaid -DTRAVAIL=<dossier de construction>
#       -DNPM=<npm> -P polices_livrees.cmake

# dossier|paquet|Famille|styles
set(FAMILLES
  "baloo2|baloo-2|Baloo2|Regular,Bold,SemiBold"
  "hankengrotesk|hanken-grotesk|HankenGrotesk|Regular,Bold,Italic,SemiBold"
  "inter|inter|Inter|Regular,Bold,Italic,SemiBold"
  "lato|lato|Lato|Regular,Bold,Italic"
  "lora|lora|Lora|Regular,Bold,Italic,SemiBold"
  "merriweather|merriweather|Merriweather|Regular,Bold,Italic,SemiBold"
  "montserrat|montserrat|Montserrat|Regular,Bold,Italic,SemiBold"
  "nunito|nunito|Nunito|Regular,Bold,Italic,SemiBold"
  "opensans|open-sans|OpenSans|Regular,Bold,Italic,SemiBold"
  "oswald|oswald|Oswald|Regular,Bold,SemiBold"
  "playfairdisplay|playfair-display|PlayfairDisplay|Regular,Bold,Italic,SemiBold"
  "poppins|poppins|Poppins|Regular,Bold,Italic,SemiBold"
  "raleway|raleway|Raleway|Regular,Bold,Italic,SemiBold"
  "roboto|roboto|Roboto|Regular,Bold,Italic,SemiBold"
  "sourcesans3|source-sans-3|SourceSans3|Regular,Bold,Italic,SemiBold"
  "worksans|work-sans|WorkSans|Regular,Bold,Italic,SemiBold"
)
# The weight folder of each style in the packages.
set(POIDS_Regular 400Regular)
set(POIDS_Bold 700Bold)
set(POIDS_SemiBold 600SemiBold)
set(POIDS_Italic 400Regular_Italic)

if(NOT PAQUETS OR NOT POLICES OR NOT MERMAID OR NOT TRAVAIL OR NOT NPM)
  message(FATAL_ERROR "polices_livrees.cmake : PAQUETS, POLICES, MERMAID, TRAVAIL et NPM sont requis")
endif()

# The packages, installed again only when the lockfile changes.
file(MAKE_DIRECTORY ${TRAVAIL})
file(COPY_FILE ${PAQUETS}/package.json ${TRAVAIL}/package.json ONLY_IF_DIFFERENT)
file(COPY_FILE ${PAQUETS}/package-lock.json ${TRAVAIL}/package-lock.json ONLY_IF_DIFFERENT)
set(temoin ${TRAVAIL}/node_modules/.orvalin-lock)
set(a_installer TRUE)
if(EXISTS ${temoin})
  file(SHA256 ${temoin} avant)
  file(SHA256 ${TRAVAIL}/package-lock.json apres)
  if(avant STREQUAL apres)
    set(a_installer FALSE)
  endif()
endif()
if(a_installer)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts
                  WORKING_DIRECTORY ${TRAVAIL} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "npm ci des polices livrées a échoué (${code})")
  endif()
  file(COPY_FILE ${TRAVAIL}/package-lock.json ${temoin})
endif()

# Each copy goes through a temporary name, so a build tree never sees half a file.
function(copier source cible)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "fichier livré absent du paquet : ${source}")
  endif()
  if(EXISTS ${cible})
    file(SHA256 ${source} a)
    file(SHA256 ${cible} b)
    if(a STREQUAL b)
      return()
    endif()
  endif()
  string(RANDOM LENGTH 8 suffixe)
  file(COPY_FILE ${source} ${cible}.${suffixe}.tmp)
  file(RENAME ${cible}.${suffixe}.tmp ${cible})
endfunction()

foreach(ligne ${FAMILLES})
  string(REPLACE "|" ";" champs "${ligne}")
  list(GET champs 0 dossier)
  list(GET champs 1 paquet)
  list(GET champs 2 famille)
  list(GET champs 3 styles)
  string(REPLACE "," ";" styles "${styles}")
  set(racine ${TRAVAIL}/node_modules/@expo-google-fonts/${paquet})
  file(MAKE_DIRECTORY ${POLICES}/${dossier})
  foreach(style ${styles})
    set(poids ${POIDS_${style}})
    copier(${racine}/${poids}/${famille}_${poids}.ttf ${POLICES}/${dossier}/${famille}-${style}.ttf)
  endforeach()
  copier(${racine}/LICENSE_FONT ${POLICES}/${dossier}/OFL.txt)
endforeach()

# Mermaid's browser build, which the diagram pages load.
file(MAKE_DIRECTORY ${MERMAID})
copier(${TRAVAIL}/node_modules/mermaid/dist/mermaid.min.js ${MERMAID}/mermaid.min.js)
copier(${TRAVAIL}/node_modules/mermaid/LICENSE ${MERMAID}/LICENSE)
