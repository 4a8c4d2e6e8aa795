# Installation: the program folder (the program, the server library and the data they read beside them)
# under <prefix>/lib/ombrelux, the commands ombrelux and OmbreluxRunTime in <prefix>/bin, and the desktop entry, icon and file type that
# let a file manager open .omx projects in the studio.
#
#   cmake --install build [--prefix /usr/local]

include(GNUInstallDirs)
set(OMBRELUX_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/ombrelux)

if(TARGET ombrelux)
  # The installed program finds its library beside it, never in the build folder.
  set_target_properties(ombrelux tessovane PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ombrelux tessovane
    RUNTIME DESTINATION ${OMBRELUX_INSTALL_DIR}
    LIBRARY DESTINATION ${OMBRELUX_INSTALL_DIR})
  foreach(folder Lang Protocol Help Plugin)
    install(DIRECTORY ${OMBRELUX_PROGRAM_DIR}/${folder} DESTINATION ${OMBRELUX_INSTALL_DIR} OPTIONAL)
  endforeach()
  if(TARGET OmbreluxRunTime)
    set_target_properties(OmbreluxRunTime PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS OmbreluxRunTime RUNTIME DESTINATION ${OMBRELUX_INSTALL_DIR})
    # The runtime's command on the PATH, as for the studio (it finds its folder through the link).
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK ../${OMBRELUX_INSTALL_DIR}/OmbreluxRunTime
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/OmbreluxRunTime\" SYMBOLIC)")
    # The gateway service: OmbreluxRunTime --gateway under systemd (enabled by hand), naming the program
    # where this installation puts it (the prefix of the install, not of the configure).
    install(CODE "
      set(OMBRELUX_RUNTIME_PATH \"\${CMAKE_INSTALL_PREFIX}/${OMBRELUX_INSTALL_DIR}/OmbreluxRunTime\")
      configure_file(\"${CMAKE_SOURCE_DIR}/resources/systemd/ombrelux-gateway.service.in\"
                     \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/ombrelux-gateway.service\" @ONLY)
      message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/ombrelux-gateway.service\")")
  endif()
  install(FILES ${OMBRELUX_PROGRAM_DIR}/Sample.omx ${OMBRELUX_PROGRAM_DIR}/FunctionConfig.xml
    DESTINATION ${OMBRELUX_INSTALL_DIR} OPTIONAL)
  # The command: a link to the program in its folder (the program finds its folder through the link).
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${OMBRELUX_INSTALL_DIR}/ombrelux
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ombrelux\" SYMBOLIC)")
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/ombrelux.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/ombrelux-project.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  if(OMBRELUX_ICON_PNG)
    install(FILES ${OMBRELUX_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  endif()
  # Make the new entry and file type known when installing into the running system (not into DESTDIR).
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      find_program(_update_mime update-mime-database)
      find_program(_update_desktop update-desktop-database)
      if(_update_mime)
        execute_process(COMMAND \${_update_mime} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
      endif()
      if(_update_desktop)
        execute_process(COMMAND \${_update_desktop} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
      endif()
    endif()")
endif()
