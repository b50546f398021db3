# Run at install time (from cmake_install.cmake): the directories this
# install uses, for the prefix given then (cmake --install --prefix, CPack),
# which need not be the one configured. The rules are those of GNUInstallDirs:
# /usr keeps its variable data in /var, /opt/NAME in /var/opt/NAME.
#
# In:  CMAKE_INSTALL_PREFIX, VLTR_DATADIR and VLTR_LOCALSTATEDIR (relative or
#      absolute, as configured).
# Out: VLTR_HOME_DIR, VLTR_LOG_DIR, VLTR_IMAGES_DIR, VLTR_SHARE_DIR (absolute,
#      without DESTDIR).
set(prefix "${CMAKE_INSTALL_PREFIX}")
# "/usr/" is "/usr"; "/" stays "/".
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")

if(IS_ABSOLUTE "${VLTR_LOCALSTATEDIR}")
  set(localstate "${VLTR_LOCALSTATEDIR}")
elseif(prefix STREQUAL "/" OR prefix STREQUAL "/usr")
  set(localstate "/${VLTR_LOCALSTATEDIR}")
elseif(prefix MATCHES "^/opt/(.*)")
  set(localstate "/${VLTR_LOCALSTATEDIR}/opt/${CMAKE_MATCH_1}")
else()
  set(localstate "${prefix}/${VLTR_LOCALSTATEDIR}")
endif()

# Where install(DIRECTORY ... DESTINATION share/...) puts the images.
if(IS_ABSOLUTE "${VLTR_DATADIR}")
  set(data "${VLTR_DATADIR}")
elseif(prefix STREQUAL "/")
  set(data "/${VLTR_DATADIR}")
else()
  set(data "${prefix}/${VLTR_DATADIR}")
endif()

set(VLTR_HOME_DIR "${localstate}/lib/vltrprintq")
set(VLTR_LOG_DIR "${localstate}/log/vltrprintq")
set(VLTR_SHARE_DIR "${data}/vltrprintq")
set(VLTR_IMAGES_DIR "${VLTR_SHARE_DIR}/images")
