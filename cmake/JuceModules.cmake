# JUCE 7.0.5 from Debian (juce-modules-source-data), compiled once into one static library.
# The definitions are PUBLIC: class layouts depend on them, so every translation unit must agree.
#
# JUCE is compiled from a copy of its modules in the build tree, with the patches in
# cmake/juce-patches applied (each says why). The copy is made again at configure time whenever a
# patch or the installed modules change. Nothing of JUCE itself is in the repository.
set(KELVADMX_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "Folder that holds the JUCE modules")
if(NOT EXISTS "${KELVADMX_JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${KELVADMX_JUCE_MODULES_DIR}: apt-get install juce-modules-source-data")
endif()

set(KELVADMX_JUCE_MODULE_NAMES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

function(kelvadmx_copy_juce_modules source copy)
    file(GLOB patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-patches/*.patch")
    list(SORT patches)

    # What the copy is made from: the patches' contents and every module file's name and time.
    set(inputs "")
    set(watched "")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" hash)
        string(APPEND inputs "${patch} ${hash}\n")
        # A changed patch, or a changed file it patches, configures again on the next build.
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*" "\\1" target "${target}")
            list(APPEND watched "${source}/${target}")
        endforeach()
    endforeach()
    foreach(module IN LISTS KELVADMX_JUCE_MODULE_NAMES)
        list(APPEND watched "${source}/${module}/${module}.h")
        file(GLOB_RECURSE files LIST_DIRECTORIES false "${source}/${module}/*")
        list(SORT files)
        foreach(file IN LISTS files)
            file(TIMESTAMP "${file}" time "%s" UTC)
            string(APPEND inputs "${file} ${time}\n")
        endforeach()
    endforeach()
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${watched})
    string(SHA256 stamp "${inputs}")

    set(stamp_file "${copy}.stamp")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" old_stamp)
        if(old_stamp STREQUAL stamp)
            return()
        endif()
    endif()

    message(STATUS "Copying the JUCE modules to ${copy} and applying ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-patches")
    find_program(KELVADMX_PATCH_PROGRAM patch REQUIRED)
    set(staging "${copy}.new")
    file(REMOVE "${stamp_file}")
    file(REMOVE_RECURSE "${staging}")
    foreach(module IN LISTS KELVADMX_JUCE_MODULE_NAMES)
        file(COPY "${source}/${module}" DESTINATION "${staging}")
    endforeach()
    foreach(patch IN LISTS patches)
        execute_process(COMMAND "${KELVADMX_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                                -d "${staging}" -i "${patch}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to the JUCE modules in ${source}:\n${output}")
        endif()
    endforeach()
    # Only files whose contents changed are replaced, with a new time, so that exactly what was
    # compiled from them is compiled again (a copy keeps the installed files' older times).
    file(GLOB_RECURSE fresh LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
    foreach(file IN LISTS fresh)
        if(EXISTS "${copy}/${file}")
            file(SHA256 "${staging}/${file}" new_hash)
            file(SHA256 "${copy}/${file}" old_hash)
            if(new_hash STREQUAL old_hash)
                continue()
            endif()
        endif()
        get_filename_component(folder "${copy}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${staging}/${file}" "${copy}/${file}")
        file(TOUCH_NOCREATE "${copy}/${file}")
    endforeach()
    file(GLOB_RECURSE previous LIST_DIRECTORIES false RELATIVE "${copy}" "${copy}/*")
    foreach(file IN LISTS previous)
        if(NOT EXISTS "${staging}/${file}")
            file(REMOVE "${copy}/${file}")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${staging}")
    file(WRITE "${stamp_file}" "${stamp}")
endfunction()

set(KELVADMX_JUCE_PATCHED_DIR "${PROJECT_BINARY_DIR}/juce/modules")
kelvadmx_copy_juce_modules("${KELVADMX_JUCE_MODULES_DIR}" "${KELVADMX_JUCE_PATCHED_DIR}")

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(KELVADMX_SYSLIBS REQUIRED IMPORTED_TARGET
    freetype2 alsa libcurl gl zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)

set(_juce_sources)
set(_juce_defs)
foreach(module IN LISTS KELVADMX_JUCE_MODULE_NAMES)
    list(APPEND _juce_sources "${KELVADMX_JUCE_PATCHED_DIR}/${module}/${module}.cpp")
    list(APPEND _juce_defs "JUCE_MODULE_AVAILABLE_${module}=1")
endforeach()

add_library(juce_modules STATIC ${_juce_sources})
target_include_directories(juce_modules SYSTEM PUBLIC "${KELVADMX_JUCE_PATCHED_DIR}")
target_compile_definitions(juce_modules PUBLIC
    ${_juce_defs}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_ALSA=1
    JUCE_JACK=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XCURSOR=1
    $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1>)
target_compile_options(juce_modules PRIVATE -w)
target_link_libraries(juce_modules PUBLIC PkgConfig::KELVADMX_SYSLIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
set_target_properties(juce_modules PROPERTIES POSITION_INDEPENDENT_CODE ON)
