# Build helpers shared by every runtime domain.

# GCC 12 reports false -Wrestrict overlaps in std::string at -O3 (GCC bug 105329).
set(ORVALIN_AVERTISSEMENTS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    -Wno-restrict -Werror
    # At -O2/-O3 GCC 12 reports false maybe-uninitialized and null-dereference
    # paths inside libstdc++ and nlohmann; the test build (-O1) keeps both checks.
    $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized -Wno-null-dereference>)

# orvalin_domaine(<nom> [DEPENDANCES <cible>...])
# One static library per domain, built from every .cpp below runtime/src/<nom>.
function(orvalin_domaine nom)
  cmake_parse_arguments(ARG "" "" "DEPENDANCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${nom}/*.cpp)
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

# orvalin_tests(<nom> [DEPENDANCES <cible>...])
# One test binary per domain, built from every .cpp below runtime/tests/<nom>.
function(orvalin_tests nom)
  if(NOT ORVALIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPENDANCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${nom}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tests_${nom} ${sources})
  # libstdc++'s std::regex trips GCC 12's -Wmaybe-uninitialized once optimised.
  target_compile_options(tests_${nom} PRIVATE ${ORVALIN_AVERTISSEMENTS} -Wno-maybe-uninitialized)
  target_include_directories(tests_${nom} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(tests_${nom} PRIVATE orvalin_${nom} orvalin_soutien_tests
                        ${ARG_DEPENDANCES} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(tests_${nom} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ORVALIN_RUNTIME=$<TARGET_FILE:orvalin-runtime>")
endfunction()
