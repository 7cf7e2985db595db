# JUCE 7.0.5 from Debian (juce-modules-source-data), compiled once into one static library.
# The definitions are PUBLIC: class layouts depend on them, so every translation unit must agree.
set(KELVADMX_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "Folder that holds the JUCE modules")
if(NOT EXISTS "${KELVADMX_JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${KELVADMX_JUCE_MODULES_DIR}: apt-get install juce-modules-source-data")
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(KELVADMX_SYSLIBS REQUIRED IMPORTED_TARGET
    freetype2 alsa libcurl gl zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)

set(KELVADMX_JUCE_MODULE_NAMES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

set(_juce_sources)
set(_juce_defs)
foreach(module IN LISTS KELVADMX_JUCE_MODULE_NAMES)
    list(APPEND _juce_sources "${KELVADMX_JUCE_MODULES_DIR}/${module}/${module}.cpp")
    list(APPEND _juce_defs "JUCE_MODULE_AVAILABLE_${module}=1")
endforeach()

add_library(juce_modules STATIC ${_juce_sources})
target_include_directories(juce_modules SYSTEM PUBLIC "${KELVADMX_JUCE_MODULES_DIR}")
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
