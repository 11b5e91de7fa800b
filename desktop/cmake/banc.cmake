# The end-to-end rig: `orvalin-banc` (the shell's core serving ui/dist and its
# bridge over a loopback WebSocket), `faux-services` (the runtime's outside
# services as loopback stand-ins), the browser scenarios in CTest, and a
# smoke test of the real `Orvalin` window. Included after fenetre_et_maj.cmake.

pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
find_package(OpenSSL REQUIRED)

add_library(orvalin_banc STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/banc/banc.cpp)
add_dependencies(orvalin_banc orvalin_configuration_generee)
target_include_directories(orvalin_banc PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${ORVALIN_GENERE})
target_compile_options(orvalin_banc PRIVATE ${ORVALIN_AVERTISSEMENTS})
target_link_libraries(orvalin_banc PUBLIC orvalin_coquille_coeur orvalin_commun PkgConfig::SOUP)

add_executable(orvalin-banc ${CMAKE_CURRENT_SOURCE_DIR}/src/banc/programme_banc.cpp)
target_compile_options(orvalin-banc PRIVATE ${ORVALIN_AVERTISSEMENTS})
target_link_libraries(orvalin-banc PRIVATE orvalin_banc)

if(ORVALIN_TESTS)
  # The rig's own pieces (paths, policy, wire format) join tests_coquille.
  target_link_libraries(tests_coquille PRIVATE orvalin_banc)

  add_executable(faux-services ${CMAKE_SOURCE_DIR}/runtime/tests/support/faux_services/faux_services.cpp)
  target_include_directories(faux-services PRIVATE ${CMAKE_SOURCE_DIR}/runtime/tests)
  target_compile_options(faux-services PRIVATE ${ORVALIN_AVERTISSEMENTS})
  target_link_libraries(faux-services PRIVATE orvalin_commun PkgConfig::HTTPLIB OpenSSL::Crypto)

  # The built interface in the real window, with the real runtime and the
  # stand-ins in the test's own process; the screen fits the largest size.
  file(GLOB interface_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/interface/*.cpp)
  add_executable(tests_interface_fenetre ${interface_tests} ${ORVALIN_GENERE}/actifs.cpp)
  target_include_directories(tests_interface_fenetre PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/runtime/tests)
  target_compile_options(tests_interface_fenetre PRIVATE ${ORVALIN_AVERTISSEMENTS})
  target_link_libraries(tests_interface_fenetre PRIVATE orvalin_coquille_gtk orvalin_coquille_coeur orvalin_commun
                        PkgConfig::HTTPLIB OpenSSL::Crypto GTest::gtest_main)
  orvalin_sans_exports(tests_interface_fenetre)
  add_dependencies(tests_interface_fenetre orvalin_runtime_a_cote)
  if(SOUS_XVFB)
    add_test(NAME interface_dans_la_fenetre
             COMMAND ${SOUS_XVFB} 1920x1080x24 $<TARGET_FILE:tests_interface_fenetre>)
  else()
    orvalin_test_ignore(interface_dans_la_fenetre "Xvfb, xauth ou mcookie est absent")
  endif()
  orvalin_environnement_des_tests(env_interface ${CMAKE_CURRENT_SOURCE_DIR}/tests/banc/lsan.supp
    "ORVALIN_CAPTURES=${CMAKE_BINARY_DIR}/captures")
  set_tests_properties(interface_dans_la_fenetre PROPERTIES LABELS "fenetre;bout_en_bout"
    TIMEOUT ${ORVALIN_DELAI_BOUT_EN_BOUT} ENVIRONMENT "${env_interface}")

  # The browser scenarios: `npm run e2e` in ui/ against the built interface.
  find_program(NPM npm)
  set(CHROMIUM /usr/bin/chromium)
  set(captures ${CMAKE_BINARY_DIR}/captures)
  if(NPM AND EXISTS ${CHROMIUM})
    add_test(NAME interface_de_bout_en_bout
             COMMAND ${NPM} run --silent e2e
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  else()
    orvalin_test_ignore(interface_de_bout_en_bout "${CHROMIUM} ou npm est absent")
  endif()
  orvalin_environnement_des_tests(env_banc ${CMAKE_CURRENT_SOURCE_DIR}/tests/banc/lsan.supp
    "ORVALIN_BANC=$<TARGET_FILE:orvalin-banc>" "ORVALIN_RUNTIME=$<TARGET_FILE:orvalin-runtime>"
    "ORVALIN_FAUX_SERVICES=$<TARGET_FILE:faux-services>" "ORVALIN_FAUX_LLAMA_SERVER=$<TARGET_FILE:faux_llama_server>"
    "ORVALIN_CAPTURES=${captures}"
    "ORVALIN_CHROMIUM=${CHROMIUM}" "NO_COLOR=1")
  # Twice the scenarios' time: one of them plays a thread of 200 answers.
  math(EXPR delai_scenarios "2 * ${ORVALIN_DELAI_BOUT_EN_BOUT}")
  set_tests_properties(interface_de_bout_en_bout PROPERTIES
    LABELS "interface;bout_en_bout" TIMEOUT ${delai_scenarios} RUN_SERIAL TRUE ENVIRONMENT "${env_banc}")
endif()

if(ORVALIN_TESTS)
  # The real program under a display and a session bus of its own (with its
  # keyring and the screen readers' bus), signed in against the loopback
  # stand-ins.
  find_program(XDOTOOL xdotool)
  find_program(GNOME_KEYRING_DAEMON gnome-keyring-daemon)
  find_program(GDBUS gdbus)
  if(SOUS_XVFB AND XDOTOOL AND DBUS_RUN_SESSION AND GNOME_KEYRING_DAEMON AND GDBUS)
    add_test(NAME fumee_orvalin
             COMMAND ${SOUS_XVFB} 1280x1024x24 ${DBUS_RUN_SESSION} --
                     bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/banc/fumee_orvalin.sh $<TARGET_FILE:Orvalin>
                     $<TARGET_FILE:faux-services>)
  else()
    orvalin_test_ignore(fumee_orvalin "Xvfb, xdotool, dbus-run-session, gnome-keyring-daemon ou gdbus absent (scripts/setup.sh)")
  endif()
  orvalin_environnement_des_tests(env_fumee ${CMAKE_CURRENT_SOURCE_DIR}/tests/banc/lsan.supp
    "ORVALIN_CAPTURES=${captures}")
  set_tests_properties(fumee_orvalin PROPERTIES LABELS "fenetre;bout_en_bout" TIMEOUT ${ORVALIN_DELAI_BOUT_EN_BOUT}
    ENVIRONMENT "${env_fumee}")
endif()

if(ORVALIN_TESTS)
  # The undecorated window under a window manager from Debian: its bar moves it
  # and maximises it on a double click.
  find_program(OPENBOX openbox)
  find_program(XPROP xprop)
  if(SOUS_XVFB AND XDOTOOL AND OPENBOX AND XPROP)
    add_test(NAME fenetre_sous_gestionnaire
             COMMAND ${SOUS_XVFB} 1920x1080x24
                     bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/banc/gestionnaire_de_fenetres.sh $<TARGET_FILE:Orvalin> ${OPENBOX})
  else()
    orvalin_test_ignore(fenetre_sous_gestionnaire "Xvfb, xdotool, xprop ou openbox absent")
  endif()
  set_tests_properties(fenetre_sous_gestionnaire PROPERTIES LABELS "fenetre;bout_en_bout" TIMEOUT ${ORVALIN_DELAI_BOUT_EN_BOUT}
    ENVIRONMENT "${env_fumee}")
endif()
