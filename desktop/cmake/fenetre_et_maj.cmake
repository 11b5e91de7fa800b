# Updates (src/maj), the GTK window layer (src/gtk) and the `Orvalin` program,
# with their tests. Included at the end of desktop/CMakeLists.txt.

find_package(CURL REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# The generated configuration and capabilities, rebuilt whenever their sources change.
set(ORVALIN_GENERE ${CMAKE_CURRENT_BINARY_DIR}/genere)
file(GLOB capacites CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/capacites/*.json)
add_custom_command(
  OUTPUT ${ORVALIN_GENERE}/configuration_generee.hpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVALIN_GENERE}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}
          -DSORTIE=${ORVALIN_GENERE}/configuration_generee.hpp
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/generer_configuration.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/configuration.json ${capacites}
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/generer_configuration.cmake
  COMMENT "Configuration et capacités de la coquille")
add_custom_target(orvalin_configuration_generee DEPENDS ${ORVALIN_GENERE}/configuration_generee.hpp)

# Updates: no window system.
file(GLOB_RECURSE maj_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/maj/*.cpp)
add_library(orvalin_coquille_maj STATIC ${maj_sources})
add_dependencies(orvalin_coquille_maj orvalin_configuration_generee)
target_include_directories(orvalin_coquille_maj PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${ORVALIN_GENERE})
target_compile_options(orvalin_coquille_maj PRIVATE ${ORVALIN_AVERTISSEMENTS})
target_link_libraries(orvalin_coquille_maj PUBLIC orvalin_coquille_coeur orvalin_commun CURL::libcurl PkgConfig::SODIUM)

if(ORVALIN_TESTS)
  # The updater's tests join tests_coquille; their rig is not a *_test.cpp.
  target_sources(tests_coquille PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/maj/banc_maj.cpp)
  target_link_libraries(tests_coquille PRIVATE orvalin_coquille_maj PkgConfig::HTTPLIB)
endif()

# The interface's assets compiled in. The program always carries the built
# interface (ui/dist), which the build makes whenever its sources are newer;
# the small test page goes into the window's tests only.
function(orvalin_actifs sortie dossier)
  add_custom_command(
    OUTPUT ${sortie}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVALIN_GENERE}
    COMMAND ${CMAKE_COMMAND} -DDOSSIER=${dossier} -DSORTIE=${sortie}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/compiler_actifs.cmake
    DEPENDS ${ARGN} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/compiler_actifs.cmake
    COMMENT "Actifs de l'interface compilés : ${dossier}")
endfunction()

set(ORVALIN_UI ${CMAKE_SOURCE_DIR}/ui)
# Every build of the interface rewrites its page, which names the other files.
set(ORVALIN_PAGE_CONSTRUITE ${ORVALIN_UI}/dist/index.html)
find_program(NPM npm)
if(NPM)
  file(GLOB_RECURSE sources_interface CONFIGURE_DEPENDS ${ORVALIN_UI}/src/*)
  list(FILTER sources_interface EXCLUDE REGEX "/src/contrat/")
  add_custom_command(
    OUTPUT ${ORVALIN_PAGE_CONSTRUITE}
    COMMAND ${CMAKE_COMMAND} -DNPM=${NPM} -DUI=${ORVALIN_UI}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/construire_interface.cmake
    DEPENDS ${sources_interface} ${ORVALIN_UI}/index.html ${ORVALIN_UI}/package.json
            ${ORVALIN_UI}/package-lock.json ${ORVALIN_UI}/vite.config.ts ${ORVALIN_UI}/tsconfig.json
            ${ORVALIN_UI}/scripts/generer-contrat.mjs ${CMAKE_SOURCE_DIR}/runtime/data/contrat/contrat-v1.json
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/construire_interface.cmake
    COMMENT "Interface construite (npm run build dans ui/)"
    USES_TERMINAL)
elseif(NOT EXISTS ${ORVALIN_PAGE_CONSTRUITE})
  message(FATAL_ERROR "Orvalin a besoin de son interface : npm est absent et ui/dist n'est pas construit. "
                      "Installez Node.js et npm (scripts/setup.sh), ou construisez l'interface : "
                      "cd ui && npm ci && npm run build")
endif()
orvalin_actifs(${ORVALIN_GENERE}/actifs.cpp ${ORVALIN_UI}/dist ${ORVALIN_PAGE_CONSTRUITE})
set(ORVALIN_PAGE_D_ESSAI ${CMAKE_CURRENT_SOURCE_DIR}/src/gtk/page_d_essai)
file(GLOB_RECURSE actifs_essai CONFIGURE_DEPENDS ${ORVALIN_PAGE_D_ESSAI}/*)
orvalin_actifs(${ORVALIN_GENERE}/actifs_essai.cpp ${ORVALIN_PAGE_D_ESSAI} ${actifs_essai})

# The window programs export nothing (see the map).
function(orvalin_sans_exports cible)
  set(carte ${CMAKE_CURRENT_SOURCE_DIR}/cmake/rien_a_exporter.map)
  target_link_options(${cible} PRIVATE "LINKER:--version-script=${carte}")
  set_property(TARGET ${cible} APPEND PROPERTY LINK_DEPENDS ${carte})
endfunction()

# The GTK window layer and the bridge.
file(GLOB_RECURSE gtk_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gtk/*.cpp)
add_library(orvalin_coquille_gtk STATIC ${gtk_sources})
add_dependencies(orvalin_coquille_gtk orvalin_configuration_generee)
target_include_directories(orvalin_coquille_gtk PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${ORVALIN_GENERE})
target_compile_options(orvalin_coquille_gtk PRIVATE ${ORVALIN_AVERTISSEMENTS})
target_link_libraries(orvalin_coquille_gtk PUBLIC orvalin_coquille_coeur orvalin_commun PkgConfig::WEBKIT)

add_executable(Orvalin src/programme.cpp ${ORVALIN_GENERE}/actifs.cpp)
target_compile_options(Orvalin PRIVATE ${ORVALIN_AVERTISSEMENTS})
target_link_libraries(Orvalin PRIVATE orvalin_coquille_gtk orvalin_coquille_maj orvalin_coquille_coeur)
orvalin_sans_exports(Orvalin)
add_dependencies(Orvalin orvalin_runtime_a_cote)

if(ORVALIN_TESTS)
  # The window needs a display: its tests are their own binary, run under
  # an Xvfb server of their own (with a session bus) by CTest.
  file(GLOB fenetre_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fenetre/*.cpp)
  add_executable(tests_fenetre ${fenetre_tests} ${ORVALIN_GENERE}/actifs_essai.cpp)
  target_compile_options(tests_fenetre PRIVATE ${ORVALIN_AVERTISSEMENTS})
  target_include_directories(tests_fenetre PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(tests_fenetre PRIVATE orvalin_coquille_gtk GTest::gtest_main)
  orvalin_sans_exports(tests_fenetre)
  find_program(XVFB Xvfb)
  find_program(XAUTH xauth)
  find_program(MCOOKIE mcookie)
  find_program(DBUS_RUN_SESSION dbus-run-session)
  set(SOUS_XVFB "")
  if(XVFB AND XAUTH AND MCOOKIE)
    set(SOUS_XVFB bash ${CMAKE_SOURCE_DIR}/scripts/sous_xvfb.sh)
  endif()
  if(SOUS_XVFB)
    set(sous_session "")
    if(DBUS_RUN_SESSION)
      set(sous_session ${DBUS_RUN_SESSION} --)
    endif()
    add_test(NAME fenetre_principale
             COMMAND ${SOUS_XVFB} 1280x1024x24 ${sous_session} $<TARGET_FILE:tests_fenetre>)
  else()
    orvalin_test_ignore(fenetre_principale "Xvfb, xauth ou mcookie est absent")
  endif()
  orvalin_environnement_des_tests(env_fenetre ${CMAKE_CURRENT_SOURCE_DIR}/tests/fenetre/lsan.supp)
  # Seven windows under the sanitizers: a loaded machine took 108 s for them.
  set_tests_properties(fenetre_principale PROPERTIES TIMEOUT ${ORVALIN_DELAI_BOUT_EN_BOUT} ENVIRONMENT "${env_fenetre}")
endif()
