# Installs the desktop entry, the icons, the metainfo, the manual page and the
# "pemtak" command for the program folder CMAKE_INSTALL_PREFIX. Under the
# installing user's home they go where a desktop looks for that user
# ($XDG_DATA_HOME, ~/.local/bin), the manual page to ~/.local/share/man, where
# man finds it through ~/.local/bin on PATH; for any other prefix under the
# prefix's share/ and bin/.
set(folder "${CMAKE_INSTALL_PREFIX}")
set(home "$ENV{HOME}")
cmake_path(IS_PREFIX home "${folder}" NORMALIZE in_home)
if(home AND NOT home STREQUAL "/" AND in_home)
    set(share "$ENV{XDG_DATA_HOME}")
    if(NOT IS_ABSOLUTE "${share}")
        set(share "${home}/.local/share")
    endif()
    set(bin "${home}/.local/bin")
    set(man "${home}/.local/share/man/man1")
else()
    set(share "${folder}/share")
    set(bin "${folder}/bin")
    set(man "${folder}/share/man/man1")
endif()

# The folders this install is about to make, for the uninstall: every one that
# is not there yet on the way to a folder that the install fills. The rules of
# the program folder come after these, so it and its data folder count too.
set(filled "${folder}" "${folder}/${PEMTAK_DATA_FOLDER}" "${share}/applications" "${share}/metainfo"
    "${share}/icons/hicolor/scalable/apps" "${bin}" "${man}")
foreach(size ${PEMTAK_ICON_SIZES})
    list(APPEND filled "${share}/icons/hicolor/${size}x${size}/apps")
endforeach()
foreach(path ${filled})
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    while(NOT EXISTS "$ENV{DESTDIR}${path}")
        list(APPEND PEMTAK_MADE_FOLDERS "$ENV{DESTDIR}${path}")
        cmake_path(GET path PARENT_PATH parent)
        if(parent STREQUAL path)
            break()
        endif()
        set(path "${parent}")
    endwhile()
endforeach()
list(REMOVE_DUPLICATES PEMTAK_MADE_FOLDERS)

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
file(INSTALL "${PEMTAK_MAN_PAGE}" DESTINATION "${man}")

# The command: a link to the executable, which finds its folder through the link.
set(link "$ENV{DESTDIR}${bin}/pemtak")
message(STATUS "Installing: ${link}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin}")
file(REMOVE "${link}")
file(CREATE_LINK "${folder}/pemtak" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
