# Fails when a file of the engine library includes a GUI module or a header of the user interface.
file(GLOB_RECURSE files "${SRC_DIR}/core/*" "${SRC_DIR}/fixtures/*" "${SRC_DIR}/playback/*"
    "${SRC_DIR}/output/*" "${SRC_DIR}/lib/*" "${SRC_DIR}/platform/*")
set(bad "")
# The script tokeniser is built into the UI library (it serves the code editor).
list(FILTER files EXCLUDE REGEX "/output/CJSTokeniser\\.(h|cpp)$")
foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](juce_gui_|juce_opengl|juce_video|juce_audio_utils|juce_audio_processors|app/|views/|settings/)")
    if(lines)
        list(APPEND bad "${f}: ${lines}")
    endif()
endforeach()
if(bad)
    string(REPLACE ";" "\n" bad "${bad}")
    message(FATAL_ERROR "Engine files include GUI code:\n${bad}")
endif()
