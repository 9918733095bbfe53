# Installs the desktop entry, the icons, the metainfo and the "pemtak" command
# for the program folder CMAKE_INSTALL_PREFIX. Under the installing user's home
# they go where a desktop looks for that user ($XDG_DATA_HOME, ~/.local/bin);
# for any other prefix under the prefix's share/ and bin/.
set(folder "${CMAKE_INSTALL_PREFIX}")
set(home "$ENV{HOME}")
cmake_path(IS_PREFIX home "${folder}" NORMALIZE in_home)
if(home AND NOT home STREQUAL "/" AND in_home)
    set(share "$ENV{XDG_DATA_HOME}")
    if(NOT IS_ABSOLUTE "${share}")
        set(share "${home}/.local/share")
    endif()
    set(bin "${home}/.local/bin")
else()
    set(share "${folder}/share")
    set(bin "${folder}/bin")
endif()

# Exec: the program by its full path, quoted when it holds a reserved character;
# Path: the program folder, so that a launcher start finds zemlot.ini there.
set(exec "${folder}/pemtak")
if(exec MATCHES "[ \t\n\"'\\\\<>~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" PEMTAK_DESKTOP_EXEC "${exec}")
string(REPLACE "\\" "\\\\" PEMTAK_DESKTOP_PATH "${folder}")

configure_file("${PEMTAK_DESKTOP_SOURCE}/pemtak.desktop.in" "${PEMTAK_STAGE}/${PEMTAK_APP_ID}.desktop" @ONLY)
configure_file("${PEMTAK_DESKTOP_SOURCE}/metainfo.xml.in" "${PEMTAK_STAGE}/${PEMTAK_APP_ID}.metainfo.xml" @ONLY)

file(INSTALL "${PEMTAK_STAGE}/${PEMTAK_APP_ID}.desktop" DESTINATION "${share}/applications")
file(INSTALL "${PEMTAK_STAGE}/${PEMTAK_APP_ID}.metainfo.xml" DESTINATION "${share}/metainfo")
foreach(size ${PEMTAK_ICON_SIZES})
    file(INSTALL "${PEMTAK_ICON_DIR}/${size}x${size}/${PEMTAK_APP_ID}.png"
        DESTINATION "${share}/icons/hicolor/${size}x${size}/apps")
endforeach()
file(INSTALL "${PEMTAK_ICON_DIR}/scalable/${PEMTAK_APP_ID}.svg" DESTINATION "${share}/icons/hicolor/scalable/apps")

# The command: a link to the executable, which finds its folder through the link.
set(link "$ENV{DESTDIR}${bin}/pemtak")
message(STATUS "Installing: ${link}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin}")
file(REMOVE "${link}")
file(CREATE_LINK "${folder}/pemtak" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
