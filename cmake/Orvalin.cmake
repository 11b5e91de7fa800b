# Build helpers shared by every runtime domain.

# GCC 12 reports false -Wrestrict overlaps in std::string at -O3 (GCC bug 105329).
set(ORVALIN_AVERTISSEMENTS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    -Wno-restrict -Werror
    # At -O2/-O3 GCC 12 reports false maybe-uninitialized and null-dereference
    # paths inside libstdc++ and nlohmann; the test build (-Og) keeps both checks.
    $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized -Wno-null-dereference>)

# Seconds a test may run before CTest stops it: a hang costs minutes, not the
# whole run. The end-to-end scenarios drive a browser and get more.
set(ORVALIN_DELAI_DES_TESTS 120)
# A share of a test binary runs a few hundred tests in one process, some of
# which read a table at its 20 MiB bound or render a page per case: minutes
# under the sanitizers on a loaded machine.
set(ORVALIN_DELAI_D_UNE_PART 1200)
set(ORVALIN_DELAI_BOUT_EN_BOUT 600)

# orvalin_environnement_des_tests(<variable> <suppressions LSan> [VAR=valeur...])
# The environment every test runs with: in the sanitizer build, the sanitizers'
# options, so that plain ctest reports what the test script reports.
function(orvalin_environnement_des_tests variable suppressions)
  set(env ${ARGN})
  if(ORVALIN_SANITIZERS)
    # intercept_tls_get_addr=0: GCC 12's sanitizer runtime guesses the extent of
    # a library's dynamic thread storage from a header older glibc put before
    # it; with glibc 2.36 the block comes from ASan's own malloc, and one that
    # lands 16 bytes into a page (libjpeg's, once the image module is opened)
    # is read as a range from near zero, which the leak tracer faults on at
    # exit. Those blocks stay scanned as heap reachable from each thread's
    # vector of thread storage, so no leak goes unseen.
    list(APPEND env
         "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
         "LSAN_OPTIONS=suppressions=${suppressions}:print_suppressions=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set(${variable} "${env}" PARENT_SCOPE)
endfunction()

# orvalin_test_ignore(<nom> <raison>)
# A test that cannot run on this machine: CTest lists it as skipped, with why.
function(orvalin_test_ignore nom raison)
  add_test(NAME ${nom} COMMAND ${CMAKE_COMMAND} -E echo "${nom} ignoré : ${raison}")
  set_tests_properties(${nom} PROPERTIES SKIP_REGULAR_EXPRESSION "ignoré")
endfunction()

# orvalin_parts_de_tests(<cible> [PARTS <n>] [SUPPRESSIONS <fichier>] [ENVIRONNEMENT VAR=valeur...])
# Registers a GoogleTest binary as <n> CTest tests `<cible>:<i>/<n>`, each one
# process running every n-th test of the binary (GoogleTest's sharding through
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX). Starting a sanitized test program
# costs a quarter of a second to almost a second of CPU, more than most tests
# take: one process a test spent more time starting programs than testing.
# A failing part's output names the failing test; to run one test alone, run
# the binary with --gtest_filter.
function(orvalin_parts_de_tests cible)
  cmake_parse_arguments(ARG "" "SUPPRESSIONS;PARTS" "ENVIRONNEMENT" ${ARGN})
  if(NOT ARG_SUPPRESSIONS)
    set(ARG_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/scripts/lsan.supp)
  endif()
  if(NOT ARG_PARTS)
    set(ARG_PARTS 1)
  endif()
  orvalin_environnement_des_tests(env ${ARG_SUPPRESSIONS} ${ARG_ENVIRONNEMENT})
  math(EXPR derniere "${ARG_PARTS} - 1")
  foreach(i RANGE ${derniere})
    set(nom "${cible}:${i}/${ARG_PARTS}")
    add_test(NAME ${nom} COMMAND ${cible})
    set_tests_properties(${nom} PROPERTIES TIMEOUT ${ORVALIN_DELAI_D_UNE_PART} ENVIRONMENT
                         "${env};GTEST_TOTAL_SHARDS=${ARG_PARTS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# orvalin_partie(<domaine> <partie> DOSSIERS <dossier>... [DEPENDANCES <cible>...])
# A part of a domain that something needs without the rest of it: the static
# library orvalin_<domaine>_<partie>, built from the .cpp below the named
# folders of runtime/src/<domaine>. Declared before its domain, which leaves
# those folders out and builds on the part. Its headers stay the domain's: the
# rest of the project still includes only <domaine>/<domaine>.hpp.
function(orvalin_partie domaine partie)
  cmake_parse_arguments(ARG "" "" "DOSSIERS;DEPENDANCES" ${ARGN})
  set(sources "")
  foreach(dossier ${ARG_DOSSIERS})
    file(GLOB_RECURSE trouvees CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${domaine}/${dossier}/*.cpp)
    if(NOT trouvees)
      message(FATAL_ERROR "orvalin_partie(${domaine} ${partie}) : aucun source dans ${dossier}/")
    endif()
    list(APPEND sources ${trouvees})
  endforeach()
  add_library(orvalin_${domaine}_${partie} STATIC ${sources})
  target_include_directories(orvalin_${domaine}_${partie} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(orvalin_${domaine}_${partie} PRIVATE ${ORVALIN_AVERTISSEMENTS})
  target_link_libraries(orvalin_${domaine}_${partie} PUBLIC ${ARG_DEPENDANCES})
  set_property(GLOBAL APPEND PROPERTY ORVALIN_PARTIES_${domaine} ${partie})
  set_property(GLOBAL APPEND PROPERTY ORVALIN_DOSSIERS_DES_PARTIES_${domaine} ${ARG_DOSSIERS})
endfunction()

# orvalin_domaine(<nom> [DEPENDANCES <cible>...] [EXCLURE <motif>...])
# One static library per domain, built from every .cpp below runtime/src/<nom>
# except its `modules/` folders (see orvalin_module), its parts' folders
# (see orvalin_partie), on which it builds, and the files the patterns match.
function(orvalin_domaine nom)
  cmake_parse_arguments(ARG "" "" "DEPENDANCES;EXCLURE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${nom}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/modules/")
  foreach(motif ${ARG_EXCLURE})
    list(FILTER sources EXCLUDE REGEX "${motif}")
  endforeach()
  get_property(parties GLOBAL PROPERTY ORVALIN_PARTIES_${nom})
  get_property(dossiers GLOBAL PROPERTY ORVALIN_DOSSIERS_DES_PARTIES_${nom})
  foreach(dossier ${dossiers})
    list(FILTER sources EXCLUDE REGEX "/src/${nom}/${dossier}/")
  endforeach()
  foreach(partie ${parties})
    list(APPEND ARG_DEPENDANCES orvalin_${nom}_${partie})
  endforeach()
  if(NOT sources)
    # A domain made only of headers so far.
    add_library(orvalin_${nom} INTERFACE)
    target_include_directories(orvalin_${nom} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(orvalin_${nom} INTERFACE ${ARG_DEPENDANCES})
    return()
  endif()
  add_library(orvalin_${nom} STATIC ${sources})
  target_include_directories(orvalin_${nom} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(orvalin_${nom} PRIVATE ${ORVALIN_AVERTISSEMENTS})
  target_link_libraries(orvalin_${nom} PUBLIC ${ARG_DEPENDANCES})
endfunction()

# orvalin_module(<domaine> <nom> [DEPENDANCES <cible>...])
# The shared object orvalin-<nom>.so, built from every .cpp below
# runtime/src/<domaine>/modules/<nom>, beside the programs that load it on first
# use (platform/modules.hpp). It links only the heavy outside library behind its
# port: the project's own symbols it uses are the loading program's, which
# exports them (ENABLE_EXPORTS), so there is one copy of every lock, logger and
# cache in the process.
function(orvalin_module domaine nom)
  cmake_parse_arguments(ARG "" "" "DEPENDANCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${domaine}/modules/${nom}/*.cpp)
  add_library(orvalin-${nom} MODULE ${sources})
  set_target_properties(orvalin-${nom} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_include_directories(orvalin-${nom} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(orvalin-${nom} PRIVATE ${ORVALIN_AVERTISSEMENTS})
  target_link_libraries(orvalin-${nom} PRIVATE nlohmann_json::nlohmann_json spdlog::spdlog ${ARG_DEPENDANCES})
  if(NOT TARGET orvalin_modules)
    add_custom_target(orvalin_modules)
  endif()
  add_dependencies(orvalin_modules orvalin-${nom})
endfunction()

# orvalin_tests(<nom> [PRINCIPAL_PROPRE] [PARTS <n>] [DEPENDANCES <cible>...] [ENVIRONNEMENT VAR=valeur...])
# One test binary per domain, built from every .cpp below runtime/tests/<nom>,
# run as <n> processes (see orvalin_parts_de_tests).
# PRINCIPAL_PROPRE: one of them has its own main (GoogleTest's is left out).
# Paths of the build and of the checkout reach the tests through their
# environment, never through the compile line: a compile line that names them
# differs from one folder to the next, and the compiler cache would then miss
# in every fresh clone.
function(orvalin_tests nom)
  if(NOT ORVALIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PRINCIPAL_PROPRE" "PARTS" "DEPENDANCES;ENVIRONNEMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${nom}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tests_${nom} ${sources})
  # libstdc++'s std::regex trips GCC 12's -Wmaybe-uninitialized once optimised.
  target_compile_options(tests_${nom} PRIVATE ${ORVALIN_AVERTISSEMENTS} -Wno-maybe-uninitialized
                         ${ORVALIN_OPTIONS_DES_TESTS})
  target_include_directories(tests_${nom} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(ARG_PRINCIPAL_PROPRE)
    set(principal GTest::gtest)
  else()
    set(principal GTest::gtest_main)
  endif()
  target_link_libraries(tests_${nom} PRIVATE orvalin_${nom} orvalin_soutien_tests
                        ${ARG_DEPENDANCES} GTest::gmock ${principal})
  # The tests load the product's own modules, from the same folder.
  set_target_properties(tests_${nom} PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(tests_${nom} orvalin_modules)
  # Pictures a test leaves for review (document pages) go to build/…/captures.
  orvalin_parts_de_tests(tests_${nom} PARTS ${ARG_PARTS} ENVIRONNEMENT "ORVALIN_RUNTIME=$<TARGET_FILE:orvalin-runtime>"
                          "ORVALIN_CAPTURES=${CMAKE_BINARY_DIR}/captures"
                          "ORVALIN_DOSSIER_DES_TESTS=${CMAKE_CURRENT_SOURCE_DIR}/tests" ${ARG_ENVIRONNEMENT})
endfunction()

# orvalin_donnees_du_programme(<source> <cible> <dossier rempli>...)
# The shipped data beside a program, laid out as once installed, without the
# build writing anything into the checkout: each entry of <source> is a link to
# it, except the folders the build fills (named relative to <source>) and the
# folders above them, which are the build's own. A filled folder gets links to
# the source's files in it (its notes), never to a source folder, so the build
# only ever writes below <cible>. Run again when an entry of <source> comes or goes.
function(orvalin_donnees_du_programme source cible)
  _orvalin_relier_un_dossier(${source} ${cible} "" FALSE "${ARGN}")
  foreach(rempli ${ARGN})
    if(IS_SYMLINK ${cible}/${rempli})
      file(REMOVE ${cible}/${rempli})
    endif()
    file(MAKE_DIRECTORY ${cible}/${rempli})
  endforeach()
endfunction()

function(_orvalin_relier_un_dossier source cible relatif fichiers_seuls remplis)
  # A link left by an earlier layout, or anything that is not a folder.
  if(IS_SYMLINK ${cible} OR (EXISTS ${cible} AND NOT IS_DIRECTORY ${cible}))
    file(REMOVE ${cible})
  endif()
  file(MAKE_DIRECTORY ${cible})
  # Links whose source entry went away.
  file(GLOB anciennes RELATIVE ${cible} LIST_DIRECTORIES true ${cible}/*)
  foreach(e ${anciennes})
    if(IS_SYMLINK ${cible}/${e} AND NOT EXISTS ${source}/${e})
      file(REMOVE ${cible}/${e})
    endif()
  endforeach()
  file(GLOB entrees RELATIVE ${source} LIST_DIRECTORIES true CONFIGURE_DEPENDS ${source}/*)
  foreach(e ${entrees})
    if(e STREQUAL ".gitignore" OR e STREQUAL ".gitkeep")
      continue()
    endif()
    set(chemin "${relatif}${e}")
    set(au_dessus FALSE)
    foreach(rempli ${remplis})
      string(FIND "${rempli}/" "${chemin}/" rang)
      if(rang EQUAL 0)
        set(au_dessus TRUE)
      endif()
    endforeach()
    if(au_dessus AND IS_DIRECTORY ${source}/${e})
      list(FIND remplis "${chemin}" rang)
      if(rang EQUAL -1)
        _orvalin_relier_un_dossier(${source}/${e} ${cible}/${e} "${chemin}/" FALSE "${remplis}")
      else()
        _orvalin_relier_un_dossier(${source}/${e} ${cible}/${e} "${chemin}/" TRUE "${remplis}")
      endif()
    elseif(fichiers_seuls AND IS_DIRECTORY ${source}/${e})
      continue()
    else()
      if(IS_SYMLINK ${cible}/${e})
        file(READ_SYMLINK ${cible}/${e} vers)
        if(vers STREQUAL "${source}/${e}")
          continue()
        endif()
        file(REMOVE ${cible}/${e})
      elseif(EXISTS ${cible}/${e})
        file(REMOVE_RECURSE ${cible}/${e})
      endif()
      file(CREATE_LINK ${source}/${e} ${cible}/${e} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# orvalin_donnee_compilee(<cible> <fichier> <symbole>)
# A data file of the source tree (a page script, say) carried in <cible> as the
# std::string_view <symbole> (namespaces written out: a::b::NOM), which its
# header declares extern. The source is generated in the build folder, never in
# the checkout, and again whenever the file changes.
function(orvalin_donnee_compilee cible fichier symbole)
  get_filename_component(entree ${fichier} ABSOLUTE)
  string(REGEX MATCH "[^:]+$" nom "${symbole}")
  set(sortie ${CMAKE_CURRENT_BINARY_DIR}/genere/${cible}_${nom}.cpp)
  add_custom_command(OUTPUT ${sortie}
                     COMMAND ${CMAKE_COMMAND} -DENTREE=${entree} -DSORTIE=${sortie} -DSYMBOLE=${symbole}
                             -P ${CMAKE_SOURCE_DIR}/cmake/donnee_compilee.cmake
                     DEPENDS ${entree} ${CMAKE_SOURCE_DIR}/cmake/donnee_compilee.cmake
                     COMMENT "Données compilées : ${nom}" VERBATIM)
  # Its own unit: its names never meet another source's in a unity batch.
  set_source_files_properties(${sortie} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${cible} PRIVATE ${sortie})
endfunction()
