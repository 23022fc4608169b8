# Installation and the Debian package.
#
# The programs look for their stand-in libraries, helper programs and driver kit in their
# own folder, so all of those go to one private folder; the commands users type are links
# to it from bin/.
include(GNUInstallDirs)
set(QORA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qora)
set(QORA_COMMANDS qoractl PnpSetup CardSetup)
set(QORA_PRIVATE_PROGRAMS qora_control W9XINST NTINST qorapkt_echo)
if(QORA_BUILD_GUI)
  list(PREPEND QORA_COMMANDS QORADiag QORAMon)
endif()

install(TARGETS ${QORA_COMMANDS} ${QORA_PRIVATE_PROGRAMS}
        RUNTIME DESTINATION ${QORA_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${QORA_INSTALL_LIBDIR})
install(TARGETS ${QORA_RUNTIME_LIBRARIES}
        LIBRARY DESTINATION ${QORA_INSTALL_LIBDIR})
install(FILES ${QORA_KIT_FILES} DESTINATION ${QORA_INSTALL_LIBDIR})
foreach(cmd ${QORA_COMMANDS})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${cmd}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${QORA_INSTALL_LIBDIR}/${cmd}\" \"\${link}\" SYMBOLIC)
  ")
endforeach()

# The built-in machine profiles, for users who start from one of their own.
file(GLOB qora_profiles ${PROJECT_SOURCE_DIR}/machines/*.json)
install(FILES ${qora_profiles} DESTINATION ${CMAKE_INSTALL_DATADIR}/qora/machines)
install(FILES ${PROJECT_SOURCE_DIR}/machines/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/qora/machines)

# Manual pages, turned into roff at build time.
find_program(SCDOC scdoc REQUIRED)
file(GLOB qora_man_sources ${PROJECT_SOURCE_DIR}/resources/man/*.scd)
set(qora_man_pages)
foreach(src ${qora_man_sources})
  get_filename_component(page ${src} NAME_WLE)  # QORADiag.1
  string(REGEX MATCH "[0-9]$" section ${page})
  set(out ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${SCDOC} < ${src} > ${out}
                     DEPENDS ${src} VERBATIM)
  list(APPEND qora_man_pages ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man ALL DEPENDS ${qora_man_pages})

# Shell completion for qoractl, printed by qoractl itself from its command table.
set(qora_completion_dir ${PROJECT_BINARY_DIR}/completion)
add_custom_command(OUTPUT ${qora_completion_dir}/qoractl ${qora_completion_dir}/_qoractl ${qora_completion_dir}/qoractl.fish
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${qora_completion_dir}
                   COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qoractl> completion bash
                           > ${qora_completion_dir}/qoractl
                   COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qoractl> completion zsh
                           > ${qora_completion_dir}/_qoractl
                   COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qoractl> completion fish
                           > ${qora_completion_dir}/qoractl.fish
                   DEPENDS qoractl VERBATIM)
add_custom_target(completion ALL DEPENDS ${qora_completion_dir}/qoractl)
install(FILES ${qora_completion_dir}/qoractl DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${qora_completion_dir}/_qoractl DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${qora_completion_dir}/qoractl.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

if(QORA_BUILD_GUI)
  # The icons the programs draw, exported for the desktop entries.
  set(qora_icon_dir ${PROJECT_BINARY_DIR}/icons)
  add_custom_command(OUTPUT ${qora_icon_dir}/qoradiag.png ${qora_icon_dir}/qoramon.png
                     # A build step: what the toolkit keeps until exit is no leak of ours.
                     COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
                             $<TARGET_FILE:export-icons> ${qora_icon_dir}
                     DEPENDS export-icons VERBATIM)
  add_custom_target(icons ALL DEPENDS ${qora_icon_dir}/qoradiag.png ${qora_icon_dir}/qoramon.png)
  install(FILES ${qora_icon_dir}/qoradiag.png ${qora_icon_dir}/qoramon.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/qoradiag.desktop
                ${PROJECT_SOURCE_DIR}/resources/desktop/qoramon.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qora-utilities)
set(CPACK_PACKAGE_VENDOR "QORA")
set(CPACK_PACKAGE_CONTACT "QORA utilities team <qora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network adapter utility suite: diagnostics, statistics, wake-up frames, VLANs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)
set(CPACK_STRIP_FILES ON)
include(CPack)
